#!/usr/bin/env bash
# Smoke test of the SDL host under a virtual X server:
#   sdl_smoke.sh PATH_OF_PILEMAX BUILD_DIR
# 1. The test program (pilemax_sdl_test_program in BUILD_DIR): its window
#    "PILEMAX" appears, shows a picture that is not all black, gets the keys
#    sent to it, and ends with status 0 and its exit hook run, through Esc,
#    through closing the window, through SIGTERM, and (last, as it takes the
#    server away) through the X server going away.
# 2. pilemax itself: if it opens its window, the same checks, with the exit
#    hook seen by pilemax.hsc being written; a program that ends without a
#    window must end with status 0.
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -u

pilemax=${1:?path of pilemax}
build=${2:?build directory}
testprog="$build/pilemax_sdl_test_program"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

. "$(dirname "$0")/xvfb.sh"
need_tools Xvfb xdotool import convert python3

start_work

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
# The host's settings file and screenshots go into the scratch folder.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
unset XDG_PICTURES_DIR

# Waits up to $2 seconds for a window named PILEMAX of process $1; prints its id.
wait_window() {
  local pid=$1 secs=$2 id
  for _ in $(seq $((secs * 10))); do
    id=$(xdotool search --name '^PILEMAX$' 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; sets $status.
wait_end() {
  local pid=$1 secs=$2
  for _ in $(seq $((secs * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Closes window $1 as a window manager's close button does. (xdotool
# windowclose destroys the window under the program instead.)
close_window() {
  python3 "$here/x11_close_window.py" "$1"
}

# Takes screenshots for up to $1 seconds until one is not all black.
screen_not_black() {
  local secs=$1 max
  for _ in $(seq $((secs * 4))); do
    import -window root "$work/shot.png" 2>/dev/null
    max=$(convert "$work/shot.png" -colorspace Gray -format '%[fx:maxima]' info: 2>/dev/null)
    if [ -n "$max" ] && awk -v m="$max" 'BEGIN { exit !(m > 0.05) }'; then
      return 0
    fi
    sleep 0.25
  done
  return 1
}

run_test_program() {  # $1: how it ends (esc | close | sigterm | display: the X server goes away)
  local dir="$work/prog-$1" id
  mkdir -p "$dir"
  # --terminal: its text-mode key comes from standard input, its lines go to standard output.
  printf 'q' | "$testprog" --terminal --dir "$dir" >"$work/prog-$1.out" 2>"$work/prog-$1.err" &
  app_pid=$!
  id=$(wait_window "$app_pid" 20) || fail "test program ($1): no window"
  screen_not_black 10 || fail "test program ($1): the screen stays black"
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  sleep 0.3
  xdotool key a
  sleep 0.3
  case "$1" in
    esc) xdotool key Escape ;;
    close) close_window "$id" ;;
    sigterm) kill -TERM "$app_pid" ;;
    display)
      kill "$xvfb_pid"
      wait "$xvfb_pid" 2>/dev/null
      xvfb_pid=
      ;;
  esac
  wait_end "$app_pid" 20 || fail "test program ($1): did not end"
  app_pid=
  [ "$status" -eq 0 ] || fail "test program ($1): exit status $status"
  [ -f "$dir/EXITHOOK.TXT" ] || fail "test program ($1): the exit hook did not run"
  grep -q "keys: 1E" "$work/prog-$1.out" || fail "test program ($1): the key 'a' did not arrive"
  grep -q "text key: 1071" "$work/prog-$1.out" || fail "test program ($1): the key typed into its input did not arrive"
  # It counts the retraces it saw: the display runs at 70 Hz in real time
  # (at least half of that on a busy machine).
  read -r frames ms < <(sed -n 's/^frames: \([0-9]*\) in \([0-9]*\) ms.*/\1 \2/p' "$work/prog-$1.out")
  [ -n "${frames:-}" ] || fail "test program ($1): no frame count"
  [ "$((frames * 1000 * 2))" -ge "$((ms * 70))" ] || fail "test program ($1): $frames frames in $ms ms"
  if [ "$1" = display ]; then
    grep -q "the display has gone" "$work/prog-$1.err" || fail "test program ($1): no word of the lost display"
  fi
  echo "ok: test program ended by $1"
}

if [ -x "$testprog" ]; then
  run_test_program esc
  run_test_program close
  run_test_program sigterm
else
  echo "note: $testprog is not built; only pilemax is checked"
fi

# The real program.
game="$work/game"
mkdir -p "$game"
[ -f "$build/PILEMAX.DAT" ] && cp "$build/PILEMAX.DAT" "$game/"
"$pilemax" --dir "$game" </dev/null >"$work/game.out" 2>"$work/game.err" &
app_pid=$!
if id=$(wait_window "$app_pid" 30); then
  screen_not_black 20 || fail "pilemax: the screen stays black"
  xdotool windowfocus "$id"
  sleep 0.3
  xdotool key Down Up
  sleep 0.3
  close_window "$id"
  wait_end "$app_pid" 30 || fail "pilemax: did not end after its window was closed"
  app_pid=
  [ "$status" -eq 0 ] || fail "pilemax: exit status $status"
  # DOS stores new names in capitals, so the host file may be PILEMAX.HSC.
  ls "$game" | grep -qix 'pilemax\.hsc' || fail "pilemax: the exit hook did not write pilemax.hsc"
  echo "ok: pilemax opened its window and ended through its exit hook"
else
  wait_end "$app_pid" 30 || fail "pilemax: no window and it does not end"
  app_pid=
  [ "$status" -eq 0 ] || fail "pilemax: ended with status $status without a window"
  echo "ok: pilemax ended with status 0 without opening a window"
fi

# Last, since it takes the X server away: the display going from under a
# running program ends it as a closed window does, through its exit hook
# with status 0 (Xlib's own handler would exit at once, skipping the hook,
# and could crash the machine thread on the way).
if [ -x "$testprog" ]; then
  run_test_program display
fi
