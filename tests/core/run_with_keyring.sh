#!/bin/sh
# Runs a command against a private, unlocked Secret Service (gnome-keyring) on a private session
# bus, with a throw-away home folder, so tests never touch the user's own keyring.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -m 0700 "$tmp/run"
dbus-run-session -- sh -c '
    export HOME="$1" XDG_RUNTIME_DIR="$2"
    shift 2
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
    exec "$@"
' sh "$tmp" "$tmp/run" "$@"
