#!/usr/bin/env bash
# Runs one command inside a private X session: Xvfb on a free display, optionally openbox,
# a private D-Bus session bus and dunst. Stops everything it started and returns the
# command's exit status. Several copies may run at once: each picks its own display.
#
#   with-x.sh [--wm openbox|none] [--no-notify] [--screen WxHxD] [--] command [args...]
#
# The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, VORNIK_TEST_WM (openbox or none) and
# OMP_THREAD_LIMIT (1 unless set).
set -uo pipefail

wm=openbox
notify=1
screen=1280x1024x24
while [[ $# -gt 0 ]]; do
  case "$1" in
    --wm) wm="$2"; shift 2 ;;
    --no-notify) notify=0; shift ;;
    --screen) screen="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "with-x.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [[ $# -eq 0 ]]; then
  echo "usage: with-x.sh [--wm openbox|none] [--no-notify] [--screen WxHxD] [--] command..." >&2
  exit 2
fi
case "$wm" in openbox|none) ;; *) echo "with-x.sh: --wm must be openbox or none" >&2; exit 2 ;; esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vornik-x.XXXXXX")
pids=()
cmd_pid=""

# The command runs in a process group of its own, so whatever it started (targets, tools)
# ends with it even when it crashed or was interrupted; then the services, newest first.
cleanup() {
  local p
  if [[ -n "$cmd_pid" ]]; then
    kill -TERM -- "-$cmd_pid" 2>/dev/null
    for ((n = 0; n < 20; n++)); do kill -0 -- "-$cmd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$cmd_pid" 2>/dev/null
    wait "$cmd_pid" 2>/dev/null
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[$i]}
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1; shift
  for ((n = 0; n < tries; n++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Xvfb writes the display number it chose to the descriptor given by -displayfd.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset +extension Composite \
  3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
if ! wait_for 300 grep -q '[0-9]' "$tmp/display"; then
  echo "with-x.sh: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -dc '0-9' <"$tmp/display")"
if ! wait_for 300 xprop -root -display "$DISPLAY" _NET_NOTHING; then
  echo "with-x.sh: cannot reach $DISPLAY" >&2
  exit 1
fi

# A private session bus, so notifications never reach the user's desktop. It stays a child
# of this script (no --fork), so it ends with the run even when the script is killed hard.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$tmp/dbus-address" 2>"$tmp/dbus.log" &
pids+=($!)
if ! wait_for 300 grep -q '^unix:' "$tmp/dbus-address"; then
  echo "with-x.sh: dbus-daemon did not start" >&2
  cat "$tmp/dbus.log" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$tmp/dbus-address")

if [[ "$wm" == openbox ]]; then
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  pids+=($!)
  # openbox announces itself through _NET_SUPPORTING_WM_CHECK once it manages the screen.
  if ! wait_for 300 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
    echo "with-x.sh: openbox did not start" >&2
    cat "$tmp/openbox.log" >&2
    exit 1
  fi
fi

if [[ $notify -eq 1 ]]; then
  dunst >"$tmp/dunst.log" 2>&1 &
  pids+=($!)
  if ! wait_for 300 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q "boolean true"'; then
    echo "with-x.sh: dunst did not take the notification service" >&2
    cat "$tmp/dunst.log" >&2
    exit 1
  fi
fi

export VORNIK_TEST_WM="$wm"
# Tesseract's OpenMP threads spin against each other and against parallel test runs; the
# program sets this limit for itself before it loads Tesseract, the test binaries cannot.
export OMP_THREAD_LIMIT="${OMP_THREAD_LIMIT:-1}"
# In the background, so that a signal to this script is handled at once, not after the command.
setsid "$@" &
cmd_pid=$!
wait "$cmd_pid"
exit $?
