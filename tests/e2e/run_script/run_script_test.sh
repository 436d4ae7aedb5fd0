#!/usr/bin/env bash
# scripts/run.sh in a copy of the tree, with stand-ins for the install, the build, the client and
# the tunnel service control, and the real demo manager (and, as root, the real demo peer).
# Whatever ends it (the client quitting, SIGTERM, SIGHUP, SIGINT to its process group as Ctrl-C
# sends it), it ends at once with its exit status, and leaves no process, namespace, link, file or
# running tunnel service behind.
#   run_script_test.sh SOURCE_DIR FAKE_MANAGER UDP_ECHO
set -uo pipefail
source_dir=$1
fake_manager=$2
udp_echo=$3
as_root=0
if [ "$(id -u)" -eq 0 ]; then
  [ -c /dev/net/tun ] || { echo "skipped: root without /dev/net/tun (the demo peer needs it)"; exit 77; }
  as_root=1
fi
command -v xvfb-run >/dev/null || { echo "skipped: needs xvfb-run"; exit 77; }

root=$(mktemp -d /tmp/run-script-test.XXXXXX)
tree=$root/tree
failures=0
fail() {
  echo "FAIL ($case_name): $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$tree/scripts" "$tree/build/out"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/demo-peer.sh" "$tree/scripts/"
for s in install-deps.sh build.sh; do printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/$s"; done
ln -s "$fake_manager" "$tree/build/out/fake_manager"
ln -s "$udp_echo" "$tree/build/out/udp_echo"
# The client: records itself, starts its tunnel service and a child of its own, and runs until
# told to quit.
cat >"$tree/build/out/doro" <<'CLIENT'
#!/usr/bin/env bash
state=$RUN_SCRIPT_TEST_STATE
touch "$state/tunnel-up"
sleep 600 &
child=$!
xvfb=$(tr -d ' ' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null)
echo "$$ $child ${xvfb:-none} ${DISPLAY:-} ${XDG_RUNTIME_DIR:-} ${DORO_DEFAULT_MANAGER_HOST:-}" >"$state/client.tmp"
mv "$state/client.tmp" "$state/client"
while [ ! -e "$state/quit" ]; do sleep 0.05; done
kill "$child"
wait "$child"
exit 0
CLIENT
# The tunnel service control: the service runs while the client's mark is there.
cat >"$tree/build/out/doro-tunnel-sc" <<'SC'
#!/usr/bin/env bash
state=$RUN_SCRIPT_TEST_STATE
case "$1" in
  queryex)
    if [ -e "$state/tunnel-up" ]; then
      printf 'SERVICE_NAME: %s\n        STATE              : 4  RUNNING \n' "$2"
      exit 0
    fi
    printf '[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n'
    exit 36 ;;
  stop)
    echo "stop $2" >>"$state/sc.log"
    rm -f "$state/tunnel-up" ;;
esac
SC
chmod +x "$tree/build/out/doro" "$tree/build/out/doro-tunnel-sc"

# Processes whose working folder is in the copied tree: everything run.sh started has it.
processes_in_tree() {
  local p dir
  for p in /proc/[0-9]*; do
    dir=$(readlink "$p/cwd" 2>/dev/null) || continue
    case "$dir" in "$tree" | "$tree"/*) echo "${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)" ;; esac
  done
}
run_folders() { ls -d /tmp/doro-run.* /tmp/doro-runtime.* 2>/dev/null | sort; }

# how: quit (the client ends by itself), or the signal; want: the script's exit status.
run_case() {
  case_name=$1
  local how=$1 want=$2 failures_before=$failures
  export RUN_SCRIPT_TEST_STATE=$root/state-$how
  local state=$RUN_SCRIPT_TEST_STATE
  mkdir -p "$state"
  local folders_before
  folders_before=$(run_folders)
  # A process group of its own, as a job of a terminal's shell (SIGINT is not ignored).
  set -m
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR bash "$tree/scripts/run.sh" >"$state/out" 2>&1 </dev/null &
  local pid=$!
  set +m
  for _ in $(seq 1 600); do
    [ -e "$state/client" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -e "$state/client" ]; then
    fail "the client did not start"
    cat "$state/out" >&2
    kill -TERM -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return
  fi
  local client_pid child_pid xvfb_pid display runtime manager
  read -r client_pid child_pid xvfb_pid display runtime manager <"$state/client"
  [ -n "$manager" ] || fail "the client was not given the demo manager"
  [ "$as_root" -eq 0 ] || grep -q "^demo peer: namespace " "$state/out" || fail "no demo peer"
  case "$how" in
    quit) touch "$state/quit" ;;
    INT) kill -INT -- "-$pid" ;;
    *) kill "-$how" "$pid" ;;
  esac
  for _ in $(seq 1 400); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "run.sh still runs 20 s after $how"
    kill -KILL -- "-$pid" 2>/dev/null
  fi
  wait "$pid"
  local status=$?
  [ "$status" -eq "$want" ] || fail "exit status $status, wanted $want"

  local left
  left=$(processes_in_tree)
  [ -z "$left" ] || fail "processes left: $left"
  [ "$xvfb_pid" != none ] || fail "the client had no Xvfb"
  for p in "$client_pid" "$child_pid" "$xvfb_pid"; do
    kill -0 "$p" 2>/dev/null && fail "process $p of the client left"
  done
  # Other tests' Xvfb may take the display number once this one has ended.
  [ "$(tr -d ' ' <"/tmp/.X${display#:}-lock" 2>/dev/null)" = "$xvfb_pid" ] && fail "the lock of display $display left"
  [ -n "$runtime" ] && [ -e "$runtime" ] && fail "runtime folder $runtime left"
  local folders_after
  folders_after=$(run_folders)
  [ "$folders_after" = "$folders_before" ] || fail "work folders left: $(comm -13 <(echo "$folders_before") <(echo "$folders_after") | tr '\n' ' ')"
  grep -qx "stop doro_client" "$state/sc.log" 2>/dev/null || fail "the client's tunnel service was not stopped"
  if [ "$as_root" -eq 1 ]; then
    local ns id
    ns=$(sed -n 's/^demo peer: namespace \([^,]*\),.*/\1/p' "$state/out")
    id=${ns#doro-demo-}
    [ -n "$ns" ] && ip netns list 2>/dev/null | grep -qw "$ns" && fail "namespace $ns left"
    [ -n "$ns" ] && ip link show "ddh$id" >/dev/null 2>&1 && fail "link ddh$id left"
  fi
  if [ "$failures" -gt "$failures_before" ]; then
    echo "--- run.sh output ($how)" >&2
    cat "$state/out" >&2
  fi
}

run_case quit 0
run_case TERM 143
run_case HUP 129
run_case INT 130

rm -rf "$root"
if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "ok"
