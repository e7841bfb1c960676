#!/usr/bin/env bash
# Validates the desktop integration files: the AppStream metainfo with
# appstreamcli (status 77, skipped, when it is missing), the desktop entry
# with desktop-file-validate when it is installed, and the manual pages
# with groff's warnings.
#   metadata_test.sh SOURCE_DIR
set -euo pipefail
dist=$(cd "$1/dist" && pwd)
command -v appstreamcli >/dev/null || { echo "SKIPPED: appstreamcli is not installed (.ci/run installs it)"; exit 77; }
appstreamcli validate --no-net --explain "$dist/org.pilemax.Pilemax.metainfo.xml"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$dist/org.pilemax.Pilemax.desktop"
else
  echo "desktop-file-validate is not installed: the desktop entry is not checked"
fi
if command -v groff >/dev/null; then
  for page in pilemax.6 pilemax-headless.6; do
    out=$(groff -man -Tutf8 -ww -z "$dist/$page" 2>&1)
    [ -z "$out" ] || { echo "FAIL: $page: $out" >&2; exit 1; }
  done
fi
echo "metadata test passed"
