#!/usr/bin/env bash
# CPU cost of the SDL build on a desktop, side by side with LTris from
# Debian (apt-get install ltris): each program in its own Xvfb, at the same
# time, over the same windows: SECONDS of the title screen, then SECONDS of
# a game (PILEMAX: one player, pieces moved left and right; LTris: its demo
# game). Counted: every thread of the program (its software GL threads
# apart) and the X server's share. Prints % of one core and the ratios,
# then each thread's share and its wake-ups a second (voluntary context
# switches: sleeps ended; forced ones: preemptions).
#   bench/sdl_cpu.sh BUILD_DIR [SECONDS]
# Extra environment (e.g. PILEMAX_RENDERER=opengl) is passed to pilemax;
# SDL_AUDIODRIVER=NAME plays through that driver instead of the clocked
# device below.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
secs=${2:-30}
ltris=$(command -v ltris || echo /usr/games/ltris)
[ -x "$ltris" ] || { echo "ltris not found: apt-get install ltris" >&2; exit 2; }
# Every process started here is given to `track`, and ended at exit.
. "$(dirname "$0")/../tests/host/xvfb.sh"
start_work
hz=$(getconf CLK_TCK)

start_x() {  # $1 name -> prints the display number; records the pid
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/$1.display" >/dev/null 2>&1 &
  echo $! >"$work/$1.xpid"
  for _ in $(seq 100); do [ -s "$work/$1.display" ] && break; sleep 0.1; done
  head -n1 "$work/$1.display"
}

# Each thread of process $1 as "tid name ticks voluntary forced" (its
# context switches), and the X server $2 as one line "X xserver ...".
ctxt() { awk '/^voluntary_ctxt/ {v = $2} /^nonvoluntary_ctxt/ {n = $2} END {print v + 0, n + 0}' "$1"; }
snap() {
  for t in /proc/"$1"/task/*; do
    echo "$(basename "$t") $(tr ' ' _ <"$t/comm") $(awk '{print $14 + $15}' "$t/stat") $(ctxt "$t/status")"
  done | sort
  echo "X xserver $(awk '{print $14 + $15}' /proc/"$2"/stat) $(ctxt /proc/"$2"/status)"
}

report() {  # $1 label, $2 before, $3 after
  join "$2" "$3" | awk -v hz="$hz" -v s="$secs" -v label="$1" '
    # joined: tid name ticks vol forced name ticks vol forced
    { d = $7 - $3; if ($2 == "xserver") x += d; else if ($2 ~ /^llvmpipe/) gl += d; else own += d
      line[++n] = sprintf("    %-16s %5.2f%%  wakes %6.1f/s  preempted %5.1f/s", $2, 100 * d / hz / s, ($8 - $4) / s, ($9 - $5) / s) }
    END { printf "%-16s program %5.1f%%  software GL %5.1f%%  X server %5.1f%%  all %5.1f%%\n",
                 label, 100 * own / hz / s, 100 * gl / hz / s, 100 * x / hz / s, 100 * (own + gl + x) / hz / s
          for (i = 1; i <= n; ++i) print line[i]
          printf "%s %.3f\n", label, 100 * (own + gl + x) / hz / s > "/dev/stderr" }' 2>>"$work/totals"
}

measure() {  # $1 label, $2 pid, $3 X pid
  snap "$2" "$3" >"$work/a.$1"
  sleep "$secs"
  snap "$2" "$3" >"$work/b.$1"
  report "$1" "$work/a.$1" "$work/b.$1"
}

run_pilemax() {
  local d; d=$(start_x pilemax)
  local xpid; xpid=$(cat "$work/pilemax.xpid"); track "$xpid"
  mkdir -p "$work/pm"
  cp "$build/PILEMAX.DAT" "$work/pm/"
  # Sound off: no dialogue, no card tests.
  printf 'Norvalis 1995\r\n\x1a\x00\x00\x00\x20\x02\x05\x00\x01\x00' >"$work/pm/PILEMAX.CFG"
  if [ -z "${SDL_AUDIODRIVER:-}" ]; then
    # A sound device on the system clock (bench/audio_device.py behind SDL's
    # disk driver), as a sound card takes its periods; SDL's dummy driver
    # takes them faster than real time, so the queue never fills and every
    # block is due at once.
    mkfifo "$work/dev"
    python3 "$(dirname "$0")/audio_device.py" "$work/dev" /dev/null 256 2>/dev/null &
    track $!
    DISPLAY=":$d" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/dev" SDL_DISKAUDIODELAY=0 \
      "$build/pilemax" --dir "$work/pm" </dev/null >"$work/pm.log" 2>&1 &
  else
    DISPLAY=":$d" "$build/pilemax" --dir "$work/pm" </dev/null >"$work/pm.log" 2>&1 &
  fi
  local app=$!; track "$app"
  sleep 2
  DISPLAY=":$d" xdotool key Escape  # the info show
  sleep 4
  measure "pilemax title" "$app" "$xpid" >"$work/pilemax.title"
  DISPLAY=":$d" xdotool key F1
  sleep 3
  ( for i in $(seq $((secs / 2 + 4))); do
      DISPLAY=":$d" xdotool key --delay 120 Left Left Left Up; sleep 1
      DISPLAY=":$d" xdotool key --delay 120 Right Right Right Right Right Right; sleep 0.3
    done ) >/dev/null 2>&1 &
  local keys=$!; track "$keys"
  measure "pilemax game" "$app" "$xpid" >"$work/pilemax.game"
  kill "$keys" 2>/dev/null || true
}

run_ltris() {
  local d; d=$(start_x ltris)
  local xpid; xpid=$(cat "$work/ltris.xpid"); track "$xpid"
  mkdir -p "$work/lt"
  HOME="$work/lt" DISPLAY=":$d" SDL_AUDIODRIVER=dummy "$ltris" </dev/null >"$work/lt.log" 2>&1 &
  local app=$!; track "$app"
  sleep 6
  measure "ltris title" "$app" "$xpid" >"$work/ltris.title"
  # New Game, then Start Game (its demo game plays itself).
  DISPLAY=":$d" xdotool mousemove 160 268 click 1
  sleep 1
  DISPLAY=":$d" xdotool mousemove 160 225 click 1
  sleep 3
  measure "ltris game" "$app" "$xpid" >"$work/ltris.game"
}

run_pilemax &
pm=$!
run_ltris &
lt=$!
wait "$pm" "$lt"
cat "$work/pilemax.title" "$work/ltris.title" "$work/pilemax.game" "$work/ltris.game"
echo "pilemax audio: ${SDL_AUDIODRIVER:-a device on the system clock (disk driver into bench/audio_device.py)}"
awk '{ v[$1 " " $2] = $3 }
  END { printf "pilemax / ltris: title %.2f, game %.2f\n", v["pilemax title"] / v["ltris title"], v["pilemax game"] / v["ltris game"] }' "$work/totals"
