#!/bin/sh
# Runs the command in a network namespace of its own with the demo peer (scripts/demo-peer.sh)
# beside it; DORO_DEMO_PEER names the peer file for the demo manager. The tunnel service's and
# WireGuard's socket folders are private to it (a mount namespace), so the service of the same
# name that other tests' clients look for and clean up is not this one. Without root,
# /dev/net/tun or the right to make the namespaces, runs the command as it is (the test skips).
#   in_demo_rig.sh SOURCE_DIR COMMAND...
source_dir=$1
shift
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/net/tun ] || ! unshare --net --mount true 2>/dev/null; then
  exec "$@"
fi
exec unshare --net --mount sh -c '
  source_dir=$1
  shift
  mount --make-rprivate / || exit 1
  for d in /run/doro-tunnel /run/wireguard; do
    mkdir -p "$d" && mount -t tmpfs -o mode=0755 tmpfs "$d" || exit 1
  done
  ip link set lo up
  work=$(mktemp -d /tmp/doro-demo-rig.XXXXXX)
  DORO_UDP_ECHO="$DORO_OUT_DIR/udp_echo" bash "$source_dir/scripts/demo-peer.sh" "$work/peer.conf" \
    >"$work/peer.log" 2>&1 &
  peer=$!
  i=0
  while [ $i -lt 200 ] && ! grep -q "demo peer ready" "$work/peer.log" 2>/dev/null && kill -0 $peer 2>/dev/null; do
    sleep 0.05
    i=$((i + 1))
  done
  if ! grep -q "demo peer ready" "$work/peer.log"; then
    echo "the demo peer did not come up:" >&2
    cat "$work/peer.log" >&2
    kill $peer 2>/dev/null
    wait $peer 2>/dev/null
    rm -rf "$work"
    exit 1
  fi
  DORO_DEMO_PEER="$work/peer.conf" "$@"
  rc=$?
  kill -TERM $peer 2>/dev/null
  wait $peer 2>/dev/null
  # Whatever the test left running in this namespace (a tunnel service after a failed check).
  own=$(readlink /proc/self/ns/net)
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" = "$$" ] && continue
    [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$own" ] && kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
  exit $rc
' sh "$source_dir" "$@"
