#!/usr/bin/env bash
# How close `inktrap auto` comes to its image I/O floor: the same separated TIFF read and written back
# uncompressed through the tool's own reader and writer with no trapping (the io_floor program), against
# `inktrap auto` end to end in each compression, and with a preview and trap map drawn smaller (as by
# default) beside an uncompressed output.
#
#   bash bench/tool/io_floor.sh [--page TIFF | --source EPS] [--resolution DPI] [--trap-width W] \
#       [--runs R] [--build DIR] [--work DIR] [-- AUTO-OPTION...]
#
# Defaults: the first page of --source, Ghostscript's tiger (../shared/peer/tiger.eps beside the repository),
# rendered once with Ghostscript's tiff32nc device at 1200 dpi on A4 (139 MP, four inks), trap width 4,
# best of 3 runs, the programs of build/release, files in /tmp/inktrap-io-floor. Options after `--` go to
# every `inktrap auto` run (say, --no-image-detection).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
page=
source="$repo/../shared/peer/tiger.eps"
resolution=1200
width=4
runs=3
build="$repo/build/release"
work=/tmp/inktrap-io-floor
extra=()

usage() {
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --page) page=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    --resolution) resolution=$2; shift 2 ;;
    --trap-width) width=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h | --help) usage ;;
    *) echo "io_floor.sh: unknown argument $1" >&2; usage ;;
  esac
done
tool="$build/tools/inktrap"
floor="$build/bench/io_floor"
for program in "$tool" "$floor"; do
  [ -x "$program" ] || { echo "io_floor.sh: $program is missing; build the project first" >&2; exit 1; }
done

mkdir -p "$work"
if [ -z "$page" ]; then
  page="$work/tiger-$resolution.tif"
  if [ ! -f "$page" ]; then
    gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -sDEVICE=tiff32nc "-r$resolution" -o "$page.part" "$source"
    mv "$page.part" "$page"
  fi
fi

# Best wall seconds of `runs` runs of the command.
best() {
  local fastest=
  for ((run = 0; run < runs; ++run)); do
    local start end seconds
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$fastest" ] || awk -v a="$seconds" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
      fastest=$seconds
    fi
  done
  echo "$fastest"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "page: $page; trap width $width; best of $runs"
floorSeconds=
for compression in none packbits lzw deflate zstd; do
  seconds=$(best "$floor" "$page" "$work/floor.tif" --compression "$compression")
  [ "$compression" = none ] && floorSeconds=$seconds
  printf '  %-44s %7.3f s%s\n' "read, write $compression, no trapping" "$seconds" \
    "$([ "$compression" = none ] && echo '  (the I/O floor)')"
done
autoNone=
for compression in none packbits lzw deflate zstd; do
  seconds=$(best "$tool" auto "$page" -o "$work/out.tif" --trap-width "$width" --compression "$compression" \
    --quiet "${extra[@]}")
  [ "$compression" = none ] && autoNone=$seconds
  printf '  %-44s %7.3f s  %s x the floor\n' "inktrap auto, $compression" "$seconds" "$(ratio "$seconds" "$floorSeconds")"
done
seconds=$(best "$tool" auto "$page" -o "$work/out.tif" --trap-width "$width" --compression none \
  --preview "$work/preview.png" --trap-map "$work/map.png" --quiet "${extra[@]}")
printf '  %-44s %7.3f s  %s x without\n' "inktrap auto, none, preview and trap map" "$seconds" \
  "$(ratio "$seconds" "$autoNone")"
