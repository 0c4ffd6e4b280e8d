#!/usr/bin/env bash
# Installs the build into a scratch root and checks the layout the program and desktops rely on.
set -euo pipefail
build=${1:?build dir}
root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
prefix="$root/usr"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The launcher is a relative link, so the program resolves its own folder and finds the catalogue.
link=$(readlink "$prefix/bin/vantrel-dashboard") || fail "no launcher in bin/"
[ "$link" = "../lib/vantrel-dashboard/vantrel-dashboard" ] || fail "launcher points at $link"
[ -x "$prefix/lib/vantrel-dashboard/vantrel-dashboard" ] || fail "program missing"
cmp -s "$prefix/lib/vantrel-dashboard/locales.json" "$(dirname "$0")/../../data/locales.json" \
  || fail "catalogue not installed beside the program"
# Qt Network does the HTTPS: no other HTTP library is loaded with the program.
readelf --dynamic "$prefix/lib/vantrel-dashboard/vantrel-dashboard" | grep -q 'NEEDED.*\[libQt6Network' \
  || fail "program does not link Qt Network"
! readelf --dynamic "$prefix/lib/vantrel-dashboard/vantrel-dashboard" | grep -q 'NEEDED.*\[libcurl' \
  || fail "program links libcurl"
[ -x "$prefix/bin/vantrel-feed" ] || fail "vantrel-feed missing"
for size in 16 32 48 64 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/com.vantrel.Dashboard.png" ] || fail "icon ${size} missing"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.vantrel.Dashboard.svg" ] || fail "scalable icon missing"
desktop-file-validate "$prefix/share/applications/com.vantrel.Dashboard.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/com.vantrel.Dashboard.metainfo.xml" >/dev/null \
  || fail "AppStream metadata"
[ -f "$prefix/share/man/man1/vantrel-dashboard.1.gz" ] || fail "manual page missing"
echo "1 passed, 0 failed"
