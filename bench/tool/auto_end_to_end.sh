#!/usr/bin/env bash
# Times `inktrap auto` end to end (reading, trapping, writing) on the sample artwork drawn large, and
# reports its peak memory; given several tools (say, a build before a change and one after), it times
# each on the same page, runs alternating, and checks that they write the same file.
#
#   bash bench/tool/auto_end_to_end.sh [--size WIDTHxHEIGHT] [--dpi N] [--trap-width W] [--runs R] \
#       [--tool PATH]... [--work DIR]
#
# Defaults: an 8000x6000 page (48 MP, six inks) at 600 dpi, trap width 0.25pt, best of 3 runs, the tool
# of build/release, pages in /tmp/inktrap-e2e. Outputs are written uncompressed so that the figures are
# the host's and the library's rather than LZW's.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
size=8000x6000
dpi=600
width=0.25pt
runs=3
tools=()
work=/tmp/inktrap-e2e

usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --trap-width) width=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tool) tools+=("$(realpath "$2")"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h | --help) usage ;;
    *) echo "auto_end_to_end.sh: unknown argument $1" >&2; usage ;;
  esac
done
[ ${#tools[@]} -gt 0 ] || tools=("$repo/build/release/tools/inktrap")
for tool in "${tools[@]}"; do
  [ -x "$tool" ] || { echo "auto_end_to_end.sh: $tool is not an executable" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "auto_end_to_end.sh: needs GNU time (Debian's time package)" >&2; exit 1; }

mkdir -p "$work"
page="$work/sample-$size.tif"
[ -f "$page" ] || "${tools[0]}" sample "$page" --size "$size" --dpi "$dpi" >/dev/null

echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "page: the sample artwork at $size, $dpi dpi; trap width $width; best of $runs"
declare -A best memory
for ((run = 0; run < runs; ++run)); do
  for i in "${!tools[@]}"; do
    # "%e %M": wall seconds and peak resident kilobytes of the run.
    read -r seconds kilobytes < <(/usr/bin/time -f "%e %M" "${tools[$i]}" auto "$page" -o "$work/out-$i.tif" \
      --trap-width "$width" --compression none --quiet 2>&1 >/dev/null | tail -n 1)
    if [ -z "${best[$i]:-}" ] || awk -v a="$seconds" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$seconds
    fi
    memory[$i]=$kilobytes
  done
done

megapixels=$(awk -v s="$size" 'BEGIN { split(s, d, "x"); printf "%.1f", d[1] * d[2] / 1e6 }')
for i in "${!tools[@]}"; do
  awk -v t="${tools[$i]}" -v s="${best[$i]}" -v mp="$megapixels" -v kb="${memory[$i]}" \
    'BEGIN { printf "  %-52s %7.2f s %7.1f ms/MP %8.0f MB peak\n", t, s, 1000 * s / mp, kb / 1024 }'
  if [ "$i" -gt 0 ] && ! cmp -s "$work/out-0.tif" "$work/out-$i.tif"; then
    echo "  warning: ${tools[$i]} wrote a different file from ${tools[0]}"
  fi
done
