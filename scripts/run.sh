#!/usr/bin/env bash
# Starts Vornik from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -x build/src/shell/vornik ]]; then
  exec build/src/shell/vornik "$@"
fi
echo "Everything is built, but Vornik's window is not built yet: there is no program to start."
echo "The recipe tools are in build/tools/."
