#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running the dashboard need;
# --test adds what the tests need, --fuzz what the fuzz targets need.
set -euo pipefail
build_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libqcustomplot-dev
  libqcustomplot2.1-qt6 libssl-dev libfontconfig-dev qtkeychain-qt6-dev libsecret-1-0
  libbenchmark-dev libcpp-httplib-dev fonts-dejavu-core fonts-noto-cjk dbus gnome-keyring libqt6svg6
  qt6-translations-l10n)
test_pkgs=(curl xvfb xauth dbus-x11 libsecret-tools at-spi2-core python3-pyatspi
  xdotool strace imagemagick python3-cryptography python3-xlib python3-gi gir1.2-glib-2.0 appstream desktop-file-utils
  lintian locales clang-format)
# The fuzz targets (fuzz/): clang with libFuzzer, and the JSON library the reader is compared with.
fuzz_pkgs=(clang nlohmann-json3-dev)
want=("${build_pkgs[@]}")
for arg in "$@"; do
  case "$arg" in
    --test) want+=("${test_pkgs[@]}") ;;
    --fuzz) want+=("${fuzz_pkgs[@]}") ;;
  esac
done
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
