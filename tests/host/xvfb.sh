# Sourced by the scripts that run the SDL host under a virtual X screen.
#
#   need_tools TOOL...  ends the script as skipped (status 77), naming the
#                    first TOOL that is not installed.
#   start_work       makes a scratch folder, $work; at exit the program in
#                    $app_pid, the X server in $xvfb_pid and every process
#                    given to `track PID` are stopped and the folder removed
#                    (kept, and named, when KEEP_WORK is set).
#   start_xvfb DIR   starts Xvfb (1280 x 1024 x 24) on a free display number,
#                    its log in DIR/xvfb.log; sets xvfb_pid (the caller's
#                    clean-up kills it) and exports DISPLAY, the SDL drivers
#                    (X11 video, dummy audio) and the sanitizer options an
#                    X program needs. Returns 1 when the server did not start
#                    within 10 s.

start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  [ -s "$dir/display" ] || return 1
  export DISPLAY=":$(head -n1 "$dir/display")"
  export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
  # In a sanitizer build: the X and GL libraries that SDL loads and unloads
  # leave allocations LeakSanitizer cannot attribute; the hosts' own code is
  # leak-checked by the unit tests.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

track() { echo "$1" >>"$work/pids"; }

stop_work() {
  if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -f "$work/pids" ]; then
    local p
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
    sleep 1  # let them go before their folder does
  fi
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

start_work() {
  work=$(mktemp -d)
  xvfb_pid=
  app_pid=
  trap stop_work EXIT
}
