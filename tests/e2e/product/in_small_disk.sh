#!/bin/sh
# Runs the command with a small tmpfs of its own (its path in DORO_SMALL_DISK), mounted in a mount
# namespace of its own; without the right to make one, runs it as it is.
if unshare --mount true 2>/dev/null; then
  dir=$(mktemp -d /tmp/doro-small-disk.XXXXXX)
  unshare --mount sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=256k,mode=0700 tmpfs "$0" &&
    DORO_SMALL_DISK="$0" "$@"' "$dir" "$@"
  rc=$?
  rmdir "$dir"
  exit $rc
fi
exec "$@"
