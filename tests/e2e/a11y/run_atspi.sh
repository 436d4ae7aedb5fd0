#!/bin/sh
# Runs the AT-SPI test under its own X display with a notification area (trayer) and a private
# session bus with the accessibility bus: run_atspi.sh <work dir> <python> <test.py> [args...]
set -eu
work=$1
shift
rm -rf "$work"
mkdir -p "$work/services"
cp /usr/share/dbus-1/services/org.a11y.Bus.service "$work/services/"
sed "s|@SERVICE_DIR@|$work/services|" "$(dirname "$0")/session.conf.in" >"$work/session.conf"
export DORO_ATSPI_WORK="$work"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session --config-file="$work/session.conf" -- \
  sh -c 'trayer --edge top --align right --widthtype request --height 24 >"$DORO_ATSPI_WORK/trayer.log" 2>&1 &
         trayer=$!
         status=0
         "$@" || status=$?
         kill $trayer 2>/dev/null || true
         exit $status' sh "$@"
