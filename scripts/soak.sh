#!/usr/bin/env bash
# The soak run: random MIDI at 2,000 messages per second through a private
# JACK server into `talm --headless`, with port changes, a synth client
# killed and restarted and mode switches, for MINUTES minutes (default 30).
# It ends by checking that no note sounds, that all fifteen member channels
# are free and that Talm's memory stayed flat (sampled each minute).
# Not part of the test suite.
#   scripts/soak.sh 5
# Environment: TALM_BUILD_DIR (default build), TALM_SOAK_RATE (messages per
# second, default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
build=${TALM_BUILD_DIR:-build}
[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja
nice -n 5 cmake --build "$build" --target talm talm_soak
folder=$(mktemp -d "${TMPDIR:-/tmp}/talm-soak.XXXXXX")
status=0
"$build/tests/app/talm_soak" --talm "$build/src/app/talm" --folder "$folder" \
  --minutes "$minutes" --rate "${TALM_SOAK_RATE:-2000}" || status=$?
if [[ $status -eq 0 ]]; then
  rm -rf "$folder"
else
  echo "soak failed; Talm's output and the JACK log are in $folder" >&2
fi
exit $status
