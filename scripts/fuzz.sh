#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, ASan and UBSan) and runs
# one of them, or all one after the other, for the given number of seconds
# each:
#   scripts/fuzz.sh scala_file 600
#   scripts/fuzz.sh all 60
# The corpus grows in BUILD/corpus/NAME between runs, seeded from
# fuzz/seeds/NAME, fuzz/regressions/NAME and, for the harnesses that read
# .scl files, the Scala archive beside the repository (TALM_SCALA_ARCHIVE).
# An input that fails lands in BUILD/findings/NAME/: copy it into
# fuzz/regressions/NAME once the fault is mended, so the test suite replays it.
# Environment: TALM_FUZZ_BUILD_DIR (default build-fuzz), TALM_FUZZ_CMAKE_ARGS
# (extra configure arguments, e.g. a compiler launcher), TALM_FUZZ_NICE
# (default 15), TALM_FUZZ_ARGS (extra libFuzzer arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ $# -ne 2 ]]; then
  echo "usage: scripts/fuzz.sh HARNESS|all SECONDS" >&2
  exit 2
fi
which=$1
seconds=$2
build=${TALM_FUZZ_BUILD_DIR:-build-fuzz}
niceness=${TALM_FUZZ_NICE:-15}
scala_archive=${TALM_SCALA_ARCHIVE:-$root/../shared/data/scala-archive/scl}

harnesses=$(sed -n 's/^talm_add_fuzzer(\([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
if [[ $which == all ]]; then
  selected=$harnesses
elif grep -qx "$which" <<<"$harnesses"; then
  selected=$which
else
  echo "unknown harness '$which'; known: all" $harnesses >&2
  exit 2
fi

# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALM_FUZZ=ON -DTALM_BUILD_TESTS=OFF -DTALM_BUILD_BENCHMARKS=OFF -DTALM_BUILD_UI=OFF \
  ${TALM_FUZZ_CMAKE_ARGS:-} >/dev/null
targets=()
for name in $selected; do targets+=("talm_fuzz_$name"); done
nice -n 5 cmake --build "$build" --target "${targets[@]}"

status=0
for name in $selected; do
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  mkdir -p "$corpus" "$findings" "fuzz/regressions/$name"
  extra=()
  [[ -d fuzz/seeds/$name ]] && extra+=("fuzz/seeds/$name")
  extra+=("fuzz/regressions/$name")
  [[ ($name == scala_file || $name == tuning_file) && -d $scala_archive ]] && extra+=("$scala_archive")
  echo "== $name for ${seconds}s"
  TIMEFORMAT="== $name: %U s user, %S s system, %R s wall"
  # Warnings the harnesses provoke on purpose would flood the output: the
  # program's own output is closed, libFuzzer's reports are not.
  # shellcheck disable=SC2086
  time nice -n "$niceness" "$build/fuzz/talm_fuzz_$name" -max_total_time="$seconds" \
    -timeout=20 -rss_limit_mb=2048 -max_len=16384 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$findings/" ${TALM_FUZZ_ARGS:-} "$corpus" "${extra[@]}" || status=1
done
exit $status
