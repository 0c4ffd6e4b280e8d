#!/usr/bin/env bash
# Start-up time of the dashboard as the user sees it (process start to the login dialog's first
# frame, with the address file read over HTTPS from the local simulator and a credential store that
# answers) against two floors, alternating, in one run under one Xvfb server: a bare Qt Widgets
# window, and the real login dialog drawn by a program that does nothing else (same widgets, style
# sheets and catalogue texts; no network, no credential store, no settings file).
# Usage: bench/startup/run.sh BUILD_DIR [ROUNDS]
# (build with -DVANTREL_BUILD_BENCH=ON; targets bench_startup_dashboard bench_startup_bare
# bench_startup_dialog_only vantrel-feed)
set -euo pipefail
build=${1:?build dir}; rounds=${2:-25}
bin="$build/bin"
tmp=$(mktemp -d)
if [ -n "${VANTREL_BENCH_IN_SESSION:-}" ]; then
  export DISPLAY=$3
  trap 'rm -rf "$tmp"' EXIT
else
  trap 'kill $xvfb 2>/dev/null || true; rm -rf "$tmp"' EXIT
  exec 3>"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$tmp/display")"
fi
export HOME="$tmp" QT_QPA_PLATFORM=xcb
mkdir -m 0700 "$tmp/run"; export XDG_RUNTIME_DIR="$tmp/run"
# Like a desktop session: a session bus with an unlocked keyring, so the credential store answers.
if [ -z "${VANTREL_BENCH_IN_SESSION:-}" ]; then
  export VANTREL_BENCH_IN_SESSION=1
  exec 3>&-
  dbus-run-session -- sh -c 'eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null; exec "$0" "$@"' "$0" "$build" "$rounds" "$DISPLAY"
  exit $?
fi
# The simulator serves the address file over HTTPS on the port this bench build reads from.
sim_dir="$build/bench-startup"
ready="$tmp/sim-ready"
"$bin/vantrel-feed" serve --port 18643 --auth-port 18680 --ca-out "$sim_dir/sim-ca.pem" --ready-file "$ready" \
  --api-key bench-key --quiet &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
[ -s "$ready" ] || { echo "the simulator did not start (ports 18643, 18680)" >&2; exit 1; }
# A stored key, so the store answers with a value as on a desktop in use.
printf bench-key | secret-tool store --label="Vantrel Dashboard" server "Vantrel Dashboard" user api_key type plaintext
# Each run gives two figures: from just before exec to the first frame (the program prints that
# moment's clock on stdout), and to the process's end (the kernel tearing the process down after it,
# for reference only: no user waits for that).
frame=(); ended=()
time_run() {
  local s e f
  s=$(date +%s%N); f=$("$@" 2>/dev/null | awk '$1 == "first" && $2 == "frame" { print $3 }'); e=$(date +%s%N)
  [ -n "$f" ] || { echo "$1 painted no first frame" >&2; exit 1; }
  frame+=("$(( (f - s) / 1000000 ))"); ended+=("$(( (e - s) / 1000000 ))")
}
# warm caches; a program that cannot time what the user sees says why here
for p in bare dialog_only dashboard; do
  "$bin/bench_startup_$p" >/dev/null 2>"$tmp/warm" || { grep -v '^[a-z ,]* [0-9]*$' "$tmp/warm" >&2; exit 1; }
done
bare=(); dlg=(); dash=(); bare_end=(); dlg_end=(); dash_end=()
for _ in $(seq "$rounds"); do
  frame=(); ended=()
  time_run "$bin/bench_startup_bare"; time_run "$bin/bench_startup_dialog_only"; time_run "$bin/bench_startup_dashboard"
  bare+=("${frame[0]}"); dlg+=("${frame[1]}"); dash+=("${frame[2]}")
  bare_end+=("${ended[0]}"); dlg_end+=("${ended[1]}"); dash_end+=("${ended[2]}")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mb=$(median "${bare[@]}"); ml=$(median "${dlg[@]}"); md=$(median "${dash[@]}")
echo "to the first frame:"
echo "  bare Qt window:  median ${mb} ms  (${bare[*]})"
echo "  dialog only:     median ${ml} ms  (${dlg[*]})"
echo "  dashboard:       median ${md} ms  (${dash[*]})"
awk -v d="$md" -v l="$ml" 'BEGIN { printf "ratio dashboard/dialog only: %.2f (goal <= 1.25)\n", d / l }'
awk -v d="$md" -v b="$mb" 'BEGIN { printf "ratio dashboard/bare: %.2f\n", d / b }'
echo "to the process's end (reference): bare median $(median "${bare_end[@]}") ms," \
  "dialog only median $(median "${dlg_end[@]}") ms, dashboard median $(median "${dash_end[@]}") ms"
# Where the time goes: each start-up step's median, in ms from exec, for the dashboard and for the
# dialog-only program (the steps it has).
steps() {
  local program=$1 i s
  rm -f "$tmp"/rel.*
  for i in $(seq 15); do
    s=$(date +%s%N)
    "$bin/bench_startup_$program" 2>"$tmp/steps.$i" >/dev/null
    awk -v s="$s" '{ t = $NF; $NF = ""; sub(/ $/, ""); printf "%s\t%.1f\n", $0, (t - s) / 1e6 }' "$tmp/steps.$i" >"$tmp/rel.$i"
  done
  echo "$program steps (median ms from exec, 15 runs):"
  cat "$tmp"/rel.* | cut -f1 | awk '!seen[$0]++' | while IFS= read -r step; do
    printf '  %-28s %s\n' "$step" "$(grep -F "$step	" "$tmp"/rel.* -h | cut -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  done
}
steps dashboard
steps dialog_only
