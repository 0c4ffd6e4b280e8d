#!/usr/bin/env bash
# Retakes the pictures in docs/: the program against the local service simulator on a 1366 x 768
# screen under a window manager (icewm), at scale 1 and at twice the scale. Runs in a private network
# namespace (as root: unshare), so the simulator's ports never meet another program's.
#   scripts/screenshots.sh [BUILD_DIR]   (a build with the end-to-end targets: vantrel-dashboard-sim)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/dev}" && pwd)
if [ "${VANTREL_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env VANTREL_IN_NETNS=1 bash "$0" "$build"
fi
ip link set lo up
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

"$build/bin/vantrel-feed" serve --port 18443 --auth-port 8080 --ca-out "$build/e2e/sim-ca.pem" \
  --ready-file "$tmp/ready" --api-key demo-key --seed 7 --quiet &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/ready" ] && break; sleep 0.1; done

Xvfb :77 -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:77
sleep 1
icewm >/dev/null 2>&1 &
pids+=($!)
sleep 1

shot() { import -window root "$root/docs/$1"; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.6; }

# One run of the program: sign in, then a picture of each tab. $1: scale, $2: suffix of the names.
run() {
  local scale=$1 suffix=$2
  rm -rf "$tmp/home" && mkdir -p "$tmp/home/.vantrel"
  echo '{"ui_lang": "en"}' >"$tmp/home/.vantrel/settings.json"
  HOME="$tmp/home" QT_SCALE_FACTOR=$scale DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$build/bin/vantrel-dashboard-sim" >/dev/null 2>&1 &
  local app=$!
  sleep 4
  xdotool type --delay 20 demo-key
  [ -z "$suffix" ] && shot login.png
  # To the box, tick it, sign in with Return on it.
  key Tab && key Tab && key space && key Return
  sleep 4
  shot "analysis$suffix.png"
  key ctrl+Tab
  sleep 1
  # The newest date: the list takes the focus with Tab from the tab bar's page.
  local list_x=70 list_y=262
  [ "$scale" = 2 ] && list_x=137 list_y=500
  xdotool mousemove $list_x $list_y click 1
  sleep 2
  xdotool mousemove 5 5
  shot "history$suffix.png"
  key ctrl+Tab
  shot "settings$suffix.png"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

run 1 ""
run 2 "-2x"
