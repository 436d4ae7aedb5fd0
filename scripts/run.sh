#!/usr/bin/env bash
# Installs what is missing, builds, starts a local demo manager on 127.0.0.1 (plaintext) and then
# the client with that manager as its default; under Xvfb when there is no display. As root it
# also brings up a demo peer (scripts/demo-peer.sh): a WireGuard peer with a UDP echo in a network
# namespace of its own, which the demo manager's control stream hands out. Whatever ends the
# script (the client quitting, Ctrl-C, SIGTERM, SIGHUP), everything it started and made is
# removed: the client with its Xvfb, the tunnel service the client started, the demo manager and
# the demo peer.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d /tmp/doro-run.XXXXXX)
made_runtime=""
build_pid=""
client_pid=""
manager_pid=""
peer_pid=""
tunnel=doro_client  # the client's tunnel service
tunnel_was_running=1

# Starts a command as a process group of its own (job control on for the start only); its pid,
# also the group's id, is in $!. The script waits for its children with `wait`, which a signal
# interrupts, so the trap runs at once rather than when a foreground child ends.
start_group() {
  set -m
  "$@" &
  set +m
}

# Ends the process group of `pid` whole (xvfb-run with Xvfb and the client, the demo peer with its
# processes), also what is left of it after its leader ended, and waits for the leader; what is
# left after 5 s gets SIGKILL.
end_group() {
  local pid=$1
  kill -TERM -- "-$pid" 2>/dev/null || return 0
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 -- "-$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
}

tunnel_running() {
  build/out/doro-tunnel-sc queryex "$tunnel" 2>/dev/null | grep -qE 'STATE +: +[234] '
}

cleanup() {
  # A second signal does not cut the cleanup short.
  trap '' INT TERM HUP
  trap - EXIT
  [ -n "$build_pid" ] && end_group "$build_pid"
  [ -n "$client_pid" ] && end_group "$client_pid"
  # A client ended by a signal leaves its tunnel up; one that was up before the script is not ours.
  if [ "$tunnel_was_running" -eq 0 ] && tunnel_running; then
    build/out/doro-tunnel-sc stop "$tunnel" >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do
      tunnel_running || break
      sleep 0.1
    done
  fi
  [ -n "$manager_pid" ] && end_group "$manager_pid"
  [ -n "$peer_pid" ] && end_group "$peer_pid"
  rm -rf "$work"
  [ -n "$made_runtime" ] && rm -rf "$made_runtime"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# In the foreground: it may ask for a password (sudo).
bash scripts/install-deps.sh
start_group bash scripts/build.sh
build_pid=$!
wait "$build_pid"
build_pid=""

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  made_runtime=$(mktemp -d /tmp/doro-runtime.XXXXXX)
  chmod 700 "$made_runtime"
  export XDG_RUNTIME_DIR=$made_runtime
fi

peer_args=()
if [ "$(id -u)" -eq 0 ]; then
  start_group bash scripts/demo-peer.sh "$work/peer.conf" >"$work/peer.log" 2>&1 </dev/null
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

start_group build/out/fake_manager --port 0 --demo "${peer_args[@]}" >"$work/manager.log" 2>&1 </dev/null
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

tunnel_running || tunnel_was_running=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Its X authority file is in the work folder, so nothing of it outlives the script.
  start_group xvfb-run -a -f "$work/Xauthority" -s "-screen 0 1920x1080x24" build/out/doro "$@" </dev/null
else
  start_group build/out/doro "$@" </dev/null
fi
client_pid=$!
status=0
wait "$client_pid" || status=$?
exit "$status"
