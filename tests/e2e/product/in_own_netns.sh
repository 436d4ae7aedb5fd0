#!/bin/sh
# Runs the command in a network namespace of its own with only a loopback (DORO_NETNS_ISOLATED=1
# tells it so); without the right to make one, runs it as it is.
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && DORO_NETNS_ISOLATED=1 exec "$@"' sh "$@"
fi
exec "$@"
