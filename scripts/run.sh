#!/usr/bin/env bash
# Installs what is needed, builds a demo configuration whose endpoints point at the local service
# simulator, starts the simulator, opens the dashboard, and stops the simulator when it closes.
# Without a desktop session bus the dashboard gets a private one with a throw-away keyring, so no
# keyring asks for a password and nothing keeps running after the dashboard closes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/build/demo"
ca="$build/simulator-ca.pem"
demo_key="vantrel-demo-key"

bash scripts/deps.sh

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
  -DVANTREL_GIST_HOST=https://127.0.0.1:8443 -DVANTREL_CA_BUNDLE="$ca"
ninja -C "$build" vantrel-dashboard vantrel-feed

sim=""
scratch=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

ready=$(mktemp -u)
"$build/bin/vantrel-feed" serve --port 8443 --auth-port 8080 --ca-out "$ca" --ready-file "$ready" \
  --api-key "$demo_key" --quiet &
sim=$!
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 "$sim" 2>/dev/null || { echo "The simulator did not start (ports 8443 and 8080 must be free)." >&2; exit 1; }
  sleep 0.1
done

# A session bus that answers now: the one named, or the user bus at $XDG_RUNTIME_DIR/bus. libdbus
# is never left to find one by itself ("autolaunch"): the bus it starts outlives the demo.
session_bus_usable() {
  local address=${DBUS_SESSION_BUS_ADDRESS:-}
  if [ -z "$address" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    address="unix:path=$XDG_RUNTIME_DIR/bus"
  fi
  case "$address" in "" | *autolaunch:*) return 1 ;; esac
  DBUS_SESSION_BUS_ADDRESS=$address timeout 5 dbus-send --session --print-reply --reply-timeout=3000 \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1
}

echo "Simulator running. Sign in with the demo API key: $demo_key"
if session_bus_usable; then
  echo "Using this desktop session's bus and keyring."
  "$build/bin/vantrel-dashboard" "$@"
  exit $?
fi

# No desktop session: a private bus for the dashboard alone, ended with it, and a keyring of its own
# whose files live in a temporary folder, so the user's keyring is never touched. HOME stays the
# user's, so the settings file is the real one. The keyring's password is random and never shown.
echo "No desktop session bus: the dashboard gets a private one and a throw-away keyring," \
  "both gone when it closes (the API key is then asked for again at the next run)."
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-demo.XXXXXX")
mkdir -m 0700 "$scratch/runtime" "$scratch/data"
# The session's processes share the runtime folder made above (Qt warns when it has none).
XDG_RUNTIME_DIR="$scratch/runtime" dbus-run-session -- bash -c '
  scratch=$1; shift
  password=$(od -An -tx1 -N16 /dev/urandom | tr -d " \n")
  eval "$(printf %s "$password" | XDG_DATA_HOME="$scratch/data" \
    gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  unset password
  exec "$@"
' vantrel-demo-session "$scratch" "$build/bin/vantrel-dashboard" "$@"
