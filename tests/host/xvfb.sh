# Sourced by the scripts that run the SDL host under a virtual X screen.
#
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
