#!/usr/bin/env bash
# Installs what is needed, checks the C++ formatting, builds, and runs the whole suite twice: a normal
# build with warnings as errors, then an AddressSanitizer + UndefinedBehaviorSanitizer build under a
# decimal-comma locale (de_DE.UTF-8, as a German desktop hands it to QApplication), so that one run
# covers both the sanitizers and the locale.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh --test

echo "== format check"
bash scripts/format.sh --check

jobs=$(nproc)
build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DVANTREL_WERROR=ON "$@"
  ninja -C "$dir" -j"$jobs"
}
run_ctest() {
  (cd "$1" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 300)
}

# The locale is built from the sources of Debian's locales package into the build tree, so the run
# does not depend on which locales the host has generated; LOCPATH makes the C library find it.
make_comma_locale() {
  local dir=$1
  mkdir -p "$dir"
  [ -f "$dir/de_DE.UTF-8/LC_NUMERIC" ] || localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8"
}

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

release="$root/build/ci-release"
echo "== normal build"
build "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_ctest "$release"
echo "== sanitizer build (ASan + UBSan), its suite under de_DE.UTF-8"
asan="$root/build/ci-asan"
build "$asan" -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON
make_comma_locale "$asan/locale"
(export LOCPATH="$asan/locale" LC_ALL=de_DE.UTF-8 && run_ctest "$asan")
echo "== all suites passed"
