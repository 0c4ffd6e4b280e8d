#!/bin/sh
# Peak resident memory of opening hostile feed tokens of up to 64 MiB through the dashboard's own
# path (Fernet, JSON, record reading), one fresh process per case.
# Usage: bench/json/hostile_rss.sh BUILD_DIR [CASE...]   (configured with -DVANTREL_BUILD_BENCH=ON,
# target bench_json_hostile)
set -eu
build=${1:?build dir}; shift
bench=$build/bin/bench_json_hostile
[ -x "$bench" ] || { echo "no benchmark binary at $bench (build the target bench_json_hostile)" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" keygen "$tmp/key"
[ $# -gt 0 ] || set -- $("$bench" list)
# "read": the peak after reading the token file, before opening it; "peak": the peak in all.
printf '%-28s %9s  %9s  %9s  %s\n' case token read peak outcome
for name in "$@"; do
    "$bench" seal "$name" "$tmp/key" "$tmp/token"
    size=$(wc -c < "$tmp/token")
    "$bench" open "$tmp/key" "$tmp/token" | {
        IFS="$(printf '\t')" read -r before peak outcome
        printf '%-28s %5d MiB  %9s  %9s  %s\n' "$name" $((size / 1048576)) "$before" "$peak" "$outcome"
    }
    rm -f "$tmp/token"
done
