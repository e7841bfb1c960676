#!/usr/bin/env bash
# Sets up a Debian 12 machine for PILEMAX, builds it, and plays or tests it.
#
#   scripts/pilemax.sh play [--dir DIR]   install what is missing, build, start the game
#   scripts/pilemax.sh test [--sanitize]  install what is missing, build, run every test
#   scripts/pilemax.sh build              install what is missing and build
#
# Builds go to build/ (build-asan/ with --sanitize).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Debian packages the build, the game and the tests need.
packages=(build-essential cmake pkg-config libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth xdotool imagemagick
          console-data zlib1g-dev libcli11-dev libtomlplusplus-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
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

cmd=${1:-play}
[ $# -gt 0 ] && shift
case "$cmd" in
  play)
    install_missing
    build build
    exec build/pilemax "$@"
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
    ;;
  *)
    echo "usage: scripts/pilemax.sh play|test [--sanitize]|build" >&2
    exit 2
    ;;
esac
