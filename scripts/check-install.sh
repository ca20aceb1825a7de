#!/usr/bin/env bash
# Installs a Release build into a temporary prefix, then builds and runs the minimal host against the
# installed package, so that the packaging a host relies on cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
PKG_CONFIG_PATH="$prefix/usr/lib/pkgconfig" pkg-config --exists inktrap
cmake -S examples/minimal-host -B "$prefix/minimal-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/minimal-host"
"$prefix/minimal-host/minimal-host"
echo "installed package: ok"
