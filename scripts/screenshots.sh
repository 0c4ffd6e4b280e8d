#!/usr/bin/env bash
# Retakes the pictures in docs/: the program against the local service simulator on a 1366 x 768
# screen under a window manager (icewm), at scale 1 and at twice the scale. Runs in a private network
# namespace (as root: unshare), so the simulator's ports never meet another program's.
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR [LANGS]]]
# BUILD_DIR: a build with the end-to-end targets (vantrel-dashboard-sim); OUT_DIR: where the
# pictures go, docs/ by default; LANGS: the interface languages to take, "en" by default (the names
# of other languages' pictures end in -LANG, for looking at, not for docs/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/dev}" && pwd)
out=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)
langs=${3:-en}
if [ "${VANTREL_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env VANTREL_IN_NETNS=1 bash "$0" "$build" "$out" "$langs"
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

shot() { import -window root "$out/$1"; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.6; }

# One run of the program: sign in, then a picture of each tab. $1: scale, $2: suffix of the names,
# $3: the language.
run() {
  local scale=$1 suffix=$2 lang=$3
  rm -rf "$tmp/home" && mkdir -p "$tmp/home/.vantrel"
  echo "{\"ui_lang\": \"$lang\"}" >"$tmp/home/.vantrel/settings.json"
  HOME="$tmp/home" QT_SCALE_FACTOR=$scale DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$build/bin/vantrel-dashboard-sim" >/dev/null 2>&1 &
  local app=$!
  sleep 4
  xdotool type --delay 20 demo-key
  shot "login$suffix.png"
  # To the box, tick it, sign in with Return on it.
  key Tab && key Tab && key space && key Return
  sleep 4
  shot "analysis$suffix.png"
  key ctrl+Tab
  sleep 1
  # The newest date, from the keyboard: Tab from the tab bar past the record by step to the date
  # list, where the first row is current but not chosen: down and back up chooses it, Return shows it.
  key Tab && key Tab && key Down && key Up && key Return
  sleep 2
  shot "history$suffix.png"
  key ctrl+Tab
  shot "settings$suffix.png"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

for lang in $langs; do
  name=""
  [ "$lang" = en ] || name="-$lang"
  run 1 "$name" "$lang"
  run 2 "-2x$name" "$lang"
done
