#!/usr/bin/env bash
# Resource checks of the window, offscreen: the CPU a read takes while it waits on a unit
# that accepts and never answers, then a soak of logged reads against kx70-unit, ticked as
# fast as they go. Results are kept in docs/PERFORMANCE.md.
#   bash scripts/soak.sh            100000 reads
#   bash scripts/soak.sh 1000       a quick estimate
# Needs the packages scripts/setup.sh installs. KX70_BUILD_DIR names another build folder
# (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
reads=${1:-100000}
sensors=7
address=127.0.0.71

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70_resources kx70-unit

export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
unit_pid=
finish() {
  if [ -n "$unit_pid" ]; then
    kill "$unit_pid" 2>/dev/null || true
    wait "$unit_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
[ -n "${XDG_RUNTIME_DIR:-}" ] || { export XDG_RUNTIME_DIR=$work/runtime; mkdir -m 700 "$XDG_RUNTIME_DIR"; }

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo

status=0
"$build/bench/kx70_resources" wait-cpu || status=1
echo

# The simulated unit on a free port: one that is taken makes it end at once.
for (( try = 0; try < 20; try++ )); do
  port=$(( 20000 + RANDOM % 40000 ))
  "$build/tools/kx70-unit" --address "$address" --port "$port" --sensors "$sensors" >"$work/unit.log" 2>&1 &
  unit_pid=$!
  until grep -q serving "$work/unit.log" || ! kill -0 "$unit_pid" 2>/dev/null; do sleep 0.1; done
  kill -0 "$unit_pid" 2>/dev/null && break
  wait "$unit_pid" 2>/dev/null || true
  unit_pid=
done
if [ -z "$unit_pid" ]; then
  echo "kx70-unit did not start:" >&2
  cat "$work/unit.log" >&2
  exit 1
fi
echo "soak: $reads reads of $sensors sensors from kx70-unit at $address:$port, logging on"
"$build/bench/kx70_resources" soak "$address:$port" "$reads" "$sensors" || status=1
exit $status
