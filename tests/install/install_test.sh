#!/usr/bin/env bash
# Installs the build into a temporary prefix and plays from there as a new
# user would (a temporary HOME): the first start copies the data file into
# the user's data directory, later starts use it, a new installed data file
# replaces the user's copy but keeps the options block, and nothing under
# the prefix changes.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# What the install holds.
for f in games/pilemax-headless share/games/pilemax/PILEMAX.DAT \
         share/applications/org.pilemax.Pilemax.desktop share/metainfo/org.pilemax.Pilemax.metainfo.xml \
         share/man/man6/pilemax.6.gz share/man/man6/pilemax-headless.6.gz; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$build/pilemax" ] && { [ -x "$prefix/games/pilemax" ] || fail "games/pilemax is not installed"; }
cmp -s "$build/PILEMAX.DAT" "$prefix/share/games/pilemax/PILEMAX.DAT" || fail "the installed data file differs from the build's"
gzip -t "$prefix/share/man/man6/pilemax.6.gz" || fail "pilemax.6.gz is not a gzip file"
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/pilemax.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # The PNG header's width and height (bytes 16..23, big-endian).
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done

snapshot() { (cd "$prefix" && find . -printf '%p %y %m %s %T@\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
snapshot >"$work/before"

data=$prefix/share/games/pilemax/PILEMAX.DAT
home=$work/home
mkdir "$home"
run() {  # run NAME [ARGS...]: the installed headless runner from another directory, as the user
  local name=$1; shift
  local status=0
  (cd "$work" && env -u XDG_DATA_HOME HOME="$home" "$prefix/games/pilemax-headless" "$@" \
     </dev/null >"$work/$name.out" 2>"$work/$name.err") || status=$?
  [ "$status" = 124 ] || fail "$name: exit status $status, $(cat "$work/$name.err")"
}
user=$home/.local/share/pilemax

# First start: the data file is copied, the sound dialogue is asked and its
# answer stored in the user's directory.
run first --until 25
grep -q "copied .*PILEMAX.DAT to $user/PILEMAX.DAT" "$work/first.err" || fail "first start: no copy reported: $(cat "$work/first.err")"
cmp -s "$data" "$user/PILEMAX.DAT" || fail "first start: the user's PILEMAX.DAT is not the installed one"
grep -q "Is this correct?" "$work/first.out" || fail "first start: no sound dialogue"
[ -f "$user/PILEMAX.CFG" ] || fail "first start: no PILEMAX.CFG in $user"
[ "$(stat -c %a "$user")" = 700 ] || fail "the user's directory is not private: $(stat -c %a "$user")"

# Second start: the stored answer is used, nothing is copied.
run second --until 25
[ ! -s "$work/second.err" ] || ! grep -q "copied\|replaced" "$work/second.err" || fail "second start copied again"
! grep -q "Is this correct?" "$work/second.out" || fail "second start asked the sound dialogue again"
cmp -s "$data" "$user/PILEMAX.DAT" || fail "second start changed the data file"

# A user's copy from another release (a chunk byte differs) holding options:
# the installed file replaces it, the options block stays.
block=$work/block
printf '\x15\xcd\x5b\x07\x13\x5c\x5c\x21\x61\x61\x20\x5e\x5e\x22\x5f\x5f\x01\x00\x01\x00' >"$block"
{ head -c 1000 "$data"; printf '\x5a'; tail -c +1002 "$data"; cat "$block"; } >"$user/PILEMAX.DAT"
run upgrade --until 3
grep -q "replaced $user/PILEMAX.DAT .*keeping the options" "$work/upgrade.err" || fail "upgrade: not reported: $(cat "$work/upgrade.err")"
cat "$data" "$block" | cmp -s - "$user/PILEMAX.DAT" || fail "upgrade: the user's file is not the installed one with the user's options"
run after_upgrade --until 3
! grep -q "replaced" "$work/after_upgrade.err" || fail "the upgraded copy was replaced again"

# An absolute XDG_DATA_HOME is used instead of ~/.local/share.
xdg=$work/xdg
(cd "$work" && HOME="$home" XDG_DATA_HOME="$xdg" "$prefix/games/pilemax-headless" --until 3 </dev/null >/dev/null 2>&1) || [ $? = 124 ]
cmp -s "$data" "$xdg/pilemax/PILEMAX.DAT" || fail "XDG_DATA_HOME was not used"

# --dir names the directory; nothing is copied anywhere.
mine=$work/mine
mkdir "$mine"
cp "$data" "$mine/"
home2=$work/home2
mkdir "$home2"
(cd "$work" && HOME="$home2" "$prefix/games/pilemax-headless" --dir "$mine" --until 3 </dev/null >/dev/null 2>&1) || [ $? = 124 ]
[ -z "$(ls -A "$home2")" ] || fail "--dir: something was written into HOME"
[ -f "$mine/PILEMAX.CFG" ] || fail "--dir: the program did not run in it"

# A portable copy (executable and data file in one writable directory) runs
# where it is, as the build tree does.
portable=$work/portable
mkdir "$portable"
cp "$prefix/games/pilemax-headless" "$data" "$portable/"
(cd "$work" && HOME="$home2" "$portable/pilemax-headless" --until 3 </dev/null >/dev/null 2>&1) || [ $? = 124 ]
[ -z "$(ls -A "$home2")" ] || fail "portable: something was written into HOME"
[ -f "$portable/PILEMAX.CFG" ] || fail "portable: the program did not run in its directory"

# The window host resolves the directory the same way (SDL's dummy drivers:
# no display needed). It is ended by SIGTERM, as a desktop session does.
if [ -x "$prefix/games/pilemax" ]; then
  home3=$work/home3
  mkdir "$home3"
  (cd "$work" && env -u XDG_DATA_HOME HOME="$home3" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
     timeout -s TERM 4 "$prefix/games/pilemax" </dev/null >/dev/null 2>"$work/sdl.err") || true
  cmp -s "$data" "$home3/.local/share/pilemax/PILEMAX.DAT" || fail "pilemax: no copy in the user's directory: $(cat "$work/sdl.err")"
fi

snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "files under the prefix changed"
echo "install test passed"
