#!/usr/bin/env bash
# Installs what is missing, builds, starts a local demo manager on 127.0.0.1 (plaintext) and then
# the client with that manager as its default; under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/doro-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

manager_log=$(mktemp /tmp/doro-manager.XXXXXX)
build/out/fake_manager --port 0 --demo >"$manager_log" 2>&1 &
manager_pid=$!
trap 'kill "$manager_pid" 2>/dev/null || true; rm -f "$manager_log"' EXIT
address=""
for _ in $(seq 1 50); do
  address=$(sed -n 's/^fake_manager listening on \([0-9.]*:[0-9]*\).*/\1/p' "$manager_log")
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "the demo manager did not start:" >&2
  cat "$manager_log" >&2
  exit 1
fi
echo "demo manager on $address"
export DORO_DEFAULT_MANAGER_HOST="$address"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" build/out/doro "$@"
else
  build/out/doro "$@"
fi
