#!/usr/bin/env bash
# The main window's first frame showing the latest record, opened online (downloaded over HTTPS from
# the local simulator) against opened from the kept copy with the servers silent; alternating
# rounds, medians in ms from the window's construction.
# Usage: bench/startup/window_data.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?build dir}; rounds=${2:-15}
bin="$build/bin"
tmp=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen HOME="$tmp"
"$bin/vantrel-feed" keygen > "$tmp/key"
ready="$tmp/ready"
"$bin/vantrel-feed" serve --port 18643 --auth-port 18680 --ca-out "$build/bench-startup/sim-ca.pem" \
  --key-file "$tmp/key" --ready-file "$ready" --quiet &
sim=$!
for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
[ -s "$ready" ] || { echo "the simulator did not start" >&2; exit 1; }
kept="$tmp/kept"
# One online run keeps the copy the kept runs open.
"$bin/bench_window_data" online "$tmp/key" "$kept" 2>/dev/null >/dev/null || true
on=(); off=()
for _ in $(seq "$rounds"); do
  on+=("$("$bin/bench_window_data" online "$tmp/key" "$kept" 2>&1 >/dev/null | awk '$1 == "record" { print $3 }')")
  off+=("$("$bin/bench_window_data" kept "$tmp/key" "$kept" 2>&1 >/dev/null | awk '$1 == "record" { print $3 }')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "first frame with the record, ms from the window's construction (median of $rounds)"
echo "online (simulator over HTTPS): $(median "${on[@]}")"
echo "kept copy, servers silent:     $(median "${off[@]}")"
