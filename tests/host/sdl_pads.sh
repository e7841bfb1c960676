#!/usr/bin/env bash
# Two virtual pads play a two-player game in the window (sdl_pad_program),
# then its replay tells what the pads pressed:
#   sdl_pads.sh PATH_OF_SDL_PAD_PROGRAM PATH_OF_PILEMAX_HEADLESS BUILD_DIR
# The first pad drives key set 1 (the left well: D, G, F), the second key
# set 2 (the cursor keys); Start on the second pad is F2; the drop held
# while the first pad is pulled out is released; the pad plugged in again
# drives the left well again; Back and Start answer the exit question. The
# replay verifies headless. Exits 77 (skipped) without Xvfb.
set -u
prog=${1:?} headless=${2:?} build=${3:?}
. "$(dirname "$0")/xvfb.sh"
need_tools Xvfb
start_work
fail() { echo "FAIL: $*"; [ -s "$work/prog.err" ] && tail -n 20 "$work/prog.err"; [ -n "${replay:-}" ] && grep -v '^file\|^table' "$replay"; exit 1; }

start_xvfb "$work" || fail "Xvfb did not start"

mkdir "$work/game"
cp "$build/PILEMAX.DAT" "$work/game/" || fail "no PILEMAX.DAT"
"$headless" --dir "$work/game" --until 3 >/dev/null 2>&1  # the default sound settings
timeout 120 "$prog" "$work/game" </dev/null >"$work/prog.out" 2>"$work/prog.err"
status=$?
[ "$status" = 77 ] && { echo "SKIP: no virtual pads"; exit 77; }
[ "$status" = 0 ] || fail "the program ended with status $status"

replay=$(ls "$work"/game/replays/*.pmr 2>/dev/null | head -n1)
[ -n "$replay" ] || fail "no replay was kept"
events=$(grep -E '^[0-9.]+ (down|up) ' "$replay" | cut -d' ' -f2-)
order() {  # the events hold the lines given, in this order (others between)
  local want=("$@") i=0 line
  while IFS= read -r line; do
    [ "$i" -lt "${#want[@]}" ] && [ "$line" = "${want[$i]}" ] && i=$((i + 1))
  done <<<"$events"
  [ "$i" = "${#want[@]}" ]
}
order "down ESC" "down F2" "down D" "down RIGHT" "down UP" "down F" "up F" "down G" "down F" "down ESC" "down Y" ||
  fail "the pads did not press the keys of the game's key sets in order"
"$headless" --replay "$replay" --dir "$build" --verify >"$work/verify.out" 2>"$work/verify.err" ||
  fail "the pads' replay does not verify: $(cat "$work/verify.err")"
grep -q '^score [0-9]* [0-9]*$' "$work/verify.out" || fail "not a two-player game: $(cat "$work/verify.out")"
echo "OK: two pads played a two-player game"
