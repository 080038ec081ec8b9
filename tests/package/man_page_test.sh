#!/usr/bin/env bash
# The manual page shows every option that `talm --help` prints, and man reads
# it without a warning.
set -euo pipefail
talm=$1
page=$2
command -v man >/dev/null || { echo "man is not installed; scripts/setup.sh installs it"; exit 1; }

help=$("$talm" --help)
# The option column: "  --tuning NAME", "  -h, --help".
options=$(sed -nE 's/^  (-[a-z], )?(--[a-z0-9-]+).*/\1\2/p' <<<"$help" | tr ', ' '\n\n' | sed '/^$/d')
count=$(wc -l <<<"$options")
[ "$count" -ge 10 ] || { echo "only $count options read from talm --help:"; echo "$help"; exit 1; }

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || { echo "man warns about $page:"; echo "$warnings"; exit 1; }
shown=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)

fail=0
while read -r option; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$shown" ||
    { echo "talm --help prints $option, the manual page does not show it"; fail=1; }
done <<<"$options"
exit $fail
