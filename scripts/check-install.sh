#!/usr/bin/env bash
# Installs a Release build into a temporary prefix and uses it as a newcomer would, so that the packaging a
# host and a user rely on cannot rot: builds and runs the minimal host (asking for C++17, which the
# reference host raises to C++20), and a host of its own from a fresh folder as C++17 and C++20 through
# the CMake package and through pkg-config; checks that the package refuses another major version; runs
# the installed tool and checks its man page; and, where the build has the Python module, traps the same
# page from Python into the same bytes as the tool and runs the example script.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
export PKG_CONFIG_PATH="$prefix/usr/lib/pkgconfig"
pkg-config --exists inktrap
cmake -S examples/minimal-host -B "$prefix/minimal-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix/usr" \
  -DCMAKE_CXX_STANDARD=17 >/dev/null
cmake --build "$prefix/minimal-host" >/dev/null
"$prefix/minimal-host/minimal-host" >/dev/null

major=$(sed -n 's/^#define INKTRAP_VERSION_MAJOR //p' include/inktrap/inktrap.h)
mkdir "$prefix/next-major"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(next LANGUAGES CXX)\nfind_package(inktrap %s CONFIG REQUIRED)\n' \
  $((major + 1)) >"$prefix/next-major/CMakeLists.txt"
if cmake -S "$prefix/next-major" -B "$prefix/next-major/build" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null 2>&1; then
  echo "check-install: the package accepted a request for inktrap $((major + 1))" >&2
  exit 1
fi
[ "$(pkg-config --modversion inktrap)" = "$(sed -n 's/^#define INKTRAP_VERSION "\(.*\)"/\1/p' include/inktrap/inktrap.h)" ] ||
  { echo "check-install: pkg-config's version is not the header's" >&2; exit 1; }
[ -f "$prefix/usr/share/doc/inktrap/LICENSE" ] || { echo "check-install: the licence is not installed" >&2; exit 1; }

cp -r examples/own-host "$prefix/own-host"
for standard in 17 20; do
  cmake -S "$prefix/own-host" -B "$prefix/own-host/build-$standard" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix/usr" -DCMAKE_CXX_STANDARD="$standard" >/dev/null
  cmake --build "$prefix/own-host/build-$standard" >/dev/null
  "$prefix/own-host/build-$standard/own-host" >/dev/null
  # shellcheck disable=SC2046
  c++ -std=c++"$standard" -Wall -Wextra -Werror "$prefix/own-host/main.cpp" \
    -o "$prefix/own-host/pc-$standard" $(pkg-config --cflags --libs inktrap)
  LD_LIBRARY_PATH="$prefix/usr/lib" "$prefix/own-host/pc-$standard" >/dev/null
done

# The tool must load the installed libraries, not those of the build it came from.
tool="$prefix/usr/bin/inktrap"
ldd "$tool" | grep -q "libinktrap.so.* => $prefix/usr/bin/../lib/" ||
  { echo "check-install: $tool does not load the installed libinktrap.so" >&2; exit 1; }
"$tool" --version >/dev/null
"$tool" sample "$prefix/sample.tif" --quiet
"$tool" auto "$prefix/sample.tif" -o "$prefix/sample-trapped.tif" --quiet
grep -q '^\.TH INKTRAP "1"' "$prefix/usr/share/man/man1/inktrap.1" ||
  { echo "check-install: the man page inktrap.1 is missing" >&2; exit 1; }

pythonDir=$(sed -n 's/^INKTRAP_PYTHON_INSTALL_DIR:STRING=//p' "$build/CMakeCache.txt")
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -n "$pythonDir" ] && compgen -G "$prefix/usr/$pythonDir/inktrap*.so" >/dev/null; then
  export PYTHONPATH="$prefix/usr/$pythonDir" PYTHONDONTWRITEBYTECODE=1
  ldd "$prefix/usr/$pythonDir"/inktrap*.so | grep -q "libinktrap.so.* => $prefix/usr/$pythonDir/" ||
    { echo "check-install: the Python module does not load the installed libinktrap.so" >&2; exit 1; }
  "$python" - "$prefix/sample.tif" "$prefix/sample-python.tif" <<'PYTHON'
import sys

import inktrap

page = inktrap.read_separations(sys.argv[1])
page.planes = inktrap.auto_trap(page)
inktrap.write_separations(sys.argv[2], page, trapped=True)
PYTHON
  cmp "$prefix/sample-trapped.tif" "$prefix/sample-python.tif" ||
    { echo "check-install: the page trapped from Python differs from the tool's" >&2; exit 1; }
  "$python" examples/python/trap_a_page.py "$prefix/sample.tif" "$prefix/example" >/dev/null
fi
echo "installed package: ok"
