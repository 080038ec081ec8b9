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

# --tuning: the whole list, and the names a typed start selects, also after
# an opening quote, a backslash before a space, or --tuning=.
names=$("$talm" --list-tunings)
[ "$(wc -l <<<"$names")" -gt 100 ] || { echo "talm --list-tunings printed too little"; exit 1; }
complete_line "$talm" --tuning ""
expect "--tuning lists every tuning" "$(sort <<<"$names" | paste -sd'|')" "$(offered)"
werck=$(grep '^Werckmeister III' <<<"$names" | sort | paste -sd'|')
[ -n "$werck" ] || { echo "no Werckmeister III among the tunings"; exit 1; }
for typed in "Werckmeister III" "\"Werckmeister III" "'Werckmeister I" "Werckmeister\\ III"; do
  complete_line "$talm" --tuning "$typed"
  expect "--tuning $typed" "$werck" "$(offered | grep -o 'Werckmeister III[^|]*' | paste -sd'|')"
  [ ${#COMPREPLY[@]} -gt 0 ] || { echo "--tuning $typed: nothing offered"; fail=1; }
done
complete_line "$talm" --tuning = "Werckmeister III"
expect "--tuning=" "$werck" "$(offered)"
exit $fail
