#!/usr/bin/env bash
# Brings up the demo's WireGuard peer in a network namespace of its own and keeps it until
# SIGINT or SIGTERM, then removes everything it made (namespace, links, processes, files).
#   scripts/demo-peer.sh PEER_FILE
# PEER_FILE receives the peer's key=value description for `fake_manager --demo-peer` once the
# peer answers; the line "demo peer ready" follows on stdout. Needs root, wireguard-go, wg, ip.
# DORO_UDP_ECHO names the echo program (default build/out/udp_echo).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
  echo "usage: scripts/demo-peer.sh PEER_FILE" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "demo-peer: needs root (a network namespace and a WireGuard interface)" >&2
  exit 1
fi
peer_file=$1
echo_program=${DORO_UDP_ECHO:-build/out/udp_echo}
for tool in wireguard-go wg ip; do
  command -v "$tool" >/dev/null || { echo "demo-peer: $tool is missing" >&2; exit 1; }
done
[ -x "$echo_program" ] || { echo "demo-peer: $echo_program is missing (build first)" >&2; exit 1; }

# Names and the transfer subnet are unique to this run.
id=$(( $$ % 100000 ))
ns="doro-demo-$id"
host_link="ddh$id"
peer_link="ddp$id"
wg_link="ddw$id"
subnet=$(( $$ % 200 + 20 ))
host_ip="172.31.$subnet.1"
peer_ip="172.31.$subnet.2"
service_ip=10.77.0.1
client_ip=10.77.0.2
wg_port=51820
probe_port=7000
work=$(mktemp -d /tmp/doro-demo-peer.XXXXXX)
pids=()

cleanup() {
  trap - EXIT INT TERM
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if ip netns list | grep -qw "$ns"; then
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  fi
  ip link del "$host_link" 2>/dev/null || true
  rm -f "/var/run/wireguard/$wg_link.sock" "$peer_file"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ip -4 addr show | grep -q "inet 172\.31\.$subnet\."; then
  echo "demo-peer: 172.31.$subnet.0/30 is in use here" >&2
  exit 1
fi

ip netns add "$ns"
ip -n "$ns" link set lo up
ip link add "$host_link" type veth peer name "$peer_link"
ip link set "$peer_link" netns "$ns"
ip addr add "$host_ip/30" dev "$host_link"
ip link set "$host_link" up
ip -n "$ns" addr add "$peer_ip/30" dev "$peer_link"
ip -n "$ns" link set "$peer_link" up

(umask 077 && wg genkey >"$work/peer.key")
public_key=$(wg pubkey <"$work/peer.key")

ip netns exec "$ns" wireguard-go -f "$wg_link" >"$work/wireguard-go.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  ip -n "$ns" link show "$wg_link" >/dev/null 2>&1 && break
  sleep 0.05
done
if ! ip -n "$ns" link show "$wg_link" >/dev/null 2>&1; then
  echo "demo-peer: wireguard-go did not bring up $wg_link:" >&2
  cat "$work/wireguard-go.log" >&2
  exit 1
fi
ip netns exec "$ns" wg set "$wg_link" private-key "$work/peer.key" listen-port "$wg_port"
ip -n "$ns" addr add "$service_ip/24" dev "$wg_link"
ip -n "$ns" link set "$wg_link" up

ip netns exec "$ns" "$echo_program" "$service_ip" "$probe_port" >"$work/udp_echo.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q "udp_echo on" "$work/udp_echo.log" 2>/dev/null && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q "udp_echo on" "$work/udp_echo.log"; then
  echo "demo-peer: the echo did not start:" >&2
  cat "$work/udp_echo.log" >&2
  exit 1
fi

cat >"$work/peer.conf" <<CONF
endpoint=$peer_ip:$wg_port
public_key=$public_key
service_ip=$service_ip
client_ip=$client_ip
probe_port=$probe_port
netns=$ns
interface=$wg_link
CONF
mv "$work/peer.conf" "$peer_file"
echo "demo peer ready: namespace $ns, WireGuard $peer_ip:$wg_port, tunnel $client_ip -> $service_ip, echo on port $probe_port"

# Waits for a signal; `wait` returns early on one so the trap runs at once.
while true; do
  for p in "${pids[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "demo-peer: a peer process ended" >&2; exit 1; }
  done
  sleep 1 &
  wait $! || true
done
