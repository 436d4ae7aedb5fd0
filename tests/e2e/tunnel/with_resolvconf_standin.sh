#!/bin/sh
# Runs the command with a stand-in resolvconf in /usr/sbin (a read-only overlay in a mount
# namespace of its own) that appends its arguments and input to the file named by
# DORO_RESOLVCONF_CALLS; without the right to make one, runs the command as it is.
if unshare --mount true 2>/dev/null; then
  dir=$(mktemp -d /tmp/doro-resolvconf.XXXXXX)
  mkdir "$dir/bin"
  cat >"$dir/bin/resolvconf" <<EOF
#!/bin/sh
{ echo "args: \$*"; cat; echo "end"; } >>"$dir/calls"
EOF
  chmod 755 "$dir/bin/resolvconf"
  unshare --mount sh -c 'mount --make-rprivate / &&
    mount -t overlay overlay -o lowerdir="$0/bin":/usr/sbin /usr/sbin &&
    DORO_RESOLVCONF_CALLS="$0/calls" "$@"' "$dir" "$@"
  rc=$?
  rm -rf "$dir"
  exit $rc
fi
exec "$@"
