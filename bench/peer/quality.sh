#!/usr/bin/env bash
# What misregistration leaves open on pages trapped by Ghostscript and by inktrap, side by side.
#
#   bash bench/peer/quality.sh [PAGE[:N]]... [--width W]... [--shift S] [--dpi D] [--build DIR] [--work DIR]
#
# Each PAGE (PostScript, EPS or PDF; page N, default 1) is rendered at --dpi (default 600) untrapped with
# Ghostscript's tiff32nc device, trapped by Ghostscript (tiffscaled32 with -dTrapX=W -dTrapY=W) and by
# `inktrap auto --trap-width Wpx`, for each --width (default 2 and 4). `inktrap proof --shift S` (default
# 1px) then shifts every plate and pair of plates of the untrapped page and of each trapped one in eight
# directions. Printed per page: the white gaps per megapixel of every case (plate set and shift) untrapped
# and after each trapper, the same averaged over the eight shifts per plate set, and the pixels each
# trapper changed. The default pages are Ghostscript's tiger (../shared/peer/tiger.eps beside the
# repository), the CUPS test page (/usr/share/cups/data/default-testpage.pdf, package cups-filters) and
# page 21 of Ghostscript's colour management guide (/usr/share/doc/ghostscript/GS9_Color_Management.pdf,
# package ghostscript-doc), installed when missing (as root). Files go to --work (default
# /tmp/peer-quality); the tool comes from --build (default build/release), built when it is missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
pages=()
widths=()
shift_length=1px
dpi=600
build="$repo/build/release"
work=/tmp/peer-quality

usage() {
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --width) widths+=("$2"); shift 2 ;;
    --shift) shift_length=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "quality.sh: unknown option $1" >&2; usage ;;
    *) pages+=("$1"); shift ;;
  esac
done
[ ${#widths[@]} -gt 0 ] || widths=(2 4)
if [ ${#pages[@]} -eq 0 ]; then
  pages=("$repo/../shared/peer/tiger.eps" /usr/share/cups/data/default-testpage.pdf
         /usr/share/doc/ghostscript/GS9_Color_Management.pdf:21)
  missing=()
  command -v gs >/dev/null || missing+=(ghostscript)
  [ -r /usr/share/cups/data/default-testpage.pdf ] || missing+=(cups-filters)
  [ -r /usr/share/doc/ghostscript/GS9_Color_Management.pdf ] || missing+=(ghostscript-doc)
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq
      apt-get install -y "${missing[@]}"
    else
      echo "quality.sh: missing ${missing[*]}; as root: apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
fi
command -v gs >/dev/null || { echo "quality.sh: Ghostscript is missing; apt-get install -y ghostscript" >&2; exit 1; }

cli="$build/tools/inktrap"
if [ ! -x "$cli" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target inktrap-cli
fi
mkdir -p "$work"

echo "Ghostscript $(gs --version); $dpi dpi; shift $shift_length; white gaps per megapixel"
for page_arg in "${pages[@]}"; do
  file=${page_arg%:*}
  number=1
  if [ "$file" != "$page_arg" ]; then number=${page_arg##*:}; fi
  [ -r "$file" ] || { echo "quality.sh: cannot read $file" >&2; exit 1; }
  name=$(basename "${file%.*}")-$number
  common=(-q -dSAFER -dBATCH -dNOPAUSE -dFirstPage="$number" -dLastPage="$number" -sPAPERSIZE=a4 -r"$dpi")
  page="$work/$name.tif"
  gs "${common[@]}" -sDEVICE=tiff32nc -o "$page" "$file"
  # Per trapper and width: the proof's table (shift, 3 columns of the page, 3 of the trapped page,
  # plates) and the pixels it changed.
  tables=()
  labels=()
  changed=()
  for width in "${widths[@]}"; do
    gs "${common[@]}" -sDEVICE=tiffscaled32 -dTrapX="$width" -dTrapY="$width" -o "$work/$name-gs$width.tif" "$file"
    "$cli" auto "$page" -o "$work/$name-inktrap$width.tif" --trap-width "${width}px" --quiet
    for trapper in gs inktrap; do
      trapped="$work/$name-$trapper$width.tif"
      table="$work/$name-$trapper$width.txt"
      summary=$("$cli" proof "$page" --trapped "$trapped" --shift "$shift_length" \
        -o "$work/$name-$trapper$width.png" --report "$work/$name-$trapper$width.json" 2>&1 >"$table")
      tables+=("$table")
      labels+=("$([ $trapper = gs ] && echo Ghostscript || echo inktrap) W=$width")
      changed+=("$(sed -n 's/.*trapped (\([0-9]*\) pixels changed).*/\1/p' <<<"$summary")")
    done
  done

  echo
  head -n 1 "${tables[0]}" | sed 's/: page 1, per megapixel/, per megapixel/'
  header=$(printf '%-24s %-7s %9s' plates shift untrapped)
  for label in "${labels[@]}"; do header+=$(printf ' %15s' "$label"); done
  echo "$header"
  # Rows are in the same order in every table: the untrapped columns come from the first.
  paste -d '\t' "${tables[@]}" | awk -F '\t' -v n=${#tables[@]} '
    NR > 2 {
      split($1, first, " +")
      plates = $1
      for (k = 0; k < 7; ++k) sub(/^[^ ]+ +/, "", plates)
      line = sprintf("%-24s %-7s %9.2f", plates, first[1], first[2])
      for (i = 1; i <= n; ++i) { split($i, f, " +"); line = line sprintf(" %15.2f", f[5]) }
      print line
      sets[plates] = 1; order[++count] = plates
      sum[plates, 0] += first[2]
      for (i = 1; i <= n; ++i) { split($i, f, " +"); sum[plates, i] += f[5] }
      shifts[plates]++
    }
    END {
      print ""
      print "mean of the eight shifts per plate set"
      for (k = 1; k <= count; ++k) {
        p = order[k]
        if (done[p]++) continue
        line = sprintf("%-24s %-7s %9.2f", p, "", sum[p, 0] / shifts[p])
        for (i = 1; i <= n; ++i) line = line sprintf(" %15.2f", sum[p, i] / shifts[p])
        print line
      }
    }'
  line=$(printf '%-24s %-7s %9s' "pixels changed" "" "")
  for count in "${changed[@]}"; do line+=$(printf ' %15s' "$count"); done
  echo "$line"
done
