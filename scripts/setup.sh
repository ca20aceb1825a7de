#!/usr/bin/env bash
# Installs the packages, builds Release, writes the bundled sample artwork and traps it, with previews.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
mkdir -p out
build/release/tools/inktrap sample out/sample.tif
build/release/tools/inktrap auto out/sample.tif -o out/sample-trapped.tif --trap-width 2 \
  --preview out/sample-preview.png --trap-map out/sample-trap-map.png
echo "wrote out/sample-trapped.tif, out/sample-preview.png and out/sample-trap-map.png"
