#!/usr/bin/env bash
# Installs what is missing, builds, starts a local demo manager on 127.0.0.1 (plaintext) and then
# the client with that manager as its default; under Xvfb when there is no display. As root it
# also brings up a demo peer (scripts/demo-peer.sh): a WireGuard peer with a UDP echo in a network
# namespace of its own, which the demo manager's control stream hands out. Everything it starts
# and makes is removed when it exits, also after Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

work=$(mktemp -d /tmp/doro-run.XXXXXX)
made_runtime=""
manager_pid=""
peer_pid=""

cleanup() {
  trap - EXIT INT TERM
  [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null || true
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  [ -n "$manager_pid" ] && wait "$manager_pid" 2>/dev/null || true
  [ -n "$peer_pid" ] && wait "$peer_pid" 2>/dev/null || true
  rm -rf "$work"
  [ -n "$made_runtime" ] && rm -rf "$made_runtime"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  made_runtime=$(mktemp -d /tmp/doro-runtime.XXXXXX)
  chmod 700 "$made_runtime"
  export XDG_RUNTIME_DIR=$made_runtime
fi

peer_args=()
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/demo-peer.sh "$work/peer.conf" >"$work/peer.log" 2>&1 &
  peer_pid=$!
  for _ in $(seq 1 100); do
    [ -f "$work/peer.conf" ] && break
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -f "$work/peer.conf" ]; then
    echo "the demo peer did not start:" >&2
    cat "$work/peer.log" >&2
    exit 1
  fi
  peer_args=(--demo-peer "$work/peer.conf")
  sed -n 's/^demo peer ready: /demo peer: /p' "$work/peer.log"
else
  echo "not root: no demo peer (a network namespace with a WireGuard peer needs root);"
  echo "  sign-in and the screens work, a connect has no peer to reach."
fi

build/out/fake_manager --port 0 --demo "${peer_args[@]}" >"$work/manager.log" 2>&1 &
manager_pid=$!
address=""
for _ in $(seq 1 50); do
  address=$(sed -n 's/^fake_manager listening on \([0-9.]*:[0-9]*\).*/\1/p' "$work/manager.log")
  [ -n "$address" ] && break
  kill -0 "$manager_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "the demo manager did not start:" >&2
  cat "$work/manager.log" >&2
  exit 1
fi
totp_secret=$(sed -n 's/.*TOTP secret \([A-Z2-7]*\).*/\1/p' "$work/manager.log")
cat <<TEXT
demo manager on $address (plaintext)
  sign in:   user "demo", password "demo-password"; or any e-mail / phone number with the code
             123456 (an e-mail starting "test" or a number ending 2 shows the code in a dialog)
  MFA:       user "mfa", same password, then the authenticator code of TOTP secret $totp_secret
             user "mfa-setup" binds a second factor first
  then try:  pick the network "办公网络" and a node, connect, watch traffic and the timer, switch
             the node from the tray, disconnect; the side panel's subscription, plans, devices,
             settings, account security (rename, bind, password) and feedback with screenshots
TEXT
export DORO_DEFAULT_MANAGER_HOST="$address"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" build/out/doro "$@"
else
  build/out/doro "$@"
fi
