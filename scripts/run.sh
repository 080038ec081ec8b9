#!/usr/bin/env bash
# Builds Talm and starts it with its window. Arguments go to talm, e.g.
# --headless to play without a window, or --in "Keys".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${TALM_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target talm
exec "$build/src/app/talm" "$@"
