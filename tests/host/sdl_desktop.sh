#!/usr/bin/env bash
# PILEMAX as a player starts it from a desktop, under a virtual X server:
#   sdl_desktop.sh PATH_OF_PILEMAX BUILD_DIR
# No terminal: standard input from /dev/null, standard output to a file.
# 1. The intro and the sound-card question show in the window: its picture
#    and a Ctrl+F5 screenshot read back (through the font) as the text
#    screen pilemax-headless draws from video memory at the same point.
# 2. Keys typed into the window answer the question; the game reaches its
#    graphics screens (a 1600 x 1200 screenshot), Esc twice ends it, and the
#    farewell stays in the window; nothing reaches standard output.
# 3. The settings file was written with its defaults; it, and the flags,
#    change the window's size and full screen; a damaged file starts with
#    the defaults and names the lines it ignored.
# 4. A stored silent sound setting is pointed out; --setup-sound removes it.
# 5. The volume flag and setting scale the audio stream (SDL's disk driver).
# 6. mute_unfocused silences the game while the window has no focus.
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -u

pilemax=${1:?path of pilemax}
build=${2:?build directory}
decode="$build/pilemax_text_picture"
headless="$build/pilemax-headless"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

. "$(dirname "$0")/xvfb.sh"
need_tools Xvfb xdotool import convert identify python3
[ -f "$build/PILEMAX.DAT" ] || { echo "SKIP: no PILEMAX.DAT in the build"; exit 77; }

start_work

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err "$work"/*.txt; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
  done
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
unset XDG_PICTURES_DIR
settings="$XDG_CONFIG_HOME/pilemax/pilemax.toml"
shots="$XDG_DATA_HOME/pilemax/screenshots"

wait_window() {  # $1 pid, $2 seconds; prints the window id
  local pid=$1 secs=$2 id
  for _ in $(seq $((secs * 10))); do
    id=$(xdotool search --name '^PILEMAX' 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_end() {  # $1 pid, $2 seconds; sets $status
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

# The text a picture shows ($1 png, $2 output, $3 optional --fuzzy).
read_text() {
  convert "$1" "$work/tmp.ppm" || return 1
  "$decode" ${3:-} "$work/tmp.ppm" >"$2"
}

# Compares two read-back screens: every cell read on both sides is the
# same, and at most one cell (the cursor's, in another blink phase) is
# unreadable on either side.
same_text() {
  python3 - "$1" "$2" <<'EOF'
import sys
a = open(sys.argv[1], encoding="utf-8").read().split("\n")[:25]
b = open(sys.argv[2], encoding="utf-8").read().split("\n")[:25]
unread = 0
for r in range(25):
    x = a[r].ljust(80) if r < len(a) else " " * 80
    y = b[r].ljust(80) if r < len(b) else " " * 80
    for c in range(80):
        if x[c] == "?" or y[c] == "?":
            unread += 1
        elif x[c] != y[c]:
            print(f"row {r} col {c}: {x[c]!r} != {y[c]!r}")
            sys.exit(1)
sys.exit(0 if unread <= 2 else 1)
EOF
}

newest_shot() { ls -1 "$shots"/pilemax-*.png 2>/dev/null | tail -n1; }

# ---- the reference: the same screen drawn from video memory, headless ----
mkdir -p "$work/ref" "$work/game"
cp "$build/PILEMAX.DAT" "$work/ref/"
cp "$build/PILEMAX.DAT" "$work/game/"
printf '30 type y\n' >"$work/wait.script"
"$headless" --dir "$work/ref" --script "$work/wait.script" --until 2.5 --shot 2=$work/ref.png \
  >/dev/null 2>"$work/ref.err"
read_text "$work/ref.png" "$work/ref.txt" || fail "cannot read the headless picture"
grep -q 'Is this correct? (Y/n)' "$work/ref.txt" || fail "the headless picture shows no sound question"
# The farewell, as the program prints it.
printf '0.5 type y\n3 tap ESC\n6 tap ESC\n' >"$work/quit.script"
mkdir -p "$work/ref2" && cp "$build/PILEMAX.DAT" "$work/ref2/"
"$headless" --dir "$work/ref2" --script "$work/quit.script" --until 60 >"$work/ref2.stdout" 2>"$work/ref2.err" ||
  fail "the headless run did not end by itself"
farewell=$(iconv -f CP437 -t UTF-8 "$work/ref2.stdout" | tr -d '\r' | grep -v '^[[:space:]]*$' | tail -n1 | sed 's/[[:space:]]*$//')
[ -n "$farewell" ] || fail "no farewell line in the headless run"

# ---- 1. the intro and the question in the window ----
"$pilemax" --dir "$work/game" </dev/null >"$work/game.out" 2>"$work/game.err" &
app_pid=$!
id=$(wait_window "$app_pid" 20) || fail "no window"
[ -f "$settings" ] || fail "the settings file was not written"
grep -q '^volume = 100$' "$settings" || fail "the settings file lacks its defaults"
read -r ww wh < <(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
[ "$ww" = 960 ] && [ "$wh" = 720 ] || fail "the default window is ${ww}x${wh}, not 960x720"
sleep 2.5
import -window "$id" "$work/window-dialogue.png" || fail "no window picture"
read_text "$work/window-dialogue.png" "$work/window-dialogue.txt" --fuzzy
grep -q 'Is this correct? (Y/n)' "$work/window-dialogue.txt" || fail "the window shows no sound question"
grep -q 'PILEMAX sound card configuration' "$work/window-dialogue.txt" || fail "the window shows no intro"
xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
sleep 0.3
xdotool key ctrl+F5
for _ in $(seq 50); do [ -n "$(newest_shot)" ] && break; sleep 0.1; done
shot=$(newest_shot)
[ -n "$shot" ] || fail "Ctrl+F5 wrote no screenshot"
[ "$(identify -format '%wx%h' "$shot")" = 1440x1080 ] || fail "text-mode screenshot is $(identify -format '%wx%h' "$shot")"
read_text "$shot" "$work/shot-dialogue.txt"
same_text "$work/ref.txt" "$work/shot-dialogue.txt" || fail "the screenshot's text differs from video memory's"
grep -q "screenshot $shot" "$work/game.err" || fail "the screenshot's place was not said"
echo "ok: the intro and the question show in the window as video memory holds them"

# ---- 2. keys typed in the window; the menu; the farewell ----
xdotool key y
sleep 5
xdotool key ctrl+F5
sleep 0.5
shot2=$(newest_shot)
[ "$shot2" != "$shot" ] || fail "no second screenshot"
[ "$(identify -format '%wx%h' "$shot2")" = 1600x1200 ] || fail "the game's screens did not come (screenshot $(identify -format '%wx%h' "$shot2"))"
# Esc (every few seconds until the closing scene) leads from the title
# through the menu out; the farewell comes after the closing scene and
# stays in the window.
seen=
for i in $(seq 60); do
  [ $((i % 8)) -eq 1 ] && [ "$i" -lt 30 ] && xdotool key Escape
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || fail "the window did not stay with the farewell"
  import -window "$id" "$work/window-farewell.png" || continue
  read_text "$work/window-farewell.png" "$work/window-farewell.txt" --fuzzy
  grep -qF "$farewell" "$work/window-farewell.txt" && { seen=1; break; }
done
[ -n "$seen" ] || fail "the window does not show the farewell '$farewell'"
xdotool key space
wait_end "$app_pid" 10 || fail "a key did not close the farewell"
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
ls "$work/game" | grep -qix 'pilemax\.hsc' || fail "the exit hook did not write pilemax.hsc"
[ -s "$work/game.out" ] && fail "the program's text went to standard output"
echo "ok: keys typed in the window reached the game; the farewell stayed in the window"

# ---- 3. settings and flags ----
window_size() {  # runs pilemax "$@", prints the window's size, ends it
  "$pilemax" --dir "$work/game" "$@" </dev/null >"$work/size.out" 2>"$work/size.err" &
  app_pid=$!
  local wid
  wid=$(wait_window "$app_pid" 20) || { echo none; return; }
  sleep 1
  xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'
  kill -TERM "$app_pid"
  wait_end "$app_pid" 20
  app_pid=
}
[ "$(window_size --scale 2)" = 640x480 ] || fail "--scale 2 did not give 640x480"
sed -i 's/^scale = 0$/scale = 1/' "$settings"
[ "$(window_size)" = 320x240 ] || fail "scale = 1 in the settings did not give 320x240"
# Full screen needs a window manager that does it (EWMH); a bare X server
# has none.
if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  [ "$(window_size --fullscreen)" = 1280x1024 ] || fail "--fullscreen did not fill the screen"
else
  echo "note: no window manager: --fullscreen not checked"
fi
printf '[window]\nscale = 1\nscale = = 2\n[sound]\nvolume = 900\n' >"$settings"
cp "$settings" "$work/damaged.toml"
[ "$(window_size)" = 320x240 ] || fail "the readable line of a damaged settings file was not used"
grep -q 'line 3' "$work/size.err" && grep -q 'line 5' "$work/size.err" || fail "the ignored lines were not named"
cmp -s "$settings" "$work/damaged.toml" || fail "the damaged settings file was rewritten"
echo "ok: the settings file and the flags set the window"

# ---- 4. the sound trap: a stored silent setting is pointed out ----
python3 - "$work/game" <<'EOF'
import os, sys, glob
for f in glob.glob(os.path.join(sys.argv[1], "*")):
    if os.path.basename(f).lower() == "pilemax.cfg":
        data = bytearray(open(f, "rb").read())
        data[17] = 0
        data[18] = 0
        open(f, "wb").write(data)
EOF
window_size >/dev/null
grep -q 'setup-sound' "$work/size.err" || fail "the silent setting was not pointed out"
window_size --setup-sound >/dev/null
ls "$work/game" | grep -qix 'pilemax\.cfg' && fail "--setup-sound left pilemax.cfg"
grep -q 'removed' "$work/size.err" || fail "--setup-sound did not say what it did"
echo "ok: the silent sound setting is pointed out and --setup-sound asks again"

# ---- 5. the volume sets the level of the audio stream ----
# SDL's disk driver writes the stream to a file. The title music plays
# from the FM chip with the stored settings below (card off, FM on).
mkdir -p "$work/music"
cp "$build/PILEMAX.DAT" "$work/music/"
python3 -c '
import sys
header = b"Norvalis 1995\r\n\x1a\x00"
open(sys.argv[1], "wb").write(header + bytes([0, 1, 0x20, 2, 5, 0, 1, 0]))' "$work/music/PILEMAX.CFG"
printf '[window]\nscale = 1\n' >"$settings"
stream_rms() {  # runs pilemax "$@" for a few seconds, prints the RMS of its audio
  rm -f "$work/audio.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
    "$pilemax" --dir "$work/music" "$@" </dev/null >/dev/null 2>"$work/audio.err" &
  app_pid=$!
  sleep 6
  kill -TERM "$app_pid"
  wait_end "$app_pid" 20
  app_pid=
  python3 -c '
import array, sys
a = array.array("h", open(sys.argv[1], "rb").read())
print(int((sum(x * x for x in a) / max(1, len(a))) ** 0.5))' "$work/audio.raw"
}
full=$(stream_rms)
quarter=$(stream_rms --volume 25)
printf '[sound]\nvolume = 50\n' >"$settings"
half=$(stream_rms)
echo "audio level: full $full, --volume 25 $quarter, volume = 50 $half"
[ "${full:-0}" -gt 300 ] || fail "no music in the audio stream (level $full)"
python3 -c '
import sys
f, q, h = map(int, sys.argv[1:])
sys.exit(0 if 3.2 < f / max(q, 1) < 5 and 1.6 < f / max(h, 1) < 2.5 else 1)' "$full" "${quarter:-0}" "${half:-0}" ||
  fail "the volume does not set the level"
echo "ok: the volume flag and setting set the audio stream's level"

# ---- 6. mute while unfocused ----
printf '[sound]\nmute_unfocused = true\n' >"$settings"
rm -f "$work/audio.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$pilemax" --dir "$work/music" </dev/null >/dev/null 2>"$work/audio.err" &
app_pid=$!
id=$(wait_window "$app_pid" 20) || fail "no window for the focus check"
xdotool windowfocus "$id"
sleep 3
focused_bytes=$(stat -c %s "$work/audio.raw")
xdotool windowfocus "$(xdotool search --maxdepth 0 --name '' | head -n1)"  # the root window takes the keyboard
sleep 0.5
unfocused_from=$(stat -c %s "$work/audio.raw")
sleep 2
kill -TERM "$app_pid"
wait_end "$app_pid" 20
app_pid=
python3 -c '
import array, sys
data = open(sys.argv[1], "rb").read()
a, b = int(sys.argv[2]) // 4 * 2, int(sys.argv[3]) // 4 * 2
s = array.array("h", data[: len(data) // 2 * 2])
loud = max(abs(x) for x in s[:a]) if a else 0
after = max(abs(x) for x in s[b:]) if len(s) > b else -1
print(f"focused peak {loud}, unfocused peak {after}")
sys.exit(0 if loud > 1000 and after == 0 else 1)' "$work/audio.raw" "$focused_bytes" "$unfocused_from" ||
  fail "mute_unfocused did not silence the unfocused window"
echo "ok: mute_unfocused silences the game while another window has the keyboard"
exit 0
