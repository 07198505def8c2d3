#!/usr/bin/env bash
# kx70d at scale, side by side: kx70d (logging on, metrics served), the bare libcurl multi
# program (bench/bare_multi.cpp) and the Python exporter a user would write
# (bench/python_exporter.py) each read the same nginx units every 2 s, alone, one after the
# other; then the tables of the figures and their goals. Debian's python3 runs the exporter,
# with the packages scripts/setup.sh installs.
#   bash scripts/kx70d-bench.sh             every row, 30 s a program, 3 rounds (about 20 minutes)
#   bash scripts/kx70d-bench.sh 20 2        20 s a program, 2 rounds
#   KX70_BENCH_UNITS="1000" bash scripts/kx70d-bench.sh
#   KX70_BENCH_ROWS="floor spread scale"    which parts run (default: all three)
# Parts:
#   floor   kx70d against the bare program at each count of KX70_BENCH_UNITS (default
#           "10 100 1000"), round after round so both see the same machine; the Python
#           exporter once per count
#   spread  kx70d and the bare program with their units' first reads spread over the
#           interval, at the largest count, against the same all at once (from "floor")
#   scale   5,000 units (KX70_BENCH_SCALE) on one kx70d, and the bare program on them
# CPU time is what is compared, never wall time: other work on the machine (builds) shows
# in every figure, so each program runs once per round and the table keeps each program's
# round with the least CPU per read; every round's figure is printed too.
# KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
seconds=${1:-30}
rounds=${2:-3}
counts=${KX70_BENCH_UNITS:-"10 100 1000"}
scale=${KX70_BENCH_SCALE:-5000}
parts=${KX70_BENCH_ROWS:-"floor spread scale"}
interval=2
# Every program starts its grid at its start: the window opens and closes mid-interval, so it
# holds whole ticks and the descriptors are counted between bursts.
warmup=5
scrapes=20
has_part() { [[ " $parts " == *" $1 "* ]]; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70d kx70_bare_multi >/dev/null

# A socket per read under way: 5,000 units need more than a shell's 1,024 descriptors. kx70d
# raises its own limit; the bare program and the exporter get it from here.
ulimit -n "$(ulimit -Hn)"

largest=$(tr ' ' '\n' <<<"$counts" | sort -n | tail -1)
served=$largest
has_part scale && (( scale > served )) && served=$scale

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine shows in the figures)"
echo "each program alone for ${seconds} s after ${warmup} s of warm-up, units every ${interval} s, ${rounds} rounds"
echo

work=$(mktemp -d)
program=
finish() {
  [ -z "$program" ] || { kill -TERM "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true; }
  nginx_units_stop
  rm -rf "$work"
}
trap finish EXIT
# shellcheck source=scripts/nginx-units.sh
source scripts/nginx-units.sh
nginx_units_start "$work" "$served"

# CPU time in nanoseconds, summed over the process's threads: /proc/PID/stat counts in
# clock ticks of 10 ms, too coarse for 300 reads of 10 units.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
free_port() {
  local port
  while :; do
    port=$(( 10000 + RANDOM % 10000 ))
    ss -Htln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

# kx70d's own counts from a scrape: reads (every outcome but skipped_*), missed ticks
# (skipped_*) and the read-duration buckets summed over the units, as "le count" lines.
metrics_counts() {
  awk '
    /^kx70_reads_total/ { if ($1 ~ /outcome="skipped_/) missed += $2; else reads += $2 }
    /^kx70_read_duration_seconds_bucket/ { match($1, /le="[^"]*"/); le = substr($1, RSTART + 4, RLENGTH - 5); bucket[le] += $2 }
    END { printf "reads %d\nmissed %d\n", reads, missed; for (le in bucket) printf "bucket %s %d\n", le, bucket[le] }' "$1"
}

# Quantile q of the reads between two scrapes, interpolated within a bucket as Prometheus'
# histogram_quantile does.
histogram_quantile() {
  awk 'FNR == NR && $1 == "bucket" { before[$2] = $3; next }
       $1 == "bucket" { print $2, $3 - before[$2] }' "$2" "$3" | sort -g | awk -v q="$1" '
    { bound[NR] = $1; cumulative[NR] = $2 }
    END {
      total = cumulative[NR]
      if (total <= 0) { print 0; exit }
      rank = q * total; below = 0; lower = 0
      for (i = 1; i < NR; i++) {
        if (cumulative[i] >= rank) { print lower + (bound[i] - lower) * (rank - below) / (cumulative[i] - below); exit }
        below = cumulative[i]; lower = bound[i]
      }
      print bound[NR - 1]  # in the +Inf bucket: the largest finite bound, as Prometheus gives
    }'
}

# Best and median time_total of scrapes of URL, in ms, and the page's series.
scrape_times() {
  curl -s "$1" | grep -c '^kx70_sensor_value{' >"$work/series" || true
  for (( s = 0; s < scrapes; s++ )); do curl -s -o /dev/null -w '%{time_total}\n' "$1"; done |
    sort -g | awk '{ t[NR] = $1 * 1000 } END { printf "%.2f %.2f\n", t[1], t[int((NR + 1) / 2)] }'
}

# Figures are kept as "NAME COUNT ROUND KEY VALUE" lines; NAME is the program and how it
# reads (kx70d, bare, python, kx70d-spread, bare-spread).
results="$work/results"
: >"$results"
keep() { echo "$1 $2 $3 $4 $5" >>"$results"; }

# Runs the program in the background (stdout into $work/out), measures its window and stops
# it. Its counts come by the callbacks mark_KIND / stop_KIND / end_KIND, KIND being NAME
# without its "-spread".
measure() {
  local name=$1 count=$2 round=$3 kind=${1%-spread} before after best median
  shift 3
  "$@" >"$work/out" 2>"$work/err" &
  program=$!
  "ready_$kind"
  sleep "$warmup"
  kill -0 "$program" || { echo "$name ended early:" >&2; cat "$work/err" >&2; exit 1; }
  before=$(cpu_ns "$program")
  "mark_$kind"
  sleep "$seconds"
  after=$(cpu_ns "$program")
  "stop_$kind"
  keep "$name" "$count" "$round" rss "$(status_kib "$program" VmRSS)"
  keep "$name" "$count" "$round" hwm "$(status_kib "$program" VmHWM)"
  keep "$name" "$count" "$round" fds "$(ls "/proc/$program/fd" | wc -l)"
  keep "$name" "$count" "$round" cpu "$(awk -v t="$((after - before))" 'BEGIN { print t / 1e9 }')"
  if [ "$round" = 1 ] && { [ "$count" = "$largest" ] || [ "$count" = "$scale" ]; } && declare -F "scrape_$kind" >/dev/null; then
    read -r best median < <("scrape_$kind")
    keep "$name" "$count" "$round" scrape_best "$best"
    keep "$name" "$count" "$round" scrape_median "$median"
    keep "$name" "$count" "$round" series "$(cat "$work/series")"
  fi
  kill -TERM "$program"
  wait "$program" || { echo "$name ended badly:" >&2; cat "$work/err" >&2; exit 1; }
  program=
  "end_$kind" "$name" "$count" "$round"
}

# Until the program answers on its metrics port (its signal handlers are in place by then),
# within a bound: on a busy machine Python takes seconds to start.
metrics_ready() {
  local tries
  for (( tries = 0; tries < 600; tries++ )); do
    curl -s -o /dev/null "http://127.0.0.1:$metrics_port/metrics" && return 0
    kill -0 "$program" 2>/dev/null || return 0  # ended: measure() tells
    sleep 0.1
  done
}
ready_kx70d() { metrics_ready; }
ready_python() { metrics_ready; }
ready_bare() { :; }  # its signals are blocked before anything else

# The bare multi program and the Python exporter print "mark reads R failed F missed M" on
# SIGUSR1, then "end ..." and "latency median S p99 S samples N" when they end.
mark_by_signal() { kill -USR1 "$program"; }
end_by_output() {
  awk -v name="$1" -v count="$2" -v round="$3" '
    $1 == "mark" { reads = -$3; missed = -$7 }
    $1 == "end" { reads += $3; missed += $7 }
    $1 == "latency" { median = $3; p99 = $5 }
    END { printf "%s %s %s reads %d\n%s %s %s missed %d\n%s %s %s median %s\n%s %s %s p99 %s\n",
                 name, count, round, reads, name, count, round, missed, name, count, round, median, name, count, round, p99 }' \
    "$work/out" >>"$results"
}
mark_bare() { mark_by_signal; }
stop_bare() { :; }
end_bare() { end_by_output "$@"; }
mark_python() { mark_by_signal; }
stop_python() { :; }
end_python() { end_by_output "$@"; }
scrape_python() { scrape_times "http://127.0.0.1:$metrics_port/metrics"; }
mark_kx70d() { curl -s "http://127.0.0.1:$metrics_port/metrics" >"$work/before.prom"; }
stop_kx70d() { curl -s "http://127.0.0.1:$metrics_port/metrics" >"$work/after.prom"; }
scrape_kx70d() { scrape_times "http://127.0.0.1:$metrics_port/metrics"; }
end_kx70d() {
  local name=$1 count=$2 round=$3
  metrics_counts "$work/before.prom" >"$work/before.counts"
  metrics_counts "$work/after.prom" >"$work/after.counts"
  keep "$name" "$count" "$round" reads $(( $(awk '$1 == "reads" { print $2 }' "$work/after.counts") - $(awk '$1 == "reads" { print $2 }' "$work/before.counts") ))
  keep "$name" "$count" "$round" missed $(( $(awk '$1 == "missed" { print $2 }' "$work/after.counts") - $(awk '$1 == "missed" { print $2 }' "$work/before.counts") ))
  keep "$name" "$count" "$round" median "$(histogram_quantile 0.5 "$work/before.counts" "$work/after.counts")"
  keep "$name" "$count" "$round" p99 "$(histogram_quantile 0.99 "$work/before.counts" "$work/after.counts")"
  keep "$name" "$count" "$round" loglines "$(find "$work/logs" -name '*.txt' -exec cat {} + 2>/dev/null | wc -l)"
}

addresses=()
for (( u = 0; u < served; u++ )); do addresses+=("$(nginx_units_address "$u")"); done
# kx70d's units as a configuration file: 5,000 --unit flags would do, but a file is how a
# fleet is given.
write_config() {
  { echo "[Collector]"
    for (( u = 0; u < $1; u++ )); do printf '[Unit u%d]\nAddress=%s\n' "$u" "${addresses[$u]}"; done; } >"$work/units.conf"
}
run_kx70d() {  # NAME COUNT ROUND [kx70d flags]
  local name=$1 count=$2 round=$3
  shift 3
  metrics_port=$(free_port)
  rm -rf "$work/logs"
  measure "$name" "$count" "$round" "$build/app/kx70d" --config "$work/units.conf" --interval "$interval" \
    --log-folder "$work/logs" --listen "127.0.0.1:$metrics_port" "$@"
}
run_bare() {  # NAME COUNT ROUND [flags]
  local name=$1 count=$2 round=$3
  shift 3
  measure "$name" "$count" "$round" "$build/bench/kx70_bare_multi" --interval "$interval" "$@" "${addresses[@]:0:$count}"
}

if has_part floor; then
  for count in $counts; do
    write_config "$count"
    for (( round = 1; round <= rounds; round++ )); do
      echo "$count units, round $round: kx70d, bare libcurl multi" >&2
      run_kx70d kx70d "$count" "$round" --spread no
      run_bare bare "$count" "$round"
    done
    echo "$count units: Python exporter" >&2
    metrics_port=$(free_port)
    measure python "$count" 1 /usr/bin/python3 bench/python_exporter.py --interval "$interval" --listen "$metrics_port" \
      "${addresses[@]:0:$count}"
  done
fi
if has_part spread; then
  write_config "$largest"
  for (( round = 1; round <= rounds; round++ )); do
    echo "$largest units spread, round $round: kx70d, bare libcurl multi" >&2
    run_kx70d kx70d-spread "$largest" "$round" --spread yes
    run_bare bare-spread "$largest" "$round" --spread
  done
fi
if has_part scale; then
  write_config "$scale"
  for (( round = 1; round <= rounds; round++ )); do
    echo "$scale units, round $round: kx70d, bare libcurl multi" >&2
    run_kx70d kx70d "$scale" "$round"
    run_bare bare "$scale" "$round"
  done
fi
echo >&2

# A figure of one run; without a round, that of the round with the least CPU per read.
per_1000() {
  awk -v n="$1" -v c="$2" -v r="$3" '$1 == n && $2 == c && $3 == r && $4 == "cpu" { cpu = $5 }
    $1 == n && $2 == c && $3 == r && $4 == "reads" { reads = $5 }
    END { if (reads > 0) printf "%.4f", 1000 * cpu / reads; else print "nan" }' "$results"
}
best_round() {
  local best="" bestcpu="" r v
  for r in $(awk -v n="$1" -v c="$2" '$1 == n && $2 == c { print $3 }' "$results" | sort -un); do
    v=$(per_1000 "$1" "$2" "$r")
    if [ -z "$best" ] || awk -v a="$v" -v b="$bestcpu" 'BEGIN { exit !(a < b) }'; then best=$r; bestcpu=$v; fi
  done
  echo "${best:-1}"
}
get() { awk -v n="$1" -v c="$2" -v r="${4:-$(best_round "$1" "$2")}" -v k="$3" '$1 == n && $2 == c && $3 == r && $4 == k { print $5 }' "$results"; }
cpu() { per_1000 "$1" "$2" "$(best_round "$1" "$2")"; }
present() { grep -q "^$1 $2 " "$results"; }
rounds_of() {  # every round's CPU s / 1,000 reads
  local r list=""
  for r in $(awk -v n="$1" -v c="$2" '$1 == n && $2 == c { print $3 }' "$results" | sort -un); do
    list+="${list:+, }$(per_1000 "$1" "$2" "$r")"
  done
  echo "$list"
}

echo "Figures per program and unit count (CPU over the ${seconds} s window from /proc/PID/task/*/schedstat,"
echo "the round with the least CPU per read; kx70d's latencies interpolated from its histogram as"
echo "Prometheus' histogram_quantile does, the others' exact from every read):"
echo
echo "| program | units | reads | CPU s / 1,000 reads | every round | missed ticks | latency median | latency p99 | VmRSS | VmHWM | descriptors |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for count in $(printf '%s\n' $counts $scale | sort -un); do
  for name in kx70d bare python kx70d-spread bare-spread; do
    present "$name" "$count" || continue
    awk -v name="$name" -v count="$count" -v reads="$(get "$name" "$count" reads)" -v cpu1000="$(cpu "$name" "$count")" \
      -v every="$(rounds_of "$name" "$count")" -v missed="$(get "$name" "$count" missed)" \
      -v median="$(get "$name" "$count" median)" -v p99="$(get "$name" "$count" p99)" \
      -v rss="$(get "$name" "$count" rss)" -v hwm="$(get "$name" "$count" hwm)" -v fds="$(get "$name" "$count" fds)" \
      'BEGIN { printf "| %s | %d | %d | %s | %s | %d | %.2f ms | %.2f ms | %.1f MiB | %.1f MiB | %d |\n", name, count, reads, cpu1000, every, missed, median * 1000, p99 * 1000, rss / 1024, hwm / 1024, fds }'
  done
done
echo
if present kx70d "$largest" && [ -n "$(get kx70d "$largest" loglines)" ]; then
  echo "kx70d log lines at $largest units (whole run of its best round, warm-up included): $(get kx70d "$largest" loglines)"
  echo
fi

row() {  # figure, value, comparison, its value, ratio, goal, met
  printf "| %s | %s | %s | %s | %s | %s | %s |\n" "$@"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "—" }'; }
holds() { awk "BEGIN { exit !($1) }" && echo yes || echo no; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

echo "Goals:"
echo
echo "| figure | kx70d | comparison | its figure | ratio | goal | met? |"
echo "|---|---|---|---|---|---|---|"
if has_part floor; then
  big=$largest
  small=$(tr ' ' '\n' <<<"$counts" | sort -n | head -1)
  missed=$(get kx70d "$big" missed)
  row "missed ticks, $big units every ${interval} s" "$missed" "bare multi / Python" "$(get bare "$big" missed) / $(get python "$big" missed)" "—" "0" "$(holds "$missed == 0")"
  for count in $counts; do
    k=$(cpu kx70d "$count"); b=$(cpu bare "$count")
    row "CPU s per 1,000 reads, $count units" "$k" "bare libcurl multi" "$b" "$(ratio "$k" "$b")" "≤ 1.25×" "$(holds "$k <= 1.25 * $b")"
  done
  k_big=$(cpu kx70d "$big"); k_small=$(cpu kx70d "$small")
  row "CPU per read, $big units against $small" "$k_big" "$small units" "$k_small" "$(ratio "$k_big" "$k_small")" "≤ 1.25×" "$(holds "$k_big <= 1.25 * $k_small")"
  rss=$(get kx70d "$big" rss)
  row "resident memory (VmRSS), $big units" "$(mib "$rss")" "bare multi / Python" \
    "$(mib "$(get bare "$big" rss)") / $(mib "$(get python "$big" rss)")" "—" "≤ 64 MiB" "$(holds "$rss <= 65536")"
  sbest=$(get kx70d "$big" scrape_best 1); smedian=$(get kx70d "$big" scrape_median 1)
  row "one /metrics scrape, $big units × 7 sensors (best / median of $scrapes, end to end)" "$sbest / $smedian ms" "Python exporter's scrape" \
    "$(get python "$big" scrape_best 1) / $(get python "$big" scrape_median 1) ms" "$(ratio "$sbest" "$(get python "$big" scrape_best 1)")" "≤ 20 ms" "$(holds "$smedian <= 20")"
  p_big=$(cpu python "$big")
  row "CPU s per 1,000 reads, $big units" "$k_big" "Python exporter" "$p_big" "$(ratio "$p_big" "$k_big") less" "≥ 10× less" "$(holds "$p_big >= 10 * $k_big")"
  row "open descriptors, $big units" "$(get kx70d "$big" fds)" "bare multi / Python" "$(get bare "$big" fds) / $(get python "$big" fds)" "—" "—" "—"
fi
if has_part spread && present kx70d "$largest"; then
  ks=$(cpu kx70d-spread "$largest"); kb=$(cpu kx70d "$largest")
  row "spread: CPU s per 1,000 reads, $largest units" "$ks" "all at once" "$kb" "$(ratio "$ks" "$kb")" "—" "—"
  row "spread: CPU s per 1,000 reads, $largest units" "$ks" "bare multi, spread" "$(cpu bare-spread "$largest")" "$(ratio "$ks" "$(cpu bare-spread "$largest")")" "≤ 1.25×" "$(holds "$ks <= 1.25 * $(cpu bare-spread "$largest")")"
  for q in median p99; do
    vs=$(get kx70d-spread "$largest" "$q"); vb=$(get kx70d "$largest" "$q")
    row "spread: read latency $q, $largest units" "$(awk -v v="$vs" 'BEGIN { printf "%.2f ms", v * 1000 }')" "all at once" \
      "$(awk -v v="$vb" 'BEGIN { printf "%.2f ms", v * 1000 }')" "$(ratio "$vs" "$vb")" "—" "—"
  done
  row "spread: resident memory (VmHWM), $largest units" "$(mib "$(get kx70d-spread "$largest" hwm)")" "all at once" "$(mib "$(get kx70d "$largest" hwm)")" "—" "—" "—"
  missed=$(get kx70d-spread "$largest" missed)
  row "spread: missed ticks, $largest units" "$missed" "all at once" "$(get kx70d "$largest" missed)" "—" "0" "$(holds "$missed == 0")"
fi
if has_part scale; then
  missed=$(get kx70d "$scale" missed)
  row "missed ticks, $scale units every ${interval} s, one kx70d" "$missed" "bare multi" "$(get bare "$scale" missed)" "—" "0" "$(holds "$missed == 0")"
  k=$(cpu kx70d "$scale"); b=$(cpu bare "$scale")
  row "CPU s per 1,000 reads, $scale units" "$k" "bare libcurl multi" "$b" "$(ratio "$k" "$b")" "—" "—"
  row "resident memory, $scale units (VmRSS / VmHWM)" "$(mib "$(get kx70d "$scale" rss)") / $(mib "$(get kx70d "$scale" hwm)")" "bare multi" \
    "$(mib "$(get bare "$scale" rss)") / $(mib "$(get bare "$scale" hwm)")" "—" "—" "—"
  row "one /metrics scrape, $(get kx70d "$scale" series 1) sensor series (best / median of $scrapes, end to end)" \
    "$(get kx70d "$scale" scrape_best 1) / $(get kx70d "$scale" scrape_median 1) ms" "—" "—" "—" "—" "—"
  row "open descriptors, $scale units" "$(get kx70d "$scale" fds)" "bare multi" "$(get bare "$scale" fds)" "—" "—" "—"
  # Room for more ways of reading the same units (shards, /probe): each a NAME in "results".
fi
