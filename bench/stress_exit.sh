#!/usr/bin/env bash
# Many short runs of run_recipe, 8 at a time, each ending while its live watcher reads a box:
# none may crash. The test suite runs 200; this runs as many as asked (500 by default).
#
#   bench/stress_exit.sh [RUNS] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build}
VORNIK_SHORT_RUNS=${1:-500} exec "$here/tests/x11/with-x.sh" --wm none --no-notify -- \
  "$build/tests/process/test_process" --gtest_filter='ToolOnX.ManyShortRunsEndWithoutACrash'
