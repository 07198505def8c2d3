#!/usr/bin/env bash
# kx70d at scale, side by side: kx70d (logging on, metrics served), the bare libcurl multi
# program (bench/bare_multi.cpp) and the Python exporter a user would write
# (bench/python_exporter.py) each read the same nginx units every 2 s, alone, one after the
# other; at the largest count kx70d once more with its MQTT output on, publishing to a local
# mosquitto (Home Assistant discovery included), whose own CPU is measured beside it. Then one
# table of the figures and their goals. At the largest count kx70d's scrape is timed plain,
# gzipped and (in a run of its own with a web configuration file and a certificate made here)
# over TLS gzipped. Debian's python3 runs the exporter, with the packages scripts/setup.sh
# installs.
#   bash scripts/kx70d-bench.sh           10, 100 and 1000 units, 60 s each program (about 10 minutes)
#   bash scripts/kx70d-bench.sh 20        20 s each
#   KX70_BENCH_UNITS="1000" bash scripts/kx70d-bench.sh 30
#   KX70_BENCH_SPREAD=1 ...               every program spreads its units' first reads over the interval
# KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
seconds=${1:-60}
counts=${KX70_BENCH_UNITS:-"10 100 1000"}
spread=${KX70_BENCH_SPREAD:-0}
interval=2
# Every program starts its grid at its start: the window opens and closes mid-interval, so it
# holds whole ticks and the descriptors are counted between bursts.
warmup=5
scrapes=20

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70d kx70_bare_multi >/dev/null

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine shows in the figures)"
echo "each program alone for ${seconds} s after ${warmup} s of warm-up, units every ${interval} s$( ((spread)) && echo ", first reads spread over the interval")"
echo

work=$(mktemp -d)
program=
broker=
finish() {
  [ -z "$program" ] || { kill -TERM "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true; }
  [ -z "$broker" ] || { kill -TERM "$broker" 2>/dev/null || true; wait "$broker" 2>/dev/null || true; }
  nginx_units_stop
  rm -rf "$work"
}
trap finish EXIT
# shellcheck source=scripts/nginx-units.sh
source scripts/nginx-units.sh
largest=$(tr ' ' '\n' <<<"$counts" | sort -n | tail -1)
nginx_units_start "$work" "$largest"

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

# Best and median time_total of scrapes of URL, in ms, and the bytes of the answer's body.
# Further arguments go to curl (a header asking for gzip, a CA file).
scrape_times() {
  local url=$1
  shift
  for (( s = 0; s < scrapes; s++ )); do curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$@" "$url"; done |
    sort -g | awk '{ t[NR] = $1 * 1000; bytes = $2 } END { printf "%.2f %.2f %d\n", t[1], t[int((NR + 1) / 2)], bytes }'
}

# Keeps the scrape figures of NAME at COUNT under KEY (scrape, scrape_gzip, ...).
keep_scrape() {
  local name=$1 count=$2 key=$3 best median bytes
  shift 3
  read -r best median bytes < <(scrape_times "$@")
  keep "$name" "$count" "${key}_best" "$best"
  keep "$name" "$count" "${key}_median" "$median"
  keep "$name" "$count" "${key}_bytes" "$bytes"
}

# Figures of one run are kept as "NAME COUNT KEY VALUE" lines.
results="$work/results"
: >"$results"
keep() { echo "$1 $2 $3 $4" >>"$results"; }

# Runs the program in the background (stdout into $work/out), measures its window and stops it.
# The program's counts come by the callbacks mark_counts / end_counts.
measure() {
  local name=$1 count=$2 before after
  shift 2
  "$@" >"$work/out" 2>"$work/err" &
  program=$!
  sleep "$warmup"
  kill -0 "$program" || { echo "$name ended early:" >&2; cat "$work/err" >&2; exit 1; }
  before=$(cpu_ns "$program")
  "mark_$name"
  sleep "$seconds"
  after=$(cpu_ns "$program")
  "stop_$name"
  keep "$name" "$count" rss "$(status_kib "$program" VmRSS)"
  keep "$name" "$count" hwm "$(status_kib "$program" VmHWM)"
  keep "$name" "$count" fds "$(ls "/proc/$program/fd" | wc -l)"
  keep "$name" "$count" cpu "$(awk -v t="$((after - before))" 'BEGIN { print t / 1e9 }')"
  if [ "$count" = "$largest" ] && declare -F "scrape_$name" >/dev/null; then
    "scrape_$name" "$count"
  fi
  kill -TERM "$program"
  wait "$program" || { echo "$name ended badly:" >&2; cat "$work/err" >&2; exit 1; }
  program=
  "end_$name" "$count"
}

# The bare multi program and the Python exporter print "mark reads R failed F missed M" on
# SIGUSR1, then "end ..." and "latency median S p99 S samples N" when they end.
mark_by_signal() { kill -USR1 "$program"; }
end_by_output() {
  local name=$1 count=$2
  awk -v name="$name" -v count="$count" '
    $1 == "mark" { reads = -$3; missed = -$7 }
    $1 == "end" { reads += $3; missed += $7 }
    $1 == "latency" { median = $3; p99 = $5 }
    END { printf "%s %s reads %d\n%s %s missed %d\n%s %s median %s\n%s %s p99 %s\n", name, count, reads, name, count, missed, name, count, median, name, count, p99 }' "$work/out" >>"$results"
}
mark_bare() { mark_by_signal; }
stop_bare() { :; }
end_bare() { end_by_output bare "$1"; }
mark_python() { mark_by_signal; }
stop_python() { :; }
end_python() { end_by_output python "$1"; }
scrape_python() { keep_scrape python "$1" scrape "http://127.0.0.1:$metrics_port/metrics"; }
mark_kx70d() { curl -s "http://127.0.0.1:$metrics_port/metrics" >"$work/before.prom"; }
stop_kx70d() { curl -s "http://127.0.0.1:$metrics_port/metrics" >"$work/after.prom"; }
scrape_kx70d() {
  keep_scrape kx70d "$1" scrape "http://127.0.0.1:$metrics_port/metrics"
  keep_scrape kx70d "$1" scrape_gzip "http://127.0.0.1:$metrics_port/metrics" -H 'Accept-Encoding: gzip'
}
# kx70d's counts between the two scrapes, kept under name (kx70d, or mqtt for the run with MQTT).
end_scraped() {
  local name=$1 count=$2
  metrics_counts "$work/before.prom" >"$work/before.counts"
  metrics_counts "$work/after.prom" >"$work/after.counts"
  keep "$name" "$count" reads $(( $(awk '$1 == "reads" { print $2 }' "$work/after.counts") - $(awk '$1 == "reads" { print $2 }' "$work/before.counts") ))
  keep "$name" "$count" missed $(( $(awk '$1 == "missed" { print $2 }' "$work/after.counts") - $(awk '$1 == "missed" { print $2 }' "$work/before.counts") ))
  keep "$name" "$count" median "$(histogram_quantile 0.5 "$work/before.counts" "$work/after.counts")"
  keep "$name" "$count" p99 "$(histogram_quantile 0.99 "$work/before.counts" "$work/after.counts")"
  keep "$name" "$count" loglines "$(cat "$work"/logs/*/*.txt 2>/dev/null | wc -l)"
}
end_kx70d() { end_scraped kx70d "$1"; }

# The MQTT run: the broker's CPU and the messages it took over the same window, from its
# $SYS topics (published every second, as its configuration asks).
broker_received() {
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t '$SYS/broker/publish/messages/received' -C 1 -W 5
}
mark_mqtt() {
  mark_kx70d
  broker_cpu_before=$(cpu_ns "$broker")
  broker_received_before=$(broker_received)
}
stop_mqtt() {
  broker_received_after=$(broker_received)
  broker_cpu_after=$(cpu_ns "$broker")
  stop_kx70d
}
end_mqtt() {
  end_scraped mqtt "$1"
  keep mqtt "$1" broker_cpu "$(awk -v t="$((broker_cpu_after - broker_cpu_before))" 'BEGIN { print t / 1e9 }')"
  keep mqtt "$1" messages $(( broker_received_after - broker_received_before ))
  grep -q "MQTT: connected to" "$work/err" || { echo "kx70d never connected to the broker:" >&2; cat "$work/err" >&2; exit 1; }
}
start_broker() {
  broker_port=$(free_port)
  {
    echo "listener $broker_port 127.0.0.1"
    echo "allow_anonymous true"
    echo "persistence false"
    echo "sys_interval 1"
    echo "log_dest none"
    # As root it would drop to the mosquitto user, who cannot open the bench's folder.
    [ "$(id -u)" -ne 0 ] || echo "user root"
  } >"$work/mosquitto.conf"
  /usr/sbin/mosquitto -c "$work/mosquitto.conf" &
  broker=$!
  until ss -Htln "sport = :$broker_port" | grep -q .; do
    kill -0 "$broker" || { echo "mosquitto did not start" >&2; exit 1; }
    sleep 0.1
  done
  printf '[MQTT]\nBroker=mqtt://127.0.0.1:%s\n' "$broker_port" >"$work/mqtt.conf"
}

spread_flag=()
((spread)) && spread_flag=(--spread)
for count in $counts; do
  addresses=()
  for (( u = 0; u < count; u++ )); do addresses+=("$(nginx_units_address "$u")"); done
  units=()
  for (( u = 0; u < count; u++ )); do units+=(--unit "u$u=${addresses[$u]}"); done
  echo "$count units: kx70d" >&2
  metrics_port=$(free_port)
  rm -rf "$work/logs"
  # shellcheck disable=SC2086
  measure kx70d "$count" "$build/app/kx70d" "${units[@]}" --interval "$interval" --log-folder "$work/logs" \
    --listen "127.0.0.1:$metrics_port" ${KX70D_EXTRA_FLAGS:-}
  if [ "$count" = "$largest" ]; then
    echo "$count units: kx70d with MQTT" >&2
    start_broker
    metrics_port=$(free_port)
    rm -rf "$work/logs"
    # shellcheck disable=SC2086
    measure mqtt "$count" "$build/app/kx70d" --config "$work/mqtt.conf" "${units[@]}" --interval "$interval" \
      --log-folder "$work/logs" --listen "127.0.0.1:$metrics_port" ${KX70D_EXTRA_FLAGS:-}
    kill -TERM "$broker"
    wait "$broker" || true
    broker=
  fi
  echo "$count units: bare libcurl multi" >&2
  measure bare "$count" "$build/bench/kx70_bare_multi" --interval "$interval" "${spread_flag[@]}" "${addresses[@]}"
  echo "$count units: Python exporter" >&2
  metrics_port=$(free_port)
  measure python "$count" /usr/bin/python3 bench/python_exporter.py --interval "$interval" --listen "$metrics_port" \
    "${spread_flag[@]}" "${addresses[@]}"
done

# kx70d over TLS at the largest count, for its scrape alone: a certificate for 127.0.0.1 made
# here, a web configuration file naming it, the scrape gzipped as Prometheus asks.
echo "$largest units: kx70d over TLS, scrapes" >&2
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -days 2 \
  -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
printf 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n' >"$work/web.yml"
metrics_port=$(free_port)
units=()
for (( u = 0; u < largest; u++ )); do units+=(--unit "u$u=$(nginx_units_address "$u")"); done
"$build/app/kx70d" "${units[@]}" --interval "$interval" --listen "127.0.0.1:$metrics_port" \
  --web.config.file "$work/web.yml" >"$work/out" 2>"$work/err" &
program=$!
sleep "$warmup"
kill -0 "$program" || { echo "kx70d over TLS ended early:" >&2; cat "$work/err" >&2; exit 1; }
keep_scrape kx70d_tls "$largest" scrape_gzip "https://127.0.0.1:$metrics_port/metrics" --cacert "$work/server.crt" \
  -H 'Accept-Encoding: gzip'
kill -TERM "$program"
wait "$program" || { echo "kx70d over TLS ended badly:" >&2; cat "$work/err" >&2; exit 1; }
program=
echo >&2

get() { awk -v n="$1" -v c="$2" -v k="$3" '$1 == n && $2 == c && $3 == k { print $4 }' "$results"; }
per_1000() { awk -v cpu="$(get "$1" "$2" cpu)" -v reads="$(get "$1" "$2" reads)" 'BEGIN { if (reads > 0) printf "%.4f", 1000 * cpu / reads; else print "nan" }'; }

echo "Figures per program and unit count (CPU over the ${seconds} s window from /proc/PID/task/*/schedstat;"
echo "kx70d's latencies interpolated from its histogram as Prometheus' histogram_quantile does,"
echo "the others' exact from every read):"
echo
echo "| program | units | reads | CPU s / 1,000 reads | missed ticks | latency median | latency p99 | VmRSS | VmHWM | descriptors |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for count in $counts; do
  for name in kx70d mqtt bare python; do
    [ -n "$(get "$name" "$count" reads)" ] || continue
    awk -v name="$name" -v count="$count" -v reads="$(get "$name" "$count" reads)" -v cpu1000="$(per_1000 "$name" "$count")" \
      -v missed="$(get "$name" "$count" missed)" -v median="$(get "$name" "$count" median)" -v p99="$(get "$name" "$count" p99)" \
      -v rss="$(get "$name" "$count" rss)" -v hwm="$(get "$name" "$count" hwm)" -v fds="$(get "$name" "$count" fds)" \
      'BEGIN { printf "| %s | %d | %d | %s | %d | %.2f ms | %.2f ms | %.1f MiB | %.1f MiB | %d |\n", name, count, reads, cpu1000, missed, median * 1000, p99 * 1000, rss / 1024, hwm / 1024, fds }'
  done
done
echo
if [ -n "$(get kx70d "$largest" loglines)" ]; then
  echo "kx70d log lines at $largest units (whole run, warm-up included): $(get kx70d "$largest" loglines)"
  echo
fi

big=$largest
small=$(tr ' ' '\n' <<<"$counts" | sort -n | head -1)
row() {  # figure, value, comparison, its value, ratio, goal, met
  printf "| %s | %s | %s | %s | %s | %s | %s |\n" "$@"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "—" }'; }
holds() { awk "BEGIN { exit !($1) }" && echo yes || echo no; }

k_big=$(per_1000 kx70d "$big")
b_big=$(per_1000 bare "$big")
k_small=$(per_1000 kx70d "$small")
p_big=$(per_1000 python "$big")
echo "Goals:"
echo
echo "| figure | kx70d | comparison | its figure | ratio | goal | met? |"
echo "|---|---|---|---|---|---|---|"
missed=$(get kx70d "$big" missed)
row "missed ticks, $big units every ${interval} s" "$missed" "bare multi / Python" "$(get bare "$big" missed) / $(get python "$big" missed)" "—" "0" "$(holds "$missed == 0")"
for count in $counts; do
  k=$(per_1000 kx70d "$count"); b=$(per_1000 bare "$count")
  row "CPU s per 1,000 reads, $count units" "$k" "bare libcurl multi" "$b" "$(ratio "$k" "$b")" "≤ 1.50×" "$(holds "$k <= 1.5 * $b")"
done
row "CPU per read, $big units against $small" "$k_big" "$small units" "$k_small" "$(ratio "$k_big" "$k_small")" "≤ 1.25×" "$(holds "$k_big <= 1.25 * $k_small")"
m_big=$(per_1000 mqtt "$big")
mqtt_cost=$(awk -v m="$m_big" -v k="$k_big" 'BEGIN { printf "%.4f", m - k }')
broker_1000=$(awk -v cpu="$(get mqtt "$big" broker_cpu)" -v reads="$(get mqtt "$big" reads)" 'BEGIN { if (reads > 0) printf "%.4f", 1000 * cpu / reads; else print "nan" }')
row "MQTT output's CPU s per 1,000 reads, $big units (with MQTT $m_big less without)" "$mqtt_cost" "a read without MQTT" "$k_big" "$(ratio "$mqtt_cost" "$k_big")" "≤ 0.33×" "$(holds "$mqtt_cost <= $k_big / 3")"
row "the broker's CPU s per 1,000 reads, $big units ($(get mqtt "$big" messages) messages taken)" "$broker_1000" "a read without MQTT" "$k_big" "$(ratio "$broker_1000" "$k_big")" "—" "—"
row "missed ticks with MQTT, $big units" "$(get mqtt "$big" missed)" "without" "$missed" "—" "0" "$(holds "$(get mqtt "$big" missed) == 0")"
rss=$(get kx70d "$big" rss)
row "resident memory (VmRSS), $big units" "$(awk -v k="$rss" 'BEGIN { printf "%.1f MiB", k / 1024 }')" "bare multi / Python" \
  "$(awk -v b="$(get bare "$big" rss)" -v p="$(get python "$big" rss)" 'BEGIN { printf "%.1f / %.1f MiB", b / 1024, p / 1024 }')" "—" "≤ 64 MiB" "$(holds "$rss <= 65536")"
sbest=$(get kx70d "$big" scrape_best); smedian=$(get kx70d "$big" scrape_median)
row "one /metrics scrape, $big units × 7 sensors (best / median of $scrapes, end to end)" "$sbest / $smedian ms" "Python exporter's scrape" \
  "$(get python "$big" scrape_best) / $(get python "$big" scrape_median) ms" "$(ratio "$sbest" "$(get python "$big" scrape_best)")" "≤ 20 ms" "$(holds "$smedian <= 20")"
gbest=$(get kx70d "$big" scrape_gzip_best); gmedian=$(get kx70d "$big" scrape_gzip_median)
row "the same scrape gzipped ($(get kx70d "$big" scrape_gzip_bytes) bytes against $(get kx70d "$big" scrape_bytes))" \
  "$gbest / $gmedian ms" "plain" "$sbest / $smedian ms" "$(ratio "$gmedian" "$smedian")" "≤ 20 ms" "$(holds "$gmedian <= 20")"
tbest=$(get kx70d_tls "$big" scrape_gzip_best); tmedian=$(get kx70d_tls "$big" scrape_gzip_median)
row "the same scrape over TLS, gzipped (a new connection and handshake each)" "$tbest / $tmedian ms" "gzipped, plain HTTP" \
  "$gbest / $gmedian ms" "$(ratio "$tmedian" "$gmedian")" "≤ 20 ms" "$(holds "$tmedian <= 20")"
row "CPU s per 1,000 reads, $big units" "$k_big" "Python exporter" "$p_big" "$(ratio "$p_big" "$k_big") less" "≥ 10× less" "$(holds "$p_big >= 10 * $k_big")"
row "open descriptors, $big units" "$(get kx70d "$big" fds)" "bare multi / Python" "$(get bare "$big" fds) / $(get python "$big" fds)" "—" "—" "—"
