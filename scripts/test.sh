#!/usr/bin/env bash
# Builds Release and an AddressSanitizer + UndefinedBehaviorSanitizer build and runs every test in both;
# after the Release tests, checks that a host can build against the installed package; then runs the
# concurrent calls test and the tool's page bands and streamed page tests built with ThreadSanitizer (those binaries only:
# the library, the reference host and the tool's jobs under it); last, runs each fuzz harness for a short bounded time (FUZZ_SECONDS, default 20; 0 skips
# it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for config in release asan; do
  options=(-DCMAKE_BUILD_TYPE=Release)
  [ "$config" = asan ] && options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKTRAP_SANITIZE=ON)
  cmake -S . -B "build/$config" -G Ninja "${options[@]}" >/dev/null
  cmake --build "build/$config" -j "$jobs"
  if [ "$config" = release ]; then
    echo "== installed package"
    bash scripts/check-install.sh "build/$config"
  fi
  echo "== tests: $config"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "build/$config" -j "$jobs" --output-on-failure
done

echo "== ThreadSanitizer: concurrent calls, page bands"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKTRAP_THREAD_SANITIZE=ON \
  -DINKTRAP_PYTHON=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target concurrent_calls_test tool_jobs_test
# Without address randomisation: ThreadSanitizer cannot map its shadow on kernels with more random bits
# in their mmap addresses (vm.mmap_rnd_bits 32) than it expects.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R build/tsan/tests/concurrent_calls_test
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R build/tsan/tests/tools/jobs/tool_jobs_test \
  --gtest_filter='PageBands.*:*BandedPageTest.Sample*/width4:*StreamedPageTest*/bothWays'

fuzzSeconds=${FUZZ_SECONDS:-20}
if [ "$fuzzSeconds" -gt 0 ]; then
  echo "== fuzz: ${fuzzSeconds}s per harness"
  FUZZ_SECONDS=$fuzzSeconds bash scripts/fuzz-smoke.sh
fi
