#!/usr/bin/env bash
# man_include.sh TOOL TEXT.h2m OUT.h2m SUBCOMMAND...: help2man's include file for the tool's man page:
# TEXT.h2m, then a SUBCOMMANDS section with each subcommand's --help in roff, since help2man itself
# reads only the top-level --help.
set -euo pipefail
tool=$1
text=$2
out=$3
shift 3
{
  cat "$text"
  echo "[SUBCOMMANDS]"
  for subcommand in "$@"; do
    echo ".SS \"inktrap $subcommand\""
    "$tool" "$subcommand" --help | awk '
      function roff(text) {
        gsub(/\\/, "\\e", text)
        gsub(/-/, "\\-", text)
        if (text ~ /^[.'\'']/) text = "\\&" text
        return text
      }
      # "-o,--output TEXT": the flag in bold, its value in roman.
      function term(text,   space) {
        space = index(text, " ")
        if (space == 0) return "\\fB" roff(text) "\\fR"
        return "\\fB" roff(substr(text, 1, space - 1)) "\\fR" roff(substr(text, space))
      }
      # The footer is the top-level one, which the page already has.
      /^Exit codes:$/ { footer = 1 }
      footer { next }
      NR == 1 { print roff($0); next }
      /^Usage: / { print ".PP"; print "\\fB" roff(substr($0, 8)) "\\fR"; next }
      /^[A-Z][A-Za-z ]*:$/ { print ".PP"; print roff($0); next }
      # An option and its help, which CLI11 sets apart by two or more spaces or puts on the next line.
      /^  [^ ]/ {
        line = substr($0, 3)
        print ".TP"
        if (match(line, /   */)) {
          print term(substr(line, 1, RSTART - 1))
          print roff(substr(line, RSTART + RLENGTH))
        } else {
          print term(line)
        }
        next
      }
      /^   +[^ ]/ { sub(/^ +/, ""); print roff($0); next }
      /^$/ { next }
      { print ".PP"; print roff($0) }
    '
  done
} >"$out"
