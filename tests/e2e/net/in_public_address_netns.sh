#!/bin/sh
# Runs the command in a network namespace of its own whose loopback also carries 198.51.100.7, a
# documentation address that is neither loopback nor private, named in DORO_PUBLIC_TEST_ADDRESS.
# Without the right to make one, runs it as it is (the tests that need the address skip).
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && ip addr add 198.51.100.7/32 dev lo &&
    DORO_PUBLIC_TEST_ADDRESS=198.51.100.7 exec "$@"' sh "$@"
fi
exec "$@"
