#!/usr/bin/env bash
# Installs what is needed, builds a demo configuration whose endpoints point at the local service
# simulator, starts the simulator, opens the dashboard, and stops the simulator when it closes.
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

ready=$(mktemp -u)
"$build/bin/vantrel-feed" serve --port 8443 --auth-port 8080 --ca-out "$ca" --ready-file "$ready" \
  --api-key "$demo_key" --quiet &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 $sim 2>/dev/null || { echo "The simulator did not start (ports 8443 and 8080 must be free)." >&2; exit 1; }
  sleep 0.1
done

echo "Simulator running. Sign in with the demo API key: $demo_key"
"$build/bin/vantrel-dashboard" "$@"
