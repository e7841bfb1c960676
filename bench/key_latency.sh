#!/usr/bin/env bash
# Key press to changed picture for the SDL build under Xvfb, measured from
# outside by bench/key_latency (XTEST presses, the window read through
# shared memory): a one-player game, the piece turned, and moved left and
# right, PRESSES times in all (more than about 120 top the well out); the
# region watched is player one's well.
#   bench/key_latency.sh BUILD_DIR [PRESSES]
# Extra environment (e.g. PILEMAX_RENDERER=opengl) is passed to pilemax.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
presses=${2:-100}
. "$(dirname "$0")/../tests/host/xvfb.sh"
start_work
start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }
cp "$build/PILEMAX.DAT" "$work/"
printf 'Norvalis 1995\r\n\x1a\x00\x00\x00\x20\x02\x05\x00\x01\x00' >"$work/PILEMAX.CFG"  # sound off
SDL_AUDIODRIVER=dummy "$build/pilemax" --dir "$work" </dev/null >"$work/log" 2>&1 &
track $!
sleep 2
xdotool key Escape
sleep 3
xdotool key F1
sleep 2
# The title may carry a note (the silent-sound one) for its first seconds.
win=$(xdotool search --name '^PILEMAX' | head -n1)
# The window shows 320 x 240 at a whole factor; player one's well is the
# left third.
read -r ww wh < <(xwininfo -id "$win" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
"$build/key_latency" "$win" "$presses" 0 0 $((ww * 11 / 32)) "$wh"
