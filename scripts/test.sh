#!/usr/bin/env bash
# Builds Talm and runs the whole test suite, then runs it once more under a
# locale whose decimal mark is a comma. Installs what is missing first.
# Extra arguments go to CMake, e.g. -DTALM_SANITIZE_ADDRESS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${TALM_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
echo "== again under LC_ALL=nb_NO.UTF-8"
LC_ALL=nb_NO.UTF-8 ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
