#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time from its committed corpus.
# A crash, leak or timeout fails the script; the input that caused it is left in build/fuzz-smoke/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build/fuzz-smoke
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DINKTRAP_FUZZ=ON -DINKTRAP_BUILD_TESTS=OFF >/dev/null
harnesses=()
for source in fuzz/*_fuzzer.cpp; do
  name=$(basename "$source" _fuzzer.cpp)
  harnesses+=("$name")
done
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/%/_fuzzer}"
mkdir -p "$build/crashes"
for name in "${harnesses[@]}"; do
  echo "== fuzz: $name (${seconds}s)"
  # New inputs go to a scratch folder, so the committed corpus only ever changes by hand.
  work="$build/corpus/$name"
  rm -rf "$work"
  mkdir -p "$work"
  cp fuzz/corpus/"$name"/* "$work"/
  log="$build/${name}.log"
  status=0
  "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/${name}-" "$work" >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|SUMMARY)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz: $name failed (exit $status); inputs kept in $build/crashes" >&2
    exit 1
  fi
done
