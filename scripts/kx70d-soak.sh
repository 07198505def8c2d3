#!/usr/bin/env bash
# kx70d over a long run: 1,000 nginx units read every 2 s with logging on, until 1,000,000
# reads or one hour, whichever comes first; resident memory and descriptors sampled every
# minute. Then a table: memory growth after the first minute, descriptors, every good read
# logged in whole lines, and a journal with nothing but start and stop lines.
#   bash scripts/kx70d-soak.sh                    1,000,000 reads or 3600 s (about 33 minutes)
#   bash scripts/kx70d-soak.sh 20000 300          a quick soak: 20,000 reads or 300 s
#   KX70_SOAK_UNITS=100 KX70_SOAK_SAMPLE=10 bash scripts/kx70d-soak.sh 5000 120
# KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
goal_reads=${1:-1000000}
goal_seconds=${2:-3600}
count=${KX70_SOAK_UNITS:-1000}
sample=${KX70_SOAK_SAMPLE:-60}
interval=2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70d >/dev/null

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$count units every $interval s until $goal_reads reads or $goal_seconds s, sampled every $sample s"

work=$(mktemp -d)
kx70d=
finish() {
  [ -z "$kx70d" ] || { kill -TERM "$kx70d" 2>/dev/null || true; wait "$kx70d" 2>/dev/null || true; }
  nginx_units_stop
  rm -rf "$work"
}
trap finish EXIT
# shellcheck source=scripts/nginx-units.sh
source scripts/nginx-units.sh
nginx_units_start "$work" "$count"

port=$(( 10000 + RANDOM % 10000 ))
units=()
for (( u = 0; u < count; u++ )); do units+=(--unit "u$u=$(nginx_units_address "$u")"); done
"$build/app/kx70d" "${units[@]}" --interval "$interval" --log-folder "$work/logs" --listen "127.0.0.1:$port" \
  2>"$work/journal" &
kx70d=$!
metrics() { curl -s --max-time 5 "http://127.0.0.1:$port/metrics"; }
# Reads that ended (every outcome but skipped_*), ok reads, missed ticks (skipped_*).
counts() {
  metrics | awk '/^kx70_reads_total/ {
      if ($1 ~ /outcome="skipped_/) missed += $2; else reads += $2
      if ($1 ~ /outcome="ok"/) ok += $2 }
    END { printf "%d %d %d\n", reads, ok, missed }'
}
until metrics >/dev/null; do
  kill -0 "$kx70d" 2>/dev/null || { echo "kx70d did not start:" >&2; cat "$work/journal" >&2; exit 1; }
  sleep 0.1
done
started=$SECONDS
# Samples fall a second after a tick, between bursts of reads, so the descriptors counted are
# kx70d's own and not the sockets of reads under way.
sleep 1

printf "\n| minute | reads | missed ticks | VmRSS KiB | descriptors |\n|---|---|---|---|---|\n"
samples="$work/samples"
: >"$samples"
while :; do
  elapsed=$(( SECONDS - started ))
  read -r reads ok missed < <(counts)
  rss=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$kx70d/status")
  fds=$(ls "/proc/$kx70d/fd" | wc -l)
  echo "$elapsed $reads $missed $rss $fds" >>"$samples"
  printf "| %.1f | %d | %d | %d | %d |\n" "$(awk -v s="$elapsed" 'BEGIN { print s / 60 }')" "$reads" "$missed" "$rss" "$fds"
  (( reads < goal_reads && elapsed < goal_seconds )) || break
  sleep "$(( sample - (SECONDS - started - 1) % sample ))"
done

# The units go first, so no good read can end after the count; kx70d tells of the reads that
# fail from then on, which the units caused.
journal_before_stop=$(wc -l <"$work/journal")
nginx_units_stop
sleep 1.5  # reads under way end at once when nginx closes; the snapshot follows within 0.1 s
read -r reads ok missed < <(counts)
kill -TERM "$kx70d"
wait "$kx70d" || { echo "kx70d ended badly" >&2; cat "$work/journal" >&2; exit 1; }
kx70d=

lines=$(cat "$work"/logs/*/*.txt | wc -l)
# Log lines end in CR LF.
whole=$(cat "$work"/logs/*/*.txt | tr -d '\r' | grep -cE '^[0-9]{14}(;-?[0-9]+\.[0-9]+( %)?){7}$' || true)
others=$(head -n "$journal_before_stop" "$work/journal" | grep -cvE '^<[0-9]>kx70d: (reading |stopping on SIG)' || true)
first_minute_rss=$(awk '$1 >= 60 { print $4; exit }' "$samples")
last_rss=$(awk 'END { print $4 }' "$samples")
fds_min=$(awk 'NR > 1 && (m == "" || $5 < m) { m = $5 } END { print m }' "$samples")
fds_max=$(awk 'NR > 1 && $5 > m { m = $5 } END { print m }' "$samples")
met() { awk "BEGIN { exit !($1) }" && echo yes || echo no; }

printf "\n| measure | figure | goal | met? |\n|---|---|---|---|\n"
printf "| reads (ok) in %d s | %d (%d) | %d reads or %d s | — |\n" "$(( SECONDS - started ))" "$reads" "$ok" "$goal_reads" "$goal_seconds"
printf "| missed ticks | %d | 0 | %s |\n" "$missed" "$(met "$missed == 0")"
if [ -n "$first_minute_rss" ]; then
  printf "| VmRSS growth after the first minute | %d KiB (%d → %d) | < 2048 KiB | %s |\n" \
    "$(( last_rss - first_minute_rss ))" "$first_minute_rss" "$last_rss" "$(met "$last_rss - $first_minute_rss < 2048")"
fi
printf "| descriptors, samples after the first | %d to %d | flat | %s |\n" "$fds_min" "$fds_max" "$(met "$fds_max == $fds_min")"
printf "| log lines / ok reads | %d / %d | equal | %s |\n" "$lines" "$ok" "$(met "$lines == $ok")"
printf "| whole log lines (time stamp and 7 values) | %d of %d | all | %s |\n" "$whole" "$lines" "$(met "$whole == $lines")"
printf "| journal lines other than start and stop, while the units served | %d | 0 | %s |\n" "$others" "$(met "$others == 0")"
if (( others > 0 )); then
  echo
  echo "The journal's other lines (first 20):"
  head -n "$journal_before_stop" "$work/journal" | grep -vE '^<[0-9]>kx70d: (reading |stopping on SIG)' | head -20
fi
