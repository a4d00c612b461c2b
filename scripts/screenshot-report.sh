#!/usr/bin/env bash
# Looks at a colour report page the way a person would: Debian's chromium,
# headless, takes a screenshot of it. Installs chromium when it is missing.
# Not part of CI; the tests check the page without a browser.
#
#   scripts/screenshot-report.sh report.html docs/colour-report.png [WIDTHxHEIGHT]
set -euo pipefail
page=${1:?usage: screenshot-report.sh REPORT.html OUT.png [WIDTHxHEIGHT]}
out=${2:?usage: screenshot-report.sh REPORT.html OUT.png [WIDTHxHEIGHT]}
size=${3:-1100x700}

if ! command -v chromium >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "screenshot-report: installing chromium" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq chromium >/dev/null
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# A fresh profile, nothing fetched or synchronised; --no-sandbox only where
# chromium refuses its sandbox, as it does for root.
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --user-data-dir="$profile" "${sandbox[@]}" --hide-scrollbars \
  --window-size="${size/x/,}" --screenshot="$(realpath -m "$out")" "file://$(realpath "$page")" 2>/dev/null
echo "screenshot-report: wrote $out" >&2
