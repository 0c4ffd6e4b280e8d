#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it as a distribution would: lintian
# finds no error, and the package declares the licence the program is under.
set -euo pipefail
build=${1:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"

(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack"
deb=$(ls "$out"/*.deb)
# What the package says of its licence: the program's own code under the GPL, version 3 or later.
dpkg-deb -x "$deb" "$out/root"
copyright="$out/root/usr/share/doc/vantrel-dashboard/copyright"
grep -qx 'License: GPL-3+' "$copyright" || fail "copyright: no GPL-3+ licence"
! grep -qi 'proprietary\|all rights reserved' "$copyright" || fail "copyright still proprietary"
for linked in 'QCustomPlot 2.1: GPL-3+' 'QtKeychain: BSD-3-clause' 'OpenSSL 3 (libcrypto, libssl): Apache-2.0' \
  'Qt 6 (Core'; do
  grep -qF "$linked" "$copyright" || fail "copyright does not name: $linked"
done
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$out/root/usr/share/metainfo/com.vantrel.Dashboard.metainfo.xml" || fail "AppStream licence"
cmp -s "$here/../../LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL-3 text"

# Errors only: warnings about a package made by CPack rather than from a Debian source are not the
# program's to fix here.
report=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
echo "$report"
! echo "$report" | grep -q '^E: ' || fail "lintian reports errors"
echo "1 passed, 0 failed"
