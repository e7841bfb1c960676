#!/usr/bin/env bash
# A game played in the window, its replay run headless:
#   replay_xvfb.sh PATH_OF_PILEMAX PATH_OF_PILEMAX_HEADLESS BUILD_DIR
# Under a virtual X server, keys sent to the window play a one-player game
# (with a pause through the host's pause key, and the volumes turned down) that enters a low high-score
# table, then Esc ends the program. The replay it kept must run headless to
# the same last picture and the same pilemax.hsc byte for byte, and with its
# score edited upwards it must fail --verify.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -u

pilemax=${1:?path of pilemax}
headless=${2:?path of pilemax-headless}
build=${3:?build directory}

. "$(dirname "$0")/xvfb.sh"
need_tools Xvfb xdotool python3

start_work

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"

# The game's folder: the built data file, the sound settings the start-up
# questions give by default (answered once headless), a table of ten scores
# 1..10.
game="$work/game"
mkdir "$game"
cp "$build/PILEMAX.DAT" "$game/" || fail "no PILEMAX.DAT in $build"
python3 - "$game/PILEMAX.HSC" <<'PY'
import sys
table = b"Norvalis 1995\r\n\x1a\x00"
for score in range(10, 0, -1):
    table += bytes([0]) + bytes(10) + score.to_bytes(2, "little")
open(sys.argv[1], "wb").write(table)
PY
"$headless" --dir "$game" --until 3 >/dev/null 2>&1
ls "$game" | grep -qi '^pilemax.cfg$' || fail "no sound settings were written"

"$pilemax" --dir "$game" </dev/null >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
id=
for _ in $(seq 200); do
  id=$(xdotool search --name '^PILEMAX$' 2>/dev/null | head -n1)
  [ -n "$id" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "pilemax ended before its window appeared"
  sleep 0.1
done
[ -n "$id" ] || fail "no window"
xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
press() {  # key, seconds held
  xdotool keydown --window "$id" "$1"
  sleep "${2:-0.08}"
  xdotool keyup --window "$id" "$1"
}
sleep 1
press Escape          # skip the info sequence
sleep 3
press F1              # a one-player game
sleep 3
for i in $(seq 40); do
  if [ "$i" = 8 ]; then
    press F10         # the host's pause key: the screen saver
    sleep 2
    press space       # any key ends it
    sleep 0.5
  fi
  if [ "$i" = 12 ]; then
    press F6; press F6   # music down twice, effects down once: heard only
    press F8
  fi
  press Down 0.6
  sleep 0.1
done
sleep 3
press space           # past the game-over picture
sleep 2
press a; press b; press Return   # the name for the table
sleep 3
press Escape          # leave the program
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$app_pid"
status=$?
app_pid=
[ "$status" = 0 ] || fail "pilemax ended with status $status"

replay=$(ls "$game"/replays/*-table-*.pmr 2>/dev/null | head -n1)
[ -n "$replay" ] || fail "no replay of a game in the table was kept: $(ls "$game"/replays 2>&1)"
grep -q ' down PAUSE$' "$replay" || fail "the pause key did not press the emulated Pause key"
grep -q '^score [1-9]' "$replay" || fail "the replay claims no score"
grep -q 'music volume 80' "$work/app.err" || fail "the music volume keys did not work"
grep -q 'effects volume 90' "$work/app.err" || fail "the effects volume keys did not work"
! grep -Eq ' (down|up) (F6|F8|F10)$' "$replay" || fail "a host key reached the program"
[ -s "$game/PILEMAX.HSC" ] || fail "pilemax wrote no high-score file"

# Headless: the same last picture (its hash is in the replay's claims) and
# the same high-score file, byte for byte.
"$headless" --replay "$replay" --dir "$build" --verify --hsc "$work/replayed.hsc" \
  >"$work/verify.out" 2>"$work/verify.err" || fail "the replay does not verify (status $?)"
cmp "$work/replayed.hsc" "$game/PILEMAX.HSC" || fail "the replayed high-score file differs from the window's"
claimed=$(sed -n 's/^score //p' "$replay")
grep -q "^score $claimed\$" "$work/verify.out" || fail "the replay printed another score than $claimed"

# A replay edited to claim more fails.
sed "s/^score .*/score $((${claimed%% *} + 1000))/" "$replay" >"$work/edited.pmr"
"$headless" --replay "$work/edited.pmr" --dir "$build" --verify >"$work/edited.out" 2>"$work/edited.err"
edited=$?
[ "$edited" = 3 ] || fail "an edited replay did not fail --verify (status $edited)"

echo "OK: replay of a ${claimed}-point game verified"
exit 0
