#!/bin/sh
# Runs the feed fuzz targets side by side for SECONDS (default 600) each: Fernet opening, the JSON
# reader, and (where it was built: nlohmann_json installed) the reader against nlohmann's.
# Build first:  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVANTREL_BUILD_FUZZ=ON \
#                 -DVANTREL_BUILD_TESTS=OFF && ninja -C build-fuzz fuzz_fernet_open fuzz_parse_json \
#                 fuzz_json_differential
# Usage: fuzz/feed/run.sh [build-dir] [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-fuzz}
seconds=${2:-600}
work=$(mktemp -d)
# Anything undefined stops the run.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
targets="fernet_open parse_json"
if [ -x "$build/bin/fuzz_json_differential" ]; then
    targets="$targets json_differential"
else
    echo "fuzz_json_differential not built (nlohmann_json not found): skipped"
fi
for target in $targets; do
    case $target in
        fernet_open) seeds=$here/seeds/fernet ;;
        *) seeds=$here/seeds/json ;;
    esac
    mkdir -p "$work/$target"
    "$build/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$work/$target" "$seeds" > "$work/$target.log" 2>&1 &
done
wait
for target in $targets; do
    echo "== fuzz_$target"
    grep -E '^(Done|stat::number_of_executed_units)|ERROR|SUMMARY' "$work/$target.log" || true
done
ls "$work" | grep -E '^(fernet_open|parse_json|json_differential)-(crash|leak|timeout|oom)' && exit 1
echo "no crashes; corpora and logs in $work"
