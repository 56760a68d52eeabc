#!/usr/bin/env bash
# Runs every test: unit tests in the normal and the sanitizer build, X11 and page tests
# (they start their own Xvfb, window manager, session bus and notification daemon), and the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fail=0

echo "== tests (normal build)"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600 || fail=1

echo "== unit tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure --timeout 600 || fail=1

echo "== application concurrency tests (ThreadSanitizer)"
scripts/tsan.sh || fail=1

echo "== fuzzers"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz.sh || fail=1

if [[ $fail -ne 0 ]]; then
  echo "SOME TESTS FAILED"
  exit 1
fi
echo "ALL TESTS PASSED"
