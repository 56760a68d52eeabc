#!/usr/bin/env bash
# Builds the application's unit tests with ThreadSanitizer and runs the tests that drive it
# from several threads at once: the stress test, phase order, recording stops, quitting.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIK_WERROR=ON -DVORNIK_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target test_app_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" VORNIK_STRESS_SECONDS=${VORNIK_STRESS_SECONDS:-10} \
  build-tsan/tests/test_app_threads --gtest_filter='Stress.*:PhaseOrder.*:QuitDuringARun.*:RecordingTest.TwoStops*:ApplicationTest.TheHotkeyLoop*'
