#!/usr/bin/env bash
# ctest's browser_tests: plmimage serve in headless chromium, driven by
# playwright-core from npm (installed into the build folder from the
# committed lock file; never a browser download).
# usage: tests/browser/run.sh PLMIMAGE BUILD_DIR
# Exits 77 (skipped) with the reason when node, npm or chromium is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plmimage=$1
work=$2/browser-tests

skip() { echo "browser tests skipped: $1" >&2; exit 77; }
command -v node >/dev/null || skip "no node on PATH (scripts/install-deps.sh --test installs it)"
command -v npm >/dev/null || skip "no npm on PATH (scripts/install-deps.sh --test installs it)"
node_major=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_major" -ge 20 ] || skip "node $(node --version) is older than playwright-core needs (20)"
browser=${PLM_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$browser" ] || skip "no chromium on PATH, and PLM_CHROMIUM names none (scripts/install-deps.sh --test installs it)"

mkdir -p "$work/artefacts"
cp "$here/package.json" "$here/package-lock.json" "$here/serve.test.mjs" "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.package-lock-installed" 2>/dev/null; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.package-lock-installed"
fi
cd "$work"
PLM_CLI_PATH=$plmimage PLM_PROJECT_SOURCE_DIR=$(cd "$here/../.." && pwd) PLM_CHROMIUM=$browser \
  PLM_BROWSER_ARTEFACTS="$work/artefacts" node --test --test-concurrency=1 serve.test.mjs
echo "browser tests: screenshots in $work/artefacts" >&2
