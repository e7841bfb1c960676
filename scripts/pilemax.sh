#!/usr/bin/env bash
# Sets up a Debian 12 machine for PILEMAX, builds it, and plays or tests it.
#
#   scripts/pilemax.sh play [--dir DIR]   install what is missing, build, start the game
#   scripts/pilemax.sh test [--sanitize]  install what is missing, build, run every test
#   scripts/pilemax.sh build              install what is missing and build
#   scripts/pilemax.sh package            build the Debian package into build-package/
#                                         and check it with lintian
#   scripts/pilemax.sh web [--no-serve]   install what is missing, build the page into
#                                         build-web/ and serve it on http://127.0.0.1:8000
#   scripts/pilemax.sh fuzz [SECONDS]     build the libFuzzer targets (clang, with the
#                                         sanitizers) in build-fuzz/ and run each for
#                                         SECONDS (60) from its seeds in fuzz/corpus/,
#                                         with random seed PILEMAX_FUZZ_SEED (1, so two runs
#                                         take the same first steps; 0 for a new one each run)
#
# Builds go to build/ (build-asan/ with --sanitize). `test` also drives the
# page in headless Chromium when Chromium and Emscripten are installed
# (`web --no-serve` installs them).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Debian packages the build, the game and the tests need.
packages=(build-essential cmake pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth xdotool imagemagick
          console-data zlib1g-dev libpng-dev libcli11-dev libtomlplusplus-dev)

# And what the Debian package and its checks need.
package_packages=(dpkg-dev fakeroot lintian appstream desktop-file-utils)

# And what the browser build and its test need.
web_packages=(emscripten chromium python3)

install_missing() {
  local missing=()
  local wanted=("${packages[@]}")
  if [ "${1:-}" = "--package" ]; then
    wanted+=("${package_packages[@]}")
  fi
  if [ "${1:-}" = "--web" ]; then
    wanted+=("${web_packages[@]}")
    # Node.js and npm: Debian's, unless the machine already has a Node.js
    # with its own npm (its packages would clash with Debian's npm).
    command -v npm >/dev/null 2>&1 || wanted+=(nodejs npm)
  fi
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

jobs() { nproc 2>/dev/null || echo 2; }

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(jobs)"
}

# Only what playing needs (the game and its data file, no tests), with the
# compiler's lines kept in a log that is shown when the build fails.
build_to_play() {
  local log=build/build-play.log
  mkdir -p build
  echo "Building PILEMAX (log: $log)" >&2
  if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build build -j"$(jobs)" --target pilemax datafile; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "The build failed; the whole log is in $log" >&2
    exit 1
  fi
}

# The Debian package: built with Debian's own compiler flags (optimised,
# hardened), packed by CPack, checked by lintian.
package() {
  local dir=build-package
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DPILEMAX_TESTS=OFF >/dev/null
  cmake --build "$dir" -j"$(jobs)"
  (cd "$dir" && cpack -G DEB >/dev/null)
  local deb
  deb=$(ls "$dir"/package/pilemax_*.deb)
  echo "$deb"
  lintian --info "$deb"
}

# The page: the native mkdat builds its data file; Emscripten's link runs
# its JavaScript optimiser under Debian's node, which finds the modules it
# needs (acorn) only in /usr/share/nodejs.
build_web() {
  build build
  NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
    -DPILEMAX_MKDAT="$here/build/mkdat" -DPILEMAX_FONTGEN="$here/build/fontgen" >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build build-web -j"$(jobs)"
}

# The browser test: Debian's Chromium, headless, driven by puppeteer-core
# (from npm, pinned by tests/web/package-lock.json; it downloads no browser).
browser_test() {
  local missing=()
  command -v chromium >/dev/null || missing+=(chromium)
  command -v em++ >/dev/null || missing+=(emscripten)
  command -v npm >/dev/null || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "browser test skipped: ${missing[*]} not installed (scripts/pilemax.sh web --no-serve installs them)"
    return 0
  fi
  build_web
  if [ ! -d tests/web/node_modules/puppeteer-core ]; then
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
  fi
  node tests/web/browser_test.js --page build-web --headless build/pilemax-headless --chromium "$(command -v chromium)"
}

cmd=${1:-play}
[ $# -gt 0 ] && shift
case "$cmd" in
  play)
    install_missing
    build_to_play
    exec build/pilemax "$@"
    ;;
  package)
    install_missing --package
    package
    ;;
  build)
    install_missing
    build build
    ;;
  test)
    install_missing
    if [ "${1:-}" = "--sanitize" ]; then
      build build-asan -DPILEMAX_SANITIZE=ON
      cd build-asan
    else
      build build
      cd build
    fi
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j"$(jobs)"
    if [ "${1:-}" != "--sanitize" ]; then
      cd "$here"
      browser_test
    fi
    ;;
  web)
    install_missing --web
    build_web
    if [ "${1:-}" != "--no-serve" ]; then
      echo "PILEMAX: http://127.0.0.1:8000/ (Ctrl+C stops the server)"
      cd build-web
      exec python3 -m http.server 8000 --bind 127.0.0.1
    fi
    ;;
  fuzz)
    seconds=${1:-60}
    case "$seconds" in
      ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;;
    esac
    case "${PILEMAX_FUZZ_SEED:-1}" in
      *[!0-9]*) echo "fuzz: PILEMAX_FUZZ_SEED must be a whole number" >&2; exit 2 ;;
    esac
    packages+=(clang libclang-rt-14-dev)
    install_missing
    targets=(lzhuf_fuzz lzhuf_roundtrip_fuzz chunk_fuzz song_fuzz soundcfg_fuzz startup_files_fuzz replay_fuzz)
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPILEMAX_FUZZ=ON \
      -DPILEMAX_SANITIZE=ON -DPILEMAX_SDL=OFF -DPILEMAX_TESTS=OFF >/dev/null
    cmake --build build-fuzz -j"$(jobs)" --target "${targets[@]}"
    # The targets' scratch files on a memory file system where there is one:
    # every input writes files, and their syncs need not reach a disk.
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
    failed=()
    for t in "${targets[@]}"; do
      corpus="build-fuzz/corpus/$t"
      mkdir -p "$corpus"
      if [ -d "fuzz/corpus/$t" ]; then cp -n "fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true; fi
      log="build-fuzz/$t.log"
      if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
          "build-fuzz/$t" "$corpus" -max_total_time="$seconds" -seed="${PILEMAX_FUZZ_SEED:-1}" -print_final_stats=1 \
          -artifact_prefix="build-fuzz/$t-" >"$log" 2>&1; then
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$t: ${runs:-?} inputs in $seconds s, ${rate:-?} a second"
      else
        echo "$t: FAILED (see $log and build-fuzz/$t-*)" >&2
        tail -n 30 "$log" >&2
        failed+=("$t")
      fi
    done
    if [ ${#failed[@]} -ne 0 ]; then echo "fuzz: failed: ${failed[*]}" >&2; exit 1; fi
    ;;
  *)
    echo "usage: scripts/pilemax.sh play|test [--sanitize]|build|package|web [--no-serve]|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
