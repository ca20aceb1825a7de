#!/usr/bin/env bash
# Peak memory and wall time of `inktrap auto` on streamed pages: Ghostscript's tiger on A4 at 1200 dpi,
# the same artwork stacked four times on a page four times as tall, and, with --plate, a plate larger
# than this machine's memory: a B1 sheet (1030 x 790 mm) of fifteen tigers at 2400 dpi (7.3 gigapixels,
# 29 GB of pixel data; about 80 s to render, 200 MB of LZW on disk, a minute to trap). Run it by hand.
#
#   bash bench/tool/stream_memory.sh [--plate] [--threads N]... [--tool PATH] [--work DIR] [--source EPS]
#
# Each page is rendered once with Ghostscript's tiff32nc device (LZW, BigTIFF for the plate) into --work
# (default /tmp/inktrap-stream-memory) and trapped at the default 0.25 pt width for each --threads
# (default 1, 4, 15), printing the peak resident set and the time; the tall page's peak is also given
# against the A4 page's.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
source="$repo/../shared/peer/tiger.eps"
tool="$repo/build/release/tools/inktrap"
work=/tmp/inktrap-stream-memory
plate=0
threads=()

usage() {
  sed -n '2,/^set -euo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --plate) plate=1; shift ;;
    --threads) threads+=("$2"); shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ ${#threads[@]} -gt 0 ] || threads=(1 4 15)
[ -x "$tool" ] || { echo "stream_memory.sh: $tool is not built" >&2; exit 1; }
[ -f "$source" ] || { echo "stream_memory.sh: $source is not there" >&2; exit 1; }
mkdir -p "$work"
folder=$(cd "$(dirname "$source")" && pwd)

# Places the EPS `across` x `down` times on a page of the given size in points, each copy clipped to its
# cell: the tiger paints its clip path grey before drawing.
sheet() {
  local across=$1 down=$2 width=$3 height=$4
  cat <<PS
%!PS
<< /PageSize [$width $height] >> setpagedevice
0 1 $((down - 1)) {
  /row exch def
  0 1 $((across - 1)) {
    /col exch def
    gsave
      col $width $across div mul row $height $down div mul translate
      0 0 $width $across div $height $down div rectclip
      -17 -171 translate
      save /showpage {} def ($source) run restore
    grestore
  } for
} for
showpage
PS
}

render() {
  local name=$1 dpi=$2
  shift 2
  [ -f "$work/$name.tif" ] && return
  sheet "$@" > "$work/$name.ps"
  gs -q -dSAFER "--permit-file-read=$folder/" -dBATCH -dNOPAUSE -sDEVICE=tiff32nc -sCompression=lzw \
    -dUseBigTIFF=true "-r$dpi" -o "$work/$name.tif" "$work/$name.ps"
}

render a4 1200 1 1 595 842
render tall 1200 1 4 595 3368
pages=(a4 tall)
if [ "$plate" = 1 ]; then
  render b1 2400 5 3 2920 2239
  pages+=(b1)
fi

declare -A peak
printf '%6s %8s %10s %9s\n' page threads peak-MB seconds
for name in "${pages[@]}"; do
  for n in "${threads[@]}"; do
    /usr/bin/time -f '%M %e' -o "$work/time" "$tool" auto "$work/$name.tif" -o "$work/$name-trapped.tif" \
      --threads "$n" -q
    read -r kib seconds < "$work/time"
    peak[$name-$n]=$kib
    printf '%6s %8s %10.0f %9.2f\n' "$name" "$n" "$(echo "$kib / 1024" | bc -l)" "$seconds"
  done
done
for n in "${threads[@]}"; do
  echo "tall against a4, $n threads: $(echo "scale=3; ${peak[tall-$n]} / ${peak[a4-$n]}" | bc)x"
done
