#!/usr/bin/env bash
# Times Ghostscript's raster trapping against AutoTrap on the same page, in one run.
#
#   bash bench/peer/compare.sh [PAGE.ps|PAGE.eps|PAGE.pdf] [--dpi N]... [--width N]... \
#       [--repetitions R] [--gs-repetitions R] [--build DIR] [--work DIR]
#
# The first page of PAGE (default ../shared/peer/tiger.eps beside the repository) is rendered at each
# --dpi (default 600 and 1200) to an 8-bit CMYK TIFF. For each --width (default 4) it times, per
# megapixel: Ghostscript rendering on tiffscaled32 with -dTrapX=W -dTrapY=W and without them (the
# difference is its trapping cost), then AutoTrap and the copy floor on the rendered TIFF, without its
# decoding (peer_autotrap, best of --repetitions, default 3), and `inktrap auto` end to end on that TIFF.
# Last, what a user sees from PAGE to a trapped TIFF, wall time and peak memory: Ghostscript rendering with
# its trapping, against `inktrap auto PAGE` (Ghostscript rendering the separations, then AutoTrap), at the
# same resolution and width. Ghostscript runs --gs-repetitions times each (default 1), untrapped and
# trapped alternating; its best is taken.
# Pages go to --work (default /tmp/peer). The binaries come from --build (default build/release), which
# is configured and built when they are missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
page="$repo/../shared/peer/tiger.eps"
dpis=()
widths=()
repetitions=3
gs_repetitions=1
build="$repo/build/release"
work=/tmp/peer

usage() {
  sed -n '2,/^set -euo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpis+=("$2"); shift 2 ;;
    --width) widths+=("$2"); shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    --gs-repetitions) gs_repetitions=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage ;;
    *) page=$1; shift ;;
  esac
done
[ ${#dpis[@]} -gt 0 ] || dpis=(600 1200)
[ ${#widths[@]} -gt 0 ] || widths=(4)
[ -r "$page" ] || { echo "compare.sh: cannot read $page" >&2; exit 1; }
page=$(realpath "$page")

if ! command -v gs >/dev/null || ! command -v tiffinfo >/dev/null || [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y ghostscript libtiff-tools time
  else
    echo "compare.sh: Ghostscript, libtiff-tools or time is missing; as root: apt-get install -y ghostscript libtiff-tools time" >&2
    exit 1
  fi
fi

peer="$build/bench/peer/peer_autotrap"
cli="$build/tools/inktrap"
if [ ! -x "$peer" ] || [ ! -x "$cli" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target peer_autotrap inktrap-cli
fi
[ -x "$peer" ] || { echo "compare.sh: $peer was not built (is libbenchmark-dev installed?)" >&2; exit 1; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$build_type" = Release ] || echo "compare.sh: warning: $build is a '$build_type' build, not Release" >&2

mkdir -p "$work"
common=(-q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4)

# Wall seconds of one command, its output discarded.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# "seconds peak-KiB" of one command, its output discarded.
measure() {
  local log
  log=$(mktemp)
  /usr/bin/time -o "$log" -f '%e %M' "$@" >/dev/null
  cat "$log"
  rm -f "$log"
}

# Megapixels of a TIFF's first page.
tiff_megapixels() {
  tiffinfo "$1" 2>/dev/null | awk '/Image Width:/ { printf "%.3f", $3 * $6 / 1e6; exit }'
}

# "label seconds" as seconds and seconds per megapixel.
row() { awk -v l="$1" -v s="$2" -v mp="$3" 'BEGIN { printf "  %-36s %9.3f s %9.4f s/MP\n", l, s, s / mp }'; }
# One of peer_autotrap's figures, from its "name value" lines in $ours.
figure() { awk -v k="$1" '$1 == k { print $2 }' <<<"$ours"; }
ratio() { awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN { printf "  %-36s %9.3f\n", l, a / b }'; }

echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "Ghostscript $(gs --version); page $page"

for dpi in "${dpis[@]}"; do
  tiff="$work/page-$dpi.tif"
  gs "${common[@]}" -sDEVICE=tiff32nc -r"$dpi" -o "$tiff" "$page"
  for width in "${widths[@]}"; do
    plain="$work/gs-$dpi.tif"
    trapped="$work/gs-$dpi-trap$width.tif"
    gs_plain=""
    gs_trapped=""
    for ((i = 0; i < gs_repetitions; ++i)); do
      gs_plain=$(min "$gs_plain" "$(seconds gs "${common[@]}" -sDEVICE=tiffscaled32 -r"$dpi" -o "$plain" "$page")")
      gs_trapped=$(min "$gs_trapped" "$(seconds gs "${common[@]}" -sDEVICE=tiffscaled32 -r"$dpi" \
        -dTrapX="$width" -dTrapY="$width" -o "$trapped" "$page")")
    done
    ours=$("$peer" "$tiff" "$width" "$repetitions")
    mp=$(figure megapixels)
    end_to_end=$(seconds "$cli" auto "$tiff" -o "$work/ours-$dpi-trap$width.tif" --trap-width "$width" --quiet)
    gs_cost=$(awk -v a="$gs_trapped" -v b="$gs_plain" 'BEGIN { printf "%.6f", a - b }')

    echo
    echo "$dpi dpi, $(figure width) x $(figure height) pixels = $mp MP, $(figure channels) inks, trap width $width"
    cmp -s "$plain" "$trapped" && echo "  warning: Ghostscript's trapped page is the same as its untrapped one"
    row "Ghostscript untrapped" "$gs_plain" "$mp"
    row "Ghostscript TrapX=TrapY=$width" "$gs_trapped" "$mp"
    row "Ghostscript trapping cost" "$gs_cost" "$mp"
    row "AutoTrap (best of $repetitions)" "$(figure autotrap_seconds)" "$mp"
    row "copy floor (best of $repetitions)" "$(figure copy_floor_seconds)" "$mp"
    row "inktrap auto end to end (once)" "$end_to_end" "$mp"
    ratio "AutoTrap / Ghostscript trapping cost" "$(figure autotrap_seconds)" "$gs_cost"
    ratio "AutoTrap / copy floor" "$(figure autotrap_seconds)" "$(figure copy_floor_seconds)"

    read -r gs_wall gs_peak < <(measure gs "${common[@]}" -sDEVICE=tiffscaled32 -r"$dpi" \
      -dTrapX="$width" -dTrapY="$width" -o "$work/e2e-gs.tif" "$page")
    read -r ours_wall ours_peak < <(measure "$cli" auto "$page" -o "$work/e2e-ours.tif" --resolution "$dpi" \
      --trap-width "${width}px" --first-page 1 --last-page 1 --quiet)
    echo "  page to trapped TIFF, end to end (once):"
    awk -v l="Ghostscript with trapping" -v s="$gs_wall" -v k="$gs_peak" -v mp="$(tiff_megapixels "$work/e2e-gs.tif")" \
      'BEGIN { printf "    %-34s %9.3f s %9.4f s/MP %8.1f MB peak\n", l, s, s / mp, k / 1024 }'
    awk -v l="Ghostscript separations + inktrap" -v s="$ours_wall" -v k="$ours_peak" \
      -v mp="$(tiff_megapixels "$work/e2e-ours.tif")" \
      'BEGIN { printf "    %-34s %9.3f s %9.4f s/MP %8.1f MB peak\n", l, s, s / mp, k / 1024 }'
  done
done
