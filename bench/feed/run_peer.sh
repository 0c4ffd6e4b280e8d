#!/bin/sh
# Times opening the same ~1 MiB feed token in this project's code (bench_feed_open) and in Debian's
# python3-cryptography Fernet + json.loads, and prints both throughputs and their ratio.
# Usage: bench/feed/run_peer.sh [path/to/bench_feed_open]   (default: build-rel/bin/bench_feed_open)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../../build-rel/bin/bench_feed_open}
[ -x "$bench" ] || { echo "no benchmark binary at $bench (build the target bench_feed_open)" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$bench" --token-out="$tmp" --benchmark_filter='BM_total_open_feed' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json > "$tmp/cpp.json"

/usr/bin/python3 - "$tmp" <<'PY'
import json, sys, time, statistics
from cryptography.fernet import Fernet

tmp = sys.argv[1]
token = open(f"{tmp}/feed.token", "rb").read()
key = open(f"{tmp}/feed.key", "rb").read().strip()
f = Fernet(key)

def once():
    return json.loads(f.decrypt(token.strip()).decode("utf-8"))

doc = once()
assert isinstance(doc, dict) and len(doc) == 30
# Wall and CPU time per open, median of five one-second runs. The machine may be shared, so the
# ratio is taken on CPU time (process time here, the benchmark thread's CPU time there).
wall, cpu = [], []
for _ in range(5):
    n, w0, c0 = 0, time.perf_counter(), time.process_time()
    while time.perf_counter() - w0 < 1.0:
        once()
        n += 1
    wall.append((time.perf_counter() - w0) / n)
    cpu.append((time.process_time() - c0) / n)
py_wall, py_cpu = statistics.median(wall), statistics.median(cpu)

cpp = json.load(open(f"{tmp}/cpp.json"))
row = next(b for b in cpp["benchmarks"] if b.get("aggregate_name") == "median")
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row["time_unit"]]
cpp_wall, cpp_cpu = row["real_time"] * unit, row["cpu_time"] * unit

mib = len(token) / 2**20
print(f"token: {len(token)} bytes ({mib:.2f} MiB), plaintext {len(f.decrypt(token.strip()))} bytes")
print(f"{'':52s} {'CPU ms':>8s} {'MiB/s':>8s} {'wall ms':>8s}")
print(f"{'this project (fernet_open + UTF-8 check + parse_json)':52s} {cpp_cpu*1e3:8.3f} {mib/cpp_cpu:8.1f} {cpp_wall*1e3:8.3f}")
print(f"{'python3-cryptography Fernet.decrypt + json.loads':52s} {py_cpu*1e3:8.3f} {mib/py_cpu:8.1f} {py_wall*1e3:8.3f}")
print(f"ratio on CPU time (python / this project): {py_cpu/cpp_cpu:.1f}x   (on wall time: {py_wall/cpp_wall:.1f}x)")
PY
