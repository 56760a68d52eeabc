#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time on a copy of its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz targets built"
  exit 0
fi
pids=()
for t in "${targets[@]}"; do
  name=$(basename "$t")
  work=$(mktemp -d)
  [[ -d fuzz/corpus/$name ]] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "fuzzing $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$work/" "$work" >"$work.log" 2>&1 &
  pids+=("$!:$name:$work")
done
fail=0
for entry in "${pids[@]}"; do
  IFS=: read -r pid name work <<<"$entry"
  if ! wait "$pid"; then
    echo "fuzz target $name found a fault:"; tail -50 "$work.log"; fail=1
  fi
done
exit $fail
