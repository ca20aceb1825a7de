#!/usr/bin/env bash
# Installs the packages, builds Release and runs the demo host on its bundled input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
mkdir -p out
build/release/tools/inktrap-demo out/demo-edges.bin
