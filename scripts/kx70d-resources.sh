#!/usr/bin/env bash
# kx70d's cost while it runs: CPU and resident memory while it reads units every 2 s with
# logging on, against kx70-unit instances on 127.0.0.x.
#   bash scripts/kx70d-resources.sh            10 units for 60 s, then 1000 for 60 s
#   bash scripts/kx70d-resources.sh 10 20      10 units for 20 s only
# The 1000 units are names spread over the same ten kx70-units. KX70_BUILD_DIR names
# another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
counts=${1:-"10 1000"}
seconds=${2:-60}
instances=10

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70d kx70-unit >/dev/null

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# Ten simulated units on one free port of ten loopback addresses.
for (( try = 0; try < 20; try++ )); do
  port=$(( 20000 + RANDOM % 40000 ))
  started=()
  for (( i = 1; i <= instances; i++ )); do
    "$build/tools/kx70-unit" --address "127.0.0.$((80 + i))" --port "$port" --sensors 4 >"$work/unit$i.log" 2>&1 &
    started+=("$!")
  done
  ok=1
  for (( i = 1; i <= instances; i++ )); do
    pid=${started[$((i - 1))]}
    until grep -q serving "$work/unit$i.log" || ! kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    kill -0 "$pid" 2>/dev/null || ok=0
  done
  if (( ok )); then pids+=("${started[@]}"); break; fi
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
done
(( ${#pids[@]} == instances )) || { echo "kx70-unit did not start" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine shows in the figures)"
for count in $counts; do
  args=()
  for (( u = 0; u < count; u++ )); do args+=(--unit "u$u=127.0.0.$((81 + u % instances)):$port"); done
  rm -rf "$work/logs"
  "$build/app/kx70d" "${args[@]}" --interval 2 --log-folder "$work/logs" --listen "127.0.0.1:$((port + 1))" 2>"$work/kx70d.err" &
  kx70d=$!
  pids+=("$kx70d")
  sleep 4  # let the first reads and the log files settle before measuring
  before=$(cpu_ticks "$kx70d")
  sleep "$seconds"
  after=$(cpu_ticks "$kx70d")
  rss=$(status_kib "$kx70d" VmRSS)
  hwm=$(status_kib "$kx70d" VmHWM)
  kill -TERM "$kx70d"
  wait "$kx70d" || { echo "kx70d ended badly:" >&2; cat "$work/kx70d.err" >&2; exit 1; }
  lines=$(cat "$work"/logs/*/*.txt | wc -l)
  awk -v n="$count" -v s="$seconds" -v t="$((after - before))" -v hz="$ticks" -v rss="$rss" -v hwm="$hwm" -v l="$lines" \
    'BEGIN { printf "%5d units every 2 s: CPU %.2f %% of one core over %d s, resident %.1f MiB (peak %.1f MiB), %d log lines\n", n, 100 * t / hz / s, s, rss / 1024, hwm / 1024, l }'
done
