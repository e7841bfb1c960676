#!/usr/bin/env bash
# Gaps in the SDL build's sound under load: PILEMAX plays its title music
# through SDL's disk audio driver into a FIFO, read by bench/audio_device.py
# (a device that takes the program's own period of 256 frames, 5.8 ms, on
# the system clock, at a real-time priority as a sound card's DMA would), while
# stress-ng keeps every core busy. Counted: the device's underruns, silences
# of 2 ms or more in what it played after the music began (the title music
# has none of its own), how many of those came within 0.1 s of the
# device's own real-time thread waking late (which nothing in the program
# can cause: the system stood still, e.g. a virtual machine's processor was
# taken away), and queued sound the program dropped.
#   bench/audio_gaps.sh BUILD_DIR [SECONDS] [--no-stress]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
secs=${2:-900}
stress=1
[ "${3:-}" = "--no-stress" ] && stress=0
. "$(dirname "$0")/../tests/host/xvfb.sh"
start_work
start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }
cp "$build/PILEMAX.DAT" "$work/"
# Sound Blaster at 220h, IRQ 5, DMA 1: music on, no dialogue.
printf 'Norvalis 1995\r\n\x1a\x00\x01\x01\x20\x02\x05\x00\x01\x00' >"$work/PILEMAX.CFG"
if [ "$stress" = 1 ]; then
  stress-ng --cpu 0 --timeout "$((secs + 30))" >/dev/null 2>&1 &
  track $!
  sleep 1
fi
mkfifo "$work/dev"
rt=()
chrt -f 10 true 2>/dev/null && rt=(chrt -f 10)
"${rt[@]}" python3 "$(dirname "$0")/audio_device.py" "$work/dev" "$work/out.raw" 256 2>"$work/device" &
dev=$!
track $dev
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/dev" SDL_DISKAUDIODELAY=0 \
  "$build/pilemax" --dir "$work" </dev/null >"$work/log" 2>&1 &
app=$!
track $app
sleep 2
xdotool key Escape
t0=$(date +%s.%N)
sleep "$secs"
t1=$(date +%s.%N)
kill "$app"
wait "$dev" || true
cat "$work/device"
echo "dropped by the program: $(grep -c 'queued sound dropped' "$work/log" || true) times"
python3 - "$work/out.raw" "$t0" "$t1" "$stress" <<'PY'
import array, sys
raw, t0, t1, stress = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4] == "1"
a = array.array("h")
with open(raw, "rb") as f:
    data = f.read()
a.frombytes(data[: len(data) // 4 * 4])
left = a[0::2]
# When the device (a real-time thread) itself woke 4 ms or more late, in
# seconds of the recording: the whole system stood still then.
stood = []
with open(raw + ".late") as f:
    for line in f:
        t, ms = line.split()
        stood.append((float(t) - float(ms) / 1000, float(t)))
start = next((i for i, v in enumerate(left) if v != 0), len(left))
gaps, stalled, run, longest, at = 0, 0, 0, 0, []
for i in range(start, len(left)):
    if left[i] == 0:
        run += 1
    else:
        if run >= 88:
            gaps += 1
            longest = max(longest, run)
            # The device plays what it took some 45 ms before (the pipe), so
            # a stall up to 100 ms either side may be the one that made it.
            g0, g1 = (i - run) / 44100, i / 44100
            still = any(b > g0 - 0.1 and a < g1 + 0.1 for a, b in stood)
            stalled += still
            at.append(f"{(i - run - start) / 44100:.2f} s: {run / 44.1:.1f} ms" + (" (stood still)" if still else ""))
        run = 0
played = (len(left) - start) / 44100
print(f"audio: {played:.1f} s played in {t1 - t0:.1f} s{' under stress-ng --cpu 0' if stress else ''}; "
      f"{gaps} gaps of 2 ms or more (longest {longest / 44.1:.1f} ms), {stalled} of them while the "
      "device itself stood still")
if at:
    print("  after the music began:", ", ".join(at[:20]) + (", ..." if len(at) > 20 else ""))
PY
