#!/usr/bin/env bash
# kx70d at scale, side by side: kx70d (logging on, metrics served), the bare libcurl multi
# program (bench/bare_multi.cpp) and the Python exporter a user would write
# (bench/python_exporter.py) each read the same nginx units every 2 s, alone, one after the
# other; then one table of the figures and one of the goals. nginx, Debian's python3 with the
# exporter's packages, mosquitto, Prometheus and openssl come from scripts/setup.sh.
#   bash scripts/kx70d-bench.sh             every part, 30 s a program, 3 rounds (about 25 minutes)
#   bash scripts/kx70d-bench.sh 20 2        20 s a program, 2 rounds
#   KX70_BENCH_UNITS="1000" bash scripts/kx70d-bench.sh
#   KX70_BENCH_ROWS="floor scrape"          which parts run (default: all six below, in that order)
#   KX70_BENCH_UNITS="10 50" KX70_BENCH_SCALE=200 KX70_BENCH_PROBES=100 bash scripts/kx70d-bench.sh 5 1
#                                           a check of the script itself (about 3 minutes)
# Parts:
#   floor   kx70d against the bare program at each count of KX70_BENCH_UNITS (default
#           "10 100 1000"), round after round so both see the same machine; the Python
#           exporter once per count
#   spread  kx70d and the bare program with their units' first reads spread over the
#           interval, at the largest count, against the same all at once (from "floor")
#   mqtt    kx70d at the largest count with its MQTT output on, publishing to a mosquitto
#           started here (Home Assistant discovery included), the broker's CPU measured
#           beside it; against kx70d without (from "floor", else run in the same rounds)
#   scrape  kx70d's /metrics at the largest count, scraped plain and gzipped, then in a run
#           with a web configuration file and a certificate made here, over TLS gzipped
#   scale   5,000 units (KX70_BENCH_SCALE) on one kx70d, the bare program on them, and the
#           same units split over two kx70d (--shard 0/2 and --shard 1/2) running at once
#   probe   a kx70d serving /probe alone and a real Prometheus probing 1,000 units
#           (KX70_BENCH_PROBES) through it every 15 s: CPU per probe against a /metrics read
# CPU time is what is compared, never wall time: other work on the machine (builds) shows
# in every figure, so each program runs once per round and the table keeps each program's
# round with the least CPU per read (two shards: the round least for both together); every
# round's figure is printed too. KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
seconds=${1:-30}
rounds=${2:-3}
counts=${KX70_BENCH_UNITS:-"10 100 1000"}
scale=${KX70_BENCH_SCALE:-5000}
probes=${KX70_BENCH_PROBES:-1000}
all_parts="floor spread mqtt scrape scale probe"
parts=${KX70_BENCH_ROWS:-$all_parts}
interval=2
probe_interval=15
# Every program starts its grid at its start: the window opens and closes mid-interval, so it
# holds whole ticks and the descriptors are counted between bursts.
warmup=5
scrapes=20
for part in $parts; do
  [[ " $all_parts " == *" $part "* ]] || { echo "KX70_BENCH_ROWS: no part \"$part\" (the parts: $all_parts)" >&2; exit 2; }
done
has_part() { [[ " $parts " == *" $1 "* ]]; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70d kx70_bare_multi >/dev/null

# A socket per read under way: 5,000 units need more than a shell's 1,024 descriptors. kx70d
# raises its own limit; the bare program and the exporter get it from here.
ulimit -n "$(ulimit -Hn)"

largest=$(tr ' ' '\n' <<<"$counts" | sort -n | tail -1)
served=$largest
has_part scale && (( scale > served )) && served=$scale
has_part probe && (( probes > served )) && served=$probes

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine shows in the figures)"
echo "parts: $parts"
echo "each program alone for ${seconds} s after ${warmup} s of warm-up, units every ${interval} s, ${rounds} rounds"
echo

work=$(mktemp -d)
# The programs under way by name (kx70d, bare, broker, ...), and the metrics page of those
# that serve one.
declare -A pid_of=() url_of=()
finish() {
  local name
  for name in "${!pid_of[@]}"; do
    kill -TERM "${pid_of[$name]}" 2>/dev/null || true
    wait "${pid_of[$name]}" 2>/dev/null || true
  done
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

# Quantile q (nearest rank) of the numbers on standard input.
exact_quantile() {
  sort -g | awk -v q="$1" '{ v[NR] = $1 }
    END { if (NR == 0) { print 0; exit } i = int(q * NR); if (i < q * NR) i++; if (i < 1) i = 1; print v[i] }'
}

# Figures are kept as "NAME COUNT ROUND KEY VALUE" lines; NAME is the program and how it
# reads (kx70d, bare, python, kx70d-spread, kx70d-mqtt, kx70d-shard0, kx70d-probe, ...).
results="$work/results"
: >"$results"
keep() { echo "$1 $2 $3 $4 $5" >>"$results"; }

# Best and median time_total of scrapes of URL, in ms, and the bytes of the answer's body,
# kept under KEY_best, KEY_median and KEY_bytes. Further arguments go to curl (a header
# asking for gzip, a CA file).
keep_scrape() {  # NAME COUNT ROUND KEY URL [curl arguments]
  local name=$1 count=$2 round=$3 key=$4 url=$5 best median bytes s
  shift 5
  read -r best median bytes < <(
    for (( s = 0; s < scrapes; s++ )); do curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$@" "$url"; done |
      sort -g | awk '{ t[NR] = $1 * 1000; bytes = $2 } END { printf "%.2f %.2f %d\n", t[1], t[int((NR + 1) / 2)], bytes }')
  keep "$name" "$count" "$round" "${key}_best" "$best"
  keep "$name" "$count" "$round" "${key}_median" "$median"
  keep "$name" "$count" "$round" "${key}_bytes" "$bytes"
}
keep_series() {  # NAME COUNT ROUND: the sensor series on NAME's page
  keep "$1" "$2" "$3" series "$(curl -s "${url_of[$1]}" | grep -cE '^kx70_(temperature_celsius|relative_humidity_ratio)\{' || true)"
}

# Programs run in the background, their output in $work/NAME.out and $work/NAME.err.
launch() {  # NAME COMMAND...
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid_of[$name]=$!
}
stop_program() {  # NAME: asks it to end and tells if it ended badly
  local name=$1
  kill -TERM "${pid_of[$name]}"
  wait "${pid_of[$name]}" || { echo "$name ended badly:" >&2; cat "$work/$name.err" >&2; exit 1; }
  unset "pid_of[$name]"
}
alive() { kill -0 "${pid_of[$1]}" 2>/dev/null || { echo "$1 ended early:" >&2; cat "$work/$1.err" >&2; exit 1; }; }
# Polls COMMAND until it succeeds, while NAME runs, within a bound: on a busy machine Python
# takes seconds to start.
wait_for() {  # NAME WHAT COMMAND...
  local name=$1 what=$2 tries
  shift 2
  for (( tries = 0; tries < 600; tries++ )); do
    "$@" && return 0
    alive "$name"
    sleep 0.1
  done
  echo "$name: no $what within 60 s:" >&2
  cat "$work/$name.err" >&2
  exit 1
}
answers() { curl -skf -o /dev/null "$1"; }
listening() { ss -Htln "sport = :$1" | grep -q .; }
# Until each program serves its page (its signal handlers are in place by then), then the
# warm-up.
settle() {  # NAME...
  local name
  for name; do
    [ -z "${url_of[$name]:-}" ] || wait_for "$name" "page on ${url_of[$name]}" answers "${url_of[$name]}"
  done
  sleep "$warmup"
  for name; do alive "$name"; done
}

# How a program's counts are taken, by the callbacks mark_KIND (the window opens), stop_KIND
# (it closes), end_KIND (the program has ended) and scrape_KIND, if any (before it ends).
kind_of() {
  case $1 in
    kx70d-mqtt) echo mqtt ;;
    kx70d-probe) echo probe ;;
    kx70d*) echo kx70d ;;
    bare*) echo bare ;;
    *) echo "$1" ;;
  esac
}

# Measures the programs, launched together, over one window, and stops them.
measure() {  # COUNT ROUND NAME...
  local count=$1 round=$2 name kind pid
  shift 2
  local -A before=() after=()
  settle "$@"
  for name; do
    before[$name]=$(cpu_ns "${pid_of[$name]}")
    "mark_$(kind_of "$name")" "$name"
  done
  sleep "$seconds"
  for name; do
    after[$name]=$(cpu_ns "${pid_of[$name]}")
    "stop_$(kind_of "$name")" "$name"
  done
  for name; do
    pid=${pid_of[$name]} kind=$(kind_of "$name")
    keep "$name" "$count" "$round" rss "$(status_kib "$pid" VmRSS)"
    keep "$name" "$count" "$round" hwm "$(status_kib "$pid" VmHWM)"
    keep "$name" "$count" "$round" fds "$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)"
    keep "$name" "$count" "$round" cpu "$(awk -v t="$(( after[$name] - before[$name] ))" 'BEGIN { print t / 1e9 }')"
    ! declare -F "scrape_$kind" >/dev/null || "scrape_$kind" "$name" "$count" "$round"
  done
  for name; do
    stop_program "$name"
    "end_$(kind_of "$name")" "$name" "$count" "$round"
  done
}

# The bare multi program and the Python exporter print "mark reads R failed F missed M" on
# SIGUSR1, then "end ..." and "latency median S p99 S samples N" when they end.
mark_by_signal() { kill -USR1 "${pid_of[$1]}"; }
end_by_output() {
  awk -v name="$1" -v count="$2" -v round="$3" '
    $1 == "mark" { reads = -$3; missed = -$7 }
    $1 == "end" { reads += $3; missed += $7 }
    $1 == "latency" { median = $3; p99 = $5 }
    END { printf "%s %s %s reads %d\n%s %s %s missed %d\n%s %s %s median %s\n%s %s %s p99 %s\n",
                 name, count, round, reads, name, count, round, missed, name, count, round, median, name, count, round, p99 }' \
    "$work/$1.out" >>"$results"
}
mark_bare() { mark_by_signal "$1"; }
stop_bare() { :; }
end_bare() { end_by_output "$@"; }
mark_python() { mark_by_signal "$1"; }
stop_python() { :; }
end_python() { end_by_output "$@"; }
scrape_python() {  # the Python exporter's scrape, against kx70d's (part "scrape")
  if [ "$2" = "$largest" ] && [ "$3" = 1 ]; then keep_scrape "$@" scrape "${url_of[$1]}"; fi
}

# kx70d: its counts from its own metrics at the window's ends.
mark_kx70d() { curl -s "${url_of[$1]}" >"$work/$1.before.prom"; }
stop_kx70d() { curl -s "${url_of[$1]}" >"$work/$1.after.prom"; }
scrape_kx70d() {  # one kx70d's scrape of the whole fleet at scale
  if [ "$1" = kx70d ] && [ "$2" = "$scale" ] && [ "$3" = 1 ]; then
    keep_scrape "$@" scrape "${url_of[$1]}"
    keep_series "$@"
  fi
}
end_kx70d() {
  local name=$1 count=$2 round=$3
  metrics_counts "$work/$name.before.prom" >"$work/before.counts"
  metrics_counts "$work/$name.after.prom" >"$work/after.counts"
  keep "$name" "$count" "$round" reads $(( $(awk '$1 == "reads" { print $2 }' "$work/after.counts") - $(awk '$1 == "reads" { print $2 }' "$work/before.counts") ))
  keep "$name" "$count" "$round" missed $(( $(awk '$1 == "missed" { print $2 }' "$work/after.counts") - $(awk '$1 == "missed" { print $2 }' "$work/before.counts") ))
  keep "$name" "$count" "$round" median "$(histogram_quantile 0.5 "$work/before.counts" "$work/after.counts")"
  keep "$name" "$count" "$round" p99 "$(histogram_quantile 0.99 "$work/before.counts" "$work/after.counts")"
  keep "$name" "$count" "$round" loglines "$(find "$work/logs/$name" -name '*.txt' -exec cat {} + 2>/dev/null | wc -l)"
}

# kx70d with MQTT: the broker's CPU and the messages it took over the same window, from its
# $SYS topics (published every second, as its configuration asks). Messages of every type:
# mosquitto 2.0 leaves its count of publishes alone at 0; kx70d's pings are a few a minute.
broker_received() {
  # shellcheck disable=SC2016  # the topic's own $
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t '$SYS/broker/messages/received' -C 1 -W 5
}
mark_mqtt() {
  mark_kx70d "$1"
  broker_cpu_before=$(cpu_ns "${pid_of[broker]}")
  broker_received_before=$(broker_received)
}
stop_mqtt() {
  broker_received_after=$(broker_received)
  broker_cpu_after=$(cpu_ns "${pid_of[broker]}")
  stop_kx70d "$1"
}
end_mqtt() {
  end_kx70d "$@"
  keep "$1" "$2" "$3" broker_cpu "$(awk -v t="$(( broker_cpu_after - broker_cpu_before ))" 'BEGIN { print t / 1e9 }')"
  keep "$1" "$2" "$3" messages $(( broker_received_after - broker_received_before ))
  grep -q "MQTT: connected to" "$work/$1.err" || { echo "kx70d never connected to the broker:" >&2; cat "$work/$1.err" >&2; exit 1; }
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
  launch broker /usr/sbin/mosquitto -c "$work/mosquitto.conf"
  wait_for broker "listening socket on port $broker_port" listening "$broker_port"
}

# kx70d serving /probe: the probes are Prometheus' scrapes whose samples fall in the window,
# asked of Prometheus' query API once kx70d has ended (every scrape begun in the window is
# then over). Those answered count as reads; failed ones (Prometheus' up 0, or
# kx70d_probe_success 0) as missed.
mark_probe() { probe_from=$(date +%s.%N); }
stop_probe() { probe_to=$(date +%s.%N); }
window_samples() {  # SERIES: the values of its samples in the window, one a line
  local window_ms
  window_ms=$(awk -v a="$probe_from" -v b="$probe_to" 'BEGIN { printf "%d", (b - a) * 1000 }')
  curl -sf --get "http://127.0.0.1:$prometheus_port/api/v1/query" --data-urlencode "query=$1[${window_ms}ms]" \
    --data-urlencode "time=$probe_to" | jq -r '.data.result[].values[][1]'
}
end_probe() {
  local name=$1 count=$2 round=$3
  window_samples kx70_probe_success >"$work/success"
  window_samples 'up{job="kx70_probe"}' >"$work/up"
  window_samples kx70_probe_duration_seconds >"$work/durations"
  keep "$name" "$count" "$round" reads "$(wc -l <"$work/success")"
  keep "$name" "$count" "$round" missed "$(cat "$work/up" "$work/success" | awk '$1 == 0 { n++ } END { print n + 0 }')"
  keep "$name" "$count" "$round" median "$(exact_quantile 0.5 <"$work/durations")"
  keep "$name" "$count" "$round" p99 "$(exact_quantile 0.99 <"$work/durations")"
}
# Prometheus probing the first COUNT units through kx70d at PORT, as the README's recipe does.
start_prometheus() {  # COUNT PORT
  local u
  prometheus_port=$(free_port)
  {
    printf 'global:\n  scrape_interval: %ss\nscrape_configs:\n  - job_name: kx70_probe\n    metrics_path: /probe\n' "$probe_interval"
    printf '    static_configs:\n      - targets:\n'
    for (( u = 0; u < $1; u++ )); do printf "          - '%s'\n" "${addresses[$u]}"; done
    cat <<YAML
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: 127.0.0.1:$2
YAML
  } >"$work/prometheus.yml"
  launch prometheus prometheus --config.file "$work/prometheus.yml" --storage.tsdb.path "$work/prometheus" \
    --web.listen-address "127.0.0.1:$prometheus_port"
  wait_for prometheus "readiness on port $prometheus_port" answers "http://127.0.0.1:$prometheus_port/-/ready"
}

addresses=()
for (( u = 0; u < served; u++ )); do addresses+=("$(nginx_units_address "$u")"); done
# kx70d's units as a configuration file: 5,000 --unit flags would do, but a file is how a
# fleet is given.
write_config() {
  { echo "[Collector]"
    for (( u = 0; u < $1; u++ )); do printf '[Unit u%d]\nAddress=%s\n' "$u" "${addresses[$u]}"; done; } >"$work/units.conf"
}
launch_kx70d() {  # NAME CONFIG PORT [kx70d flags]; https when given a web configuration file
  local name=$1 config=$2 port=$3 scheme=http
  shift 3
  [[ " $* " != *" --web.config.file "* ]] || scheme=https
  url_of[$name]="$scheme://127.0.0.1:$port/metrics"
  rm -rf "$work/logs/$name"
  mkdir -p "$work/logs/$name"
  launch "$name" "$build/app/kx70d" --config "$config" --interval "$interval" --log-folder "$work/logs/$name" \
    --listen "127.0.0.1:$port" "$@"
}
run_kx70d() {  # NAME COUNT ROUND [kx70d flags]: on the units of units.conf
  local name=$1 count=$2 round=$3
  shift 3
  launch_kx70d "$name" "$work/units.conf" "$(free_port)" "$@"
  measure "$count" "$round" "$name"
}
run_bare() {  # NAME COUNT ROUND [flags]
  local name=$1 count=$2 round=$3
  shift 3
  launch "$name" "$build/bench/kx70_bare_multi" --interval "$interval" "$@" "${addresses[@]:0:$count}"
  measure "$count" "$round" "$name"
}
run_python() {  # COUNT
  local port
  port=$(free_port)
  url_of[python]="http://127.0.0.1:$port/metrics"
  launch python /usr/bin/python3 bench/python_exporter.py --interval "$interval" --listen "$port" "${addresses[@]:0:$1}"
  measure "$1" 1 python
}
run_mqtt() {  # ROUND: kx70d on units.conf publishing to a broker of this round's own
  start_broker
  { cat "$work/units.conf"; printf '[MQTT]\nBroker=mqtt://127.0.0.1:%s\n' "$broker_port"; } >"$work/mqtt.conf"
  launch_kx70d kx70d-mqtt "$work/mqtt.conf" "$(free_port)"
  measure "$largest" "$1" kx70d-mqtt
  stop_program broker
}
run_shards() {  # ROUND: two kx70d, each its half of units.conf, side by side
  launch_kx70d kx70d-shard0 "$work/units.conf" "$(free_port)" --shard 0/2
  launch_kx70d kx70d-shard1 "$work/units.conf" "$(free_port)" --shard 1/2
  measure "$scale" "$1" kx70d-shard0 kx70d-shard1
  keep_sum kx70d-shards "$scale" "$1" kx70d-shard0 kx70d-shard1
}
# Scrapes of one kx70d on units.conf, at COUNT units: no window, its page once it has read.
run_scrapes() {
  local count=$1
  echo "$count units: kx70d's scrape, plain and gzipped" >&2
  launch_kx70d kx70d-scrape "$work/units.conf" "$(free_port)"
  settle kx70d-scrape
  keep_scrape kx70d-scrape "$count" 1 scrape "${url_of[kx70d-scrape]}"
  keep_scrape kx70d-scrape "$count" 1 scrape_gzip "${url_of[kx70d-scrape]}" -H 'Accept-Encoding: gzip'
  keep_series kx70d-scrape "$count" 1
  stop_program kx70d-scrape
  # Over TLS: a certificate for 127.0.0.1 made here, a web configuration file naming it, the
  # scrape gzipped as Prometheus asks, a new connection and handshake each.
  echo "$count units: kx70d's scrape over TLS" >&2
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -days 2 \
    -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
  printf 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n' >"$work/web.yml"
  launch_kx70d kx70d-tls "$work/units.conf" "$(free_port)" --web.config.file "$work/web.yml"
  settle kx70d-tls
  keep_scrape kx70d-tls "$count" 1 scrape_gzip "${url_of[kx70d-tls]}" --cacert "$work/server.crt" -H 'Accept-Encoding: gzip'
  stop_program kx70d-tls
}

# A figure of one run; without a round, that of the round with the least CPU per read.
get() { awk -v n="$1" -v c="$2" -v r="${4:-$(best_round "$1" "$2")}" -v k="$3" '$1 == n && $2 == c && $3 == r && $4 == k { print $5 }' "$results"; }
per_1000() {  # NAME COUNT ROUND: CPU s per 1,000 reads
  awk -v n="$1" -v c="$2" -v r="$3" '$1 == n && $2 == c && $3 == r && $4 == "cpu" { cpu = $5 }
    $1 == n && $2 == c && $3 == r && $4 == "reads" { reads = $5 }
    END { if (reads > 0) printf "%.4f", 1000 * cpu / reads; else print "nan" }' "$results"
}
rounds_of() { awk -v n="$1" -v c="$2" '$1 == n && $2 == c { print $3 }' "$results" | sort -un; }
best_round() {
  local name=$1 best="" bestcpu="" r v
  # Two shards are one way of reading: their round is the one least for both together.
  [[ $name != kx70d-shard[0-9]* ]] || name=kx70d-shards
  for r in $(rounds_of "$name" "$2"); do
    v=$(per_1000 "$name" "$2" "$r")
    if [ -z "$best" ] || awk -v a="$v" -v b="$bestcpu" 'BEGIN { exit !(a < b) }'; then best=$r; bestcpu=$v; fi
  done
  echo "${best:-1}"
}
cpu() { per_1000 "$1" "$2" "$(best_round "$1" "$2")"; }
present() { grep -q "^$1 $2 " "$results"; }
every_round() {  # every round's CPU s / 1,000 reads
  local r list=""
  for r in $(rounds_of "$1" "$2"); do list+="${list:+, }$(per_1000 "$1" "$2" "$r")"; done
  echo "$list"
}
keep_sum() {  # NAME COUNT ROUND PART...: NAME's figures, the sums of its parts'
  local name=$1 count=$2 round=$3 key part
  shift 3
  for key in reads missed cpu rss hwm fds; do
    keep "$name" "$count" "$round" "$key" "$(for part; do get "$part" "$count" "$key" "$round"; done | awk '{ s += $1 } END { print s }')"
  done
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
    run_python "$count"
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
if has_part mqtt; then
  write_config "$largest"
  without=$(present kx70d "$largest" && echo "" || echo "kx70d without MQTT, ")
  for (( round = 1; round <= rounds; round++ )); do
    echo "$largest units, round $round: ${without}kx70d with MQTT" >&2
    [ -z "$without" ] || run_kx70d kx70d "$largest" "$round" --spread no
    run_mqtt "$round"
  done
fi
if has_part scrape; then
  write_config "$largest"
  run_scrapes "$largest"
fi
if has_part scale; then
  write_config "$scale"
  for (( round = 1; round <= rounds; round++ )); do
    echo "$scale units, round $round: kx70d, bare libcurl multi, two kx70d shards side by side" >&2
    run_kx70d kx70d "$scale" "$round"
    run_bare bare "$scale" "$round"
    run_shards "$round"
  done
fi
if has_part probe; then
  printf '[Collector]\nProbeAllow=127.0.0.0/8\n' >"$work/probe.conf"
  # One address for every round's kx70d: Prometheus probes through it throughout.
  probe_port=$(free_port)
  start_prometheus "$probes" "$probe_port"
  for (( round = 1; round <= rounds; round++ )); do
    echo "$probes units probed by Prometheus every ${probe_interval} s through kx70d, round $round" >&2
    launch_kx70d kx70d-probe "$work/probe.conf" "$probe_port"
    measure "$probes" "$round" kx70d-probe
  done
  stop_program prometheus
fi
echo >&2

echo "Figures per program and unit count (CPU over the ${seconds} s window from /proc/PID/task/*/schedstat,"
echo "the round with the least CPU per read; kx70d's latencies interpolated from its histogram as"
echo "Prometheus' histogram_quantile does, the others' exact from every read; kx70d-shards is both"
echo "shards together, summed; kx70d-probe's reads are the probes Prometheus made in the window,"
echo "its missed ones the failed probes, its latencies the probes' kx70_probe_duration_seconds):"
echo
echo "| program | units | reads | CPU s / 1,000 reads | every round | missed ticks | latency median | latency p99 | VmRSS | VmHWM | descriptors |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for count in $(tr ' ' '\n' <<<"$counts $scale $probes" | sort -un); do
  for name in kx70d bare python kx70d-spread bare-spread kx70d-mqtt kx70d-shard0 kx70d-shard1 kx70d-shards kx70d-probe; do
    present "$name" "$count" || continue
    awk -v name="$name" -v count="$count" -v reads="$(get "$name" "$count" reads)" -v cpu1000="$(cpu "$name" "$count")" \
      -v every="$(every_round "$name" "$count")" -v missed="$(get "$name" "$count" missed)" \
      -v median="$(get "$name" "$count" median)" -v p99="$(get "$name" "$count" p99)" \
      -v rss="$(get "$name" "$count" rss)" -v hwm="$(get "$name" "$count" hwm)" -v fds="$(get "$name" "$count" fds)" '
      function ms(v) { return v == "" ? "—" : sprintf("%.2f ms", v * 1000) }
      BEGIN { printf "| %s | %d | %d | %s | %s | %d | %s | %s | %.1f MiB | %.1f MiB | %d |\n",
                     name, count, reads, cpu1000, every, missed, ms(median), ms(p99), rss / 1024, hwm / 1024, fds }'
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
or_dash() { [ -n "$1" ] && echo "$1" || echo "—"; }

echo "Goals:"
echo
echo "| figure | kx70d | comparison | its figure | ratio | goal | met? |"
echo "|---|---|---|---|---|---|---|"
big=$largest
k_big=$(cpu kx70d "$big")
if has_part floor; then
  small=$(tr ' ' '\n' <<<"$counts" | sort -n | head -1)
  missed=$(get kx70d "$big" missed)
  row "missed ticks, $big units every ${interval} s" "$missed" "bare multi / Python" "$(get bare "$big" missed) / $(get python "$big" missed)" "—" "0" "$(holds "$missed == 0")"
  for count in $counts; do
    k=$(cpu kx70d "$count"); b=$(cpu bare "$count")
    row "CPU s per 1,000 reads, $count units" "$k" "bare libcurl multi" "$b" "$(ratio "$k" "$b")" "≤ 1.25×" "$(holds "$k <= 1.25 * $b")"
  done
  k_small=$(cpu kx70d "$small")
  row "CPU per read, $big units against $small" "$k_big" "$small units" "$k_small" "$(ratio "$k_big" "$k_small")" "≤ 1.25×" "$(holds "$k_big <= 1.25 * $k_small")"
  rss=$(get kx70d "$big" rss)
  row "resident memory (VmRSS), $big units" "$(mib "$rss")" "bare multi / Python" \
    "$(mib "$(get bare "$big" rss)") / $(mib "$(get python "$big" rss)")" "—" "≤ 64 MiB" "$(holds "$rss <= 65536")"
  p_big=$(cpu python "$big")
  row "CPU s per 1,000 reads, $big units" "$k_big" "Python exporter" "$p_big" "$(ratio "$p_big" "$k_big") less" "≥ 10× less" "$(holds "$p_big >= 10 * $k_big")"
  row "open descriptors, $big units" "$(get kx70d "$big" fds)" "bare multi / Python" "$(get bare "$big" fds) / $(get python "$big" fds)" "—" "—" "—"
fi
if has_part spread && present kx70d "$big"; then
  ks=$(cpu kx70d-spread "$big"); kb=$(cpu bare-spread "$big")
  row "spread: CPU s per 1,000 reads, $big units" "$ks" "all at once" "$k_big" "$(ratio "$ks" "$k_big")" "—" "—"
  row "spread: CPU s per 1,000 reads, $big units" "$ks" "bare multi, spread" "$kb" "$(ratio "$ks" "$kb")" "≤ 1.25×" "$(holds "$ks <= 1.25 * $kb")"
  for q in median p99; do
    vs=$(get kx70d-spread "$big" "$q"); vb=$(get kx70d "$big" "$q")
    row "spread: read latency $q, $big units" "$(awk -v v="$vs" 'BEGIN { printf "%.2f ms", v * 1000 }')" "all at once" \
      "$(awk -v v="$vb" 'BEGIN { printf "%.2f ms", v * 1000 }')" "$(ratio "$vs" "$vb")" "—" "—"
  done
  row "spread: resident memory (VmHWM), $big units" "$(mib "$(get kx70d-spread "$big" hwm)")" "all at once" "$(mib "$(get kx70d "$big" hwm)")" "—" "—" "—"
  missed=$(get kx70d-spread "$big" missed)
  row "spread: missed ticks, $big units" "$missed" "all at once" "$(get kx70d "$big" missed)" "—" "0" "$(holds "$missed == 0")"
fi
if has_part mqtt; then
  m_big=$(cpu kx70d-mqtt "$big")
  mqtt_cost=$(awk -v m="$m_big" -v k="$k_big" 'BEGIN { printf "%.4f", m - k }')
  broker_1000=$(awk -v cpu="$(get kx70d-mqtt "$big" broker_cpu)" -v reads="$(get kx70d-mqtt "$big" reads)" \
    'BEGIN { if (reads > 0) printf "%.4f", 1000 * cpu / reads; else print "nan" }')
  row "MQTT output's CPU s per 1,000 reads, $big units (with MQTT $m_big less without)" "$mqtt_cost" "a read without MQTT" "$k_big" \
    "$(ratio "$mqtt_cost" "$k_big")" "≤ 0.33×" "$(holds "$mqtt_cost <= $k_big / 3")"
  row "the broker's CPU s per 1,000 reads, $big units ($(get kx70d-mqtt "$big" messages) messages taken)" "$broker_1000" \
    "a read without MQTT" "$k_big" "$(ratio "$broker_1000" "$k_big")" "—" "—"
  missed=$(get kx70d-mqtt "$big" missed)
  row "missed ticks with MQTT, $big units" "$missed" "without" "$(get kx70d "$big" missed)" "—" "0" "$(holds "$missed == 0")"
fi
if has_part scrape; then
  sbest=$(get kx70d-scrape "$big" scrape_best 1); smedian=$(get kx70d-scrape "$big" scrape_median 1)
  pbest=$(get python "$big" scrape_best 1); pmedian=$(get python "$big" scrape_median 1)
  row "one /metrics scrape, $big units, $(get kx70d-scrape "$big" series 1) sensor series (best / median of $scrapes, end to end)" \
    "$sbest / $smedian ms" "Python exporter's scrape" "$(or_dash "${pbest:+$pbest / $pmedian ms}")" "$(ratio "$sbest" "$pbest")" \
    "≤ 20 ms" "$(holds "$smedian <= 20")"
  gbest=$(get kx70d-scrape "$big" scrape_gzip_best 1); gmedian=$(get kx70d-scrape "$big" scrape_gzip_median 1)
  row "the same scrape gzipped ($(get kx70d-scrape "$big" scrape_gzip_bytes 1) bytes against $(get kx70d-scrape "$big" scrape_bytes 1))" \
    "$gbest / $gmedian ms" "plain" "$sbest / $smedian ms" "$(ratio "$gmedian" "$smedian")" "≤ 20 ms" "$(holds "$gmedian <= 20")"
  tbest=$(get kx70d-tls "$big" scrape_gzip_best 1); tmedian=$(get kx70d-tls "$big" scrape_gzip_median 1)
  row "the same scrape over TLS, gzipped (a new connection and handshake each)" "$tbest / $tmedian ms" "gzipped, plain HTTP" \
    "$gbest / $gmedian ms" "$(ratio "$tmedian" "$gmedian")" "≤ 20 ms" "$(holds "$tmedian <= 20")"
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
  r=$(best_round kx70d-shards "$scale")
  s0=$(per_1000 kx70d-shard0 "$scale" "$r"); s1=$(per_1000 kx70d-shard1 "$scale" "$r"); both=$(cpu kx70d-shards "$scale")
  row "two shards side by side, $scale units: CPU s per 1,000 reads (shard 0 / shard 1 / both)" "$s0 / $s1 / $both" "one kx70d" "$k" \
    "$(ratio "$both" "$k")" "—" "—"
  m0=$(get kx70d-shard0 "$scale" missed "$r"); m1=$(get kx70d-shard1 "$scale" missed "$r")
  row "two shards: missed ticks (shard 0 / shard 1)" "$m0 / $m1" "one kx70d" "$missed" "—" "0" "$(holds "$m0 + $m1 == 0")"
  row "two shards: resident memory VmRSS (shard 0 / shard 1 / both)" \
    "$(mib "$(get kx70d-shard0 "$scale" rss "$r")") / $(mib "$(get kx70d-shard1 "$scale" rss "$r")") / $(mib "$(get kx70d-shards "$scale" rss)")" \
    "one kx70d" "$(mib "$(get kx70d "$scale" rss)")" "—" "—" "—"
fi
if has_part probe; then
  # Against a read for /metrics at the same count, else at the largest.
  base=$big
  present kx70d "$probes" && base=$probes
  kp=$(cpu kx70d-probe "$probes"); kr=$(cpu kx70d "$base")
  row "CPU s per 1,000 probes, $probes units probed every ${probe_interval} s by Prometheus (scrape and read)" "$kp" \
    "a read for /metrics, $base units" "$(or_dash "${kr/nan/}")" "$(ratio "$kp" "${kr/nan/0}")" "—" "—"
  failed=$(get kx70d-probe "$probes" missed)
  row "failed probes, $probes units" "$failed" "probes answered" "$(get kx70d-probe "$probes" reads)" "—" "0" "$(holds "$failed == 0")"
fi
