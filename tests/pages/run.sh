#!/usr/bin/env bash
# Runs the page tests in Debian's Chromium: installs the locked npm packages when they are missing,
# then node's test runner over every *.test.js here. Screenshots go to VORNIK_SHOTS_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
if [[ ! -f node_modules/playwright-core/package.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
export VORNIK_SHOTS_DIR="${VORNIK_SHOTS_DIR:-$root/build/page-shots}"
exec node --test --test-concurrency="${VORNIK_PAGE_JOBS:-3}" --test-timeout=240000 tests/pages/*.test.js
