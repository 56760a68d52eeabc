#!/usr/bin/env bash
# Runs every test: unit tests in the normal and the sanitizer build, X11 and page tests
# (they start their own Xvfb, window manager, session bus and notification daemon), and the fuzzers.
#
# Two stretches. First the tests that stand a busy machine (the normal build's unit, page and
# shell tests) side by side with the sanitizer runs and the fuzzers, which only need cores.
# Then the X11 tests labelled "quiet", which time real input and run at most two at a time on an
# otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fail=0
logs=$(mktemp -d "${TMPDIR:-/tmp}/vornik-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# The sanitizer runs and the fuzzers, one after another, beside the normal build's tests; a
# little below them in priority, so that the page and shell tests keep their pace.
nice -n 5 bash -c '
  set -uo pipefail
  status=0
  echo "== unit tests (AddressSanitizer + UndefinedBehaviorSanitizer), each test program whole"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    scripts/unit_binaries.py build-asan unit || status=1
  echo "== application concurrency tests (ThreadSanitizer)"
  scripts/tsan.sh || status=1
  echo "== fuzzers"
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz.sh || status=1
  exit $status
' checks >"$logs/checks.log" 2>&1 &
checks=$!

echo "== tests (normal build) that stand a busy machine"
ctest --test-dir build -LE quiet -j "$jobs" --output-on-failure --timeout 600 || fail=1
# The next ctest run writes LastTest.log afresh: keep this one's per-test times beside it.
cp build/Testing/Temporary/LastTest.log build/Testing/Temporary/LastTest-busy.log 2>/dev/null || true

wait "$checks" || fail=1
cat "$logs/checks.log"

# Two lanes of one test at a time each: two such tests on eight otherwise idle cores keep their
# pace, and the two longest (x11_openbox, x11_none) go into different lanes.
echo "== X11 tests that time real input, two lanes of one at a time"
first_lane='^(x11_openbox|process_none)$'
ctest --test-dir build -L quiet -R "$first_lane" --output-on-failure --timeout 600 >"$logs/lane1.log" 2>&1 &
lane1=$!
ctest --test-dir build -L quiet -E "$first_lane" --output-on-failure --timeout 600 >"$logs/lane2.log" 2>&1 || fail=1
wait "$lane1" || fail=1
cat "$logs/lane1.log" "$logs/lane2.log"

if [[ $fail -ne 0 ]]; then
  echo "SOME TESTS FAILED"
  exit 1
fi
echo "ALL TESTS PASSED"
