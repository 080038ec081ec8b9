#!/usr/bin/env bash
# The bash completion offers the options, the choices of an option, and after
# --tuning the names that the program being completed lists.
set -uo pipefail
talm=$1
completion=$2
# shellcheck source=/dev/null
source "$completion"

# complete WORD...: COMPREPLY for the last word, as bash calls the function.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _talm "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
fail=0
expect() {  # expect WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || { printf '%s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"; fail=1; }
}
offered() { printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|'; }

complete_line "$talm" --tu
expect "options after --tu" "--tuner|--tuning|--tuning-file" "$(offered)"
complete_line "$talm" --headless ""
expect "every option" "$("$talm" --help | grep -oE '^  (-h, )?--[a-z0-9-]+' | grep -oE -- '-[a-z0-9-]+' | sort | paste -sd'|')" "$(offered)"
complete_line "$talm" --midi-api ""
expect "--midi-api" "alsa|jack" "$(offered)"
complete_line "$talm" --tonic "F"
expect "--tonic F" "F|F#" "$(offered)"

# --tuning: the names a typed start selects, escaped as the shell reads them
# (they hold spaces, # and parentheses), or as they are after an opening
# quote; the whole list after nothing typed, and after --tuning=.
names=$("$talm" --list-tunings)
[ "$(wc -l <<<"$names")" -gt 100 ] || { echo "talm --list-tunings printed too little"; exit 1; }
escape() { while read -r name; do printf '%q\n' "$name"; done; }
complete_line "$talm" --tuning ""
expect "--tuning lists every tuning" "$(escape <<<"$names" | sort | paste -sd'|')" "$(offered)"
meantone=$(grep '^Meantone (' <<<"$names" | sort)
[ "$(wc -l <<<"$meantone")" -gt 1 ] || { echo "too few tunings start with \"Meantone (\""; exit 1; }
for typed in "Meantone\ \(" "Meantone (" "Meantone\ ("; do
  complete_line "$talm" --tuning "$typed"
  expect "--tuning $typed" "$(escape <<<"$meantone" | sort | paste -sd'|')" "$(offered)"
done
for typed in "\"Meantone (" "'Meantone ("; do
  complete_line "$talm" --tuning "$typed"
  expect "--tuning $typed" "$(paste -sd'|' <<<"$meantone")" "$(offered)"
done
complete_line "$talm" --tuning = "Meantone ("
expect "--tuning=" "$(escape <<<"$meantone" | sort | paste -sd'|')" "$(offered)"
exit $fail
