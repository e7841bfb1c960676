#!/usr/bin/env bash
# Packs the build as a Debian package with CPack and checks it with lintian:
# no error or warning may be reported (informational notes are listed).
# Exit status 77 (skipped) when lintian or dpkg-shlibdeps is not installed.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in lintian dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (.ci/run installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/out/pilemax_*.deb)
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
for f in /pilemax /pilemax-headless /PILEMAX.DAT /org.pilemax.Pilemax.desktop /org.pilemax.Pilemax.metainfo.xml \
         /256x256/apps/pilemax.png /man6/pilemax.6.gz /doc/pilemax/copyright /doc/pilemax/changelog.gz; do
  grep -q -- "$f\$" "$work/contents" || { echo "FAIL: the package holds no $f" >&2; exit 1; }
done
# lintian refuses nothing as root but says so on standard error.
lintian --info --display-info "$deb" >"$work/lintian.log" 2>/dev/null || true
cat "$work/lintian.log"
if grep -Eq '^[EW]: ' "$work/lintian.log"; then
  echo "FAIL: lintian reports errors or warnings" >&2
  exit 1
fi
echo "package test passed"
