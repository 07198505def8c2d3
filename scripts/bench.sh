#!/usr/bin/env bash
# Builds and runs every benchmark in one run, then prints the table that sets each figure
# beside what it is compared with and its goal (kept in docs/PERFORMANCE.md).
#   bash scripts/bench.sh                      five repetitions, the best of each in the table
#   bash scripts/bench.sh --benchmark_filter=Read --benchmark_repetitions=1
# Google Benchmark's options pass through. Needs the packages scripts/setup.sh installs.
# KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70_bench

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "temporary folder: $(df --output=fstype "${TMPDIR:-/tmp}" | tail -1) (files on disk); /dev/shm: $(df --output=fstype /dev/shm | tail -1) (files in memory)"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# The window runs offscreen; Qt wants a private runtime folder.
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
"$build/bench/kx70_bench" --benchmark_repetitions=5 "$@"
