#!/bin/bash
# Gives one end-to-end scenario a desktop session of its own and runs it:
#   run_e2e.sh PYTHON DRIVER ARGS...
# An X server (Xvfb, no window manager), a private session bus, an unlocked throw-away keyring and
# a throw-away home folder. Everything started here is stopped on every way out.
set -euo pipefail
python=$1
shift

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e.XXXXXX")
xvfb_pid=""
session_pid=""
cleanup() {
    trap - EXIT INT TERM HUP
    # The session first (it ends the bus, the keyring and the driver's children), then the X server.
    [ -n "$session_pid" ] && kill -TERM "$session_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null || true
    for pid in $session_pid $xvfb_pid; do
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP

# Xvfb writes its display number to the descriptor once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
display=""
for _ in $(seq 100); do
    display=$(head -n1 "$tmp/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb gave no display number within 10 s" >&2; exit 1; }

# The bus must know the display, so it is set before the bus starts.
export DISPLAY=":$display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE
mkdir -p "$tmp/home" && mkdir -m 0700 "$tmp/run"

dbus-run-session -- sh -c '
    export HOME="$1" XDG_RUNTIME_DIR="$2"
    shift 2
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
    exec "$@"
' sh "$tmp/home" "$tmp/run" "$python" "$@" &
session_pid=$!
set +e
wait "$session_pid"
status=$?
set -e
session_pid=""
exit "$status"
