#!/usr/bin/env bash
# Prints the folder dependency graph read from the includes and fails on any
# include that runs against the layer order.
set -euo pipefail
cd "$(dirname "$0")/.."
exec cmake -DSOURCE_DIR="$PWD" -DPRINT=ON -P cmake/check_layers.cmake
