#!/usr/bin/env bash
# Installs a Release build into a temporary prefix, then builds and runs the minimal host against the
# installed package and runs the installed tool, so that the packaging a host and a user rely on cannot
# rot.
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

# The tool must load the installed libraries, not those of the build it came from.
tool="$prefix/usr/bin/inktrap"
ldd "$tool" | grep -q "libinktrap.so.* => $prefix/usr/bin/../lib/" ||
  { echo "check-install: $tool does not load the installed libinktrap.so" >&2; exit 1; }
"$tool" --version >/dev/null
"$tool" sample "$prefix/sample.tif" --quiet
"$tool" auto "$prefix/sample.tif" -o "$prefix/sample-trapped.tif" --trap-width 2 --quiet
grep -q '^\.TH INKTRAP "1"' "$prefix/usr/share/man/man1/inktrap.1" ||
  { echo "check-install: the man page inktrap.1 is missing" >&2; exit 1; }
echo "installed package: ok"
