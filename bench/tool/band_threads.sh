#!/usr/bin/env bash
# Times the trapping phase of `inktrap auto` on one page for several --threads, and checks that every
# count gives the bytes of --threads 1.
#
#   bash bench/tool/band_threads.sh [PAGE.eps|PAGE.pdf|PAGE.tif] [--dpi N] [--width N] [--threads N]...
#       [--runs R] [--tool PATH] [--work DIR]
#
# A PostScript or PDF PAGE (default ../shared/peer/tiger.eps beside the repository) is rendered once at
# --dpi (default 1200, A4) to an 8-bit CMYK TIFF; a TIFF is taken as it is. Each --threads (default 1, 2,
# 4, 8, 15) traps it with --trap-width N px (default 4) --runs times (default 3), alternating the counts
# so that a busy machine slows them alike. Printed per count: the bands, the best wall time of the
# library's calls (the report's trapSeconds), its speed-up over --threads 1, and the best time of the
# whole page (the report's seconds: planning, no-trap areas and counting besides the calls).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
page="$repo/../shared/peer/tiger.eps"
dpi=1200
width=4
threads=()
runs=3
tool="$repo/build/release/tools/inktrap"
work=/tmp/band-threads

usage() {
  sed -n '2,/^set -euo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --width) width=$2; shift 2 ;;
    --threads) threads+=("$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) page=$1; shift ;;
  esac
done
[ ${#threads[@]} -gt 0 ] || threads=(1 2 4 8 15)
[ -x "$tool" ] || { echo "band_threads.sh: $tool is not built" >&2; exit 1; }
mkdir -p "$work"

case "$page" in
  *.tif|*.tiff) tiff=$page ;;
  *)
    tiff="$work/page-${dpi}.tif"
    [ -f "$tiff" ] || gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -sDEVICE=tiff32nc "-r$dpi" \
      -o "$tiff" "$page"
    ;;
esac

declare -A best bestPage bands
for ((run = 1; run <= runs; ++run)); do
  for n in "${threads[@]}"; do
    "$tool" auto "$tiff" -o "$work/trapped-$n.tif" --trap-width "${width}px" --threads "$n" \
      --compression none --report "$work/report-$n.json" -q
    read -r b trap whole < <(python3 -c '
import json, sys
page = json.load(open(sys.argv[1]))["files"][0]["pages"][0]
print(page["bands"], page["trapSeconds"], page["seconds"])' "$work/report-$n.json")
    bands[$n]=$b
    if [ -z "${best[$n]:-}" ] || awk "BEGIN { exit !($trap < ${best[$n]}) }"; then best[$n]=$trap; fi
    if [ -z "${bestPage[$n]:-}" ] || awk "BEGIN { exit !($whole < ${bestPage[$n]}) }"; then
      bestPage[$n]=$whole
    fi
    if [ "$n" != "${threads[0]}" ] && ! cmp -s "$work/trapped-${threads[0]}.tif" "$work/trapped-$n.tif"; then
      echo "band_threads.sh: --threads $n wrote other bytes than --threads ${threads[0]}" >&2
      exit 1
    fi
  done
done

echo "$(basename "$tiff"), width ${width} px, best of $runs, $(nproc) cores"
printf '%8s %6s %12s %9s %12s\n' threads bands trap-s speed-up page-s
for n in "${threads[@]}"; do
  printf '%8s %6s %12.3f %8.2fx %12.2f\n' "$n" "${bands[$n]}" "${best[$n]}" \
    "$(awk "BEGIN { print ${best[${threads[0]}]} / ${best[$n]} }")" "${bestPage[$n]}"
done
