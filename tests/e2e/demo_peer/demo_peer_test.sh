#!/usr/bin/env bash
# scripts/demo-peer.sh brings up its namespace, WireGuard interface and echo, the demo manager
# takes its peer file, and after SIGINT nothing of it is left. Skipped (77) without root.
#   demo_peer_test.sh SOURCE_DIR UDP_ECHO FAKE_MANAGER
set -uo pipefail
source_dir=$1
export DORO_UDP_ECHO=$2
fake_manager=$3
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/net/tun ]; then
  echo "skipped: needs root and /dev/net/tun"
  exit 77
fi

work=$(mktemp -d /tmp/demo-peer-test.XXXXXX)
peer_pid=""
manager_pid=""
fail() {
  echo "FAIL: $*" >&2
  [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null
  [ -n "$peer_pid" ] && kill -INT "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
  cat "$work/peer.log" >&2 2>/dev/null
  rm -rf "$work"
  exit 1
}

# With job control the script runs in a process group of its own and takes SIGINT, as in a
# terminal.
set -m
bash "$source_dir/scripts/demo-peer.sh" "$work/peer.conf" >"$work/peer.log" 2>&1 &
peer_pid=$!
set +m
for _ in $(seq 1 200); do
  grep -q "demo peer ready" "$work/peer.log" 2>/dev/null && break
  kill -0 "$peer_pid" 2>/dev/null || break
  sleep 0.05
done
grep -q "demo peer ready" "$work/peer.log" || fail "the peer did not come up"
value() { sed -n "s/^$1=//p" "$work/peer.conf"; }
ns=$(value netns)
link=$(value interface)
service_ip=$(value service_ip)
probe_port=$(value probe_port)
host_link="ddh${link#ddw}"

ip netns list 2>/dev/null | grep -qw "$ns" || fail "namespace $ns missing"
ip -n "$ns" link show "$link" | grep -q "UP" || fail "$link not up"
ip netns exec "$ns" wg show "$link" listen-port | grep -qx 51820 || fail "$link not listening on 51820"
[ "$(ip netns exec "$ns" wg show "$link" public-key)" = "$(value public_key)" ] || fail "peer file key differs"
ip link show "$host_link" >/dev/null 2>&1 || fail "host link $host_link missing"
# The peer's own processes, by pid: other demo peers on this machine (other tests' rigs in
# namespaces of their own) run the same programs with the same arguments.
peer_processes=$(ip netns pids "$ns" 2>/dev/null)
[ -n "$peer_processes" ] || fail "no process in $ns"

# The echo answers on the tunnel address.
answer=$(ip netns exec "$ns" bash -c "exec 3<>/dev/udp/$service_ip/$probe_port; printf probe-1 >&3; timeout 2 head -c 7 <&3")
[ "$answer" = "probe-1" ] || fail "echo answered '$answer'"

# The demo manager takes the peer file and names the peer.
"$fake_manager" --port 0 --demo --demo-peer "$work/peer.conf" >"$work/manager.log" 2>&1 &
manager_pid=$!
for _ in $(seq 1 100); do
  grep -q "^demo peer: " "$work/manager.log" && break
  sleep 0.05
done
grep -q "^demo peer: $(value endpoint) in namespace $ns" "$work/manager.log" || fail "manager did not take the peer"
kill "$manager_pid"
wait "$manager_pid" 2>/dev/null
manager_pid=""
printf 'endpoint=nowhere\n' >"$work/bad.conf"
"$fake_manager" --port 0 --demo --demo-peer "$work/bad.conf" >/dev/null 2>"$work/bad.log" && fail "a bad peer file was taken"
grep -q "demo peer: endpoint" "$work/bad.log" || fail "a bad peer file was not named"

# Ctrl-C: everything goes.
kill -INT -- "-$peer_pid"
for _ in $(seq 1 200); do
  kill -0 "$peer_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$peer_pid" 2>/dev/null && fail "the script did not end after SIGINT"
peer_pid=""
ip netns list 2>/dev/null | grep -qw "$ns" && fail "namespace $ns left"
ip link show "$host_link" >/dev/null 2>&1 && fail "host link $host_link left"
[ -e "$work/peer.conf" ] && fail "peer file left"
[ -e "/var/run/wireguard/$link.sock" ] && fail "UAPI socket left"
for p in $peer_processes; do
  [ -e "/proc/$p" ] && fail "process $p of the peer left: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
done
rm -rf "$work"
echo "ok"
