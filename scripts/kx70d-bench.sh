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
#   KX70_BENCH_SAMPLES=DIR                  keeps the raw samples in DIR (a new folder); the
#                                           tables again: /usr/bin/python3 bench/kx70d_bench_figures.py DIR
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
# This script starts and stops the programs and keeps what they and /proc show, one folder
# per run; bench/kx70d_bench_figures.py works out the figures and goals from those samples.
set -euo pipefail
keep_samples=${KX70_BENCH_SAMPLES:+$(realpath -m "$KX70_BENCH_SAMPLES")}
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
if [ -n "$keep_samples" ]; then
  mkdir "$keep_samples" || { echo "KX70_BENCH_SAMPLES: $keep_samples must be a new folder" >&2; exit 2; }
fi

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
samples=${keep_samples:-$work/samples}
# shellcheck source=tests/e2e/harness.sh
source tests/e2e/harness.sh
# shellcheck source=scripts/nginx-units.sh
source scripts/nginx-units.sh
# The programs under way by name (kx70d, bare, broker, ...), the metrics page of those that
# serve one, and the folder of the run each is measured in.
declare -A pid_of=() url_of=() run_of=()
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
nginx_units_start "$work" "$served"
mkdir -p "$samples"

cat >"$samples/settings" <<SETTINGS
seconds $seconds
interval $interval
probe_interval $probe_interval
scrapes $scrapes
counts $counts
scale $scale
probes $probes
parts $parts
SETTINGS

# The folder of NAME's run at COUNT units in ROUND, where its samples go.
begin_run() {  # NAME COUNT ROUND
  run_of[$1]=$samples/$1/$2/$3
  mkdir -p "${run_of[$1]}"
}
schedstat() { cat /proc/"$1"/task/*/schedstat; }
free_port() {
  local port
  while :; do
    port=$(( 10000 + RANDOM % 10000 ))
    ss -Htln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

# Programs run in the background, their output in $work/NAME.out and $work/NAME.log.
launch() {  # NAME COMMAND...
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.log" &
  pid_of[$name]=$!
}
stop_program() {  # NAME: asks it to end and tells if it ended badly
  local name=$1
  kill -TERM "${pid_of[$name]}"
  wait "${pid_of[$name]}" || fail "$name ended badly: $(cat "$work/$name.log")"
  unset "pid_of[$name]"
}
running() { still_running "${pid_of[$1]}" "$1" "$work/$1.log"; }  # NAME
# On a busy machine Python takes seconds to start.
start_limit=60
serves_page() {  # NAME
  running "$1"
  curl -skf -o /dev/null "${url_of[$1]}"
}
# Until each program serves its page (its signal handlers are in place by then), then the
# warm-up.
settle() {  # NAME...
  local name
  for name; do
    [ -z "${url_of[$name]:-}" ] || wait_for "$start_limit" "$name's page on ${url_of[$name]}" serves_page "$name"
  done
  sleep "$warmup"
  for name; do running "$name"; done
}

# How a program's samples are taken, by the callbacks mark_KIND (the window opens), stop_KIND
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

# Measures the programs, launched together in runs begun for them, over one window, and
# stops them.
measure() {  # NAME...
  local name kind pid
  settle "$@"
  for name; do
    schedstat "${pid_of[$name]}" >"${run_of[$name]}/cpu.before"
    "mark_$(kind_of "$name")" "$name"
  done
  sleep "$seconds"
  for name; do
    schedstat "${pid_of[$name]}" >"${run_of[$name]}/cpu.after"
    "stop_$(kind_of "$name")" "$name"
  done
  for name; do
    pid=${pid_of[$name]} kind=$(kind_of "$name")
    cp "/proc/$pid/status" "${run_of[$name]}/status"
    ls "/proc/$pid/fd" >"${run_of[$name]}/fds"
    ! declare -F "scrape_$kind" >/dev/null || "scrape_$kind" "$name"
  done
  for name; do
    stop_program "$name"
    "end_$(kind_of "$name")" "$name"
  done
}

# curl's time_total and size_download of scrapes of URL, one a line, in NAME's run as
# KEY.times. Further arguments go to curl (a header asking for gzip, a CA file).
keep_scrapes() {  # NAME KEY URL [curl arguments]
  local name=$1 key=$2 url=$3 s
  shift 3
  for (( s = 0; s < scrapes; s++ )); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "$@" "$url"
  done >"${run_of[$name]}/$key.times"
}
keep_page() { curl -s "${url_of[$1]}" >"${run_of[$1]}/scraped.prom"; }  # NAME: its sensor series are counted
# Whether NAME's run is at COUNT units in round 1 (the scrapes are taken once).
first_run_at() { [[ ${run_of[$1]} == */$2/1 ]]; }

# The bare multi program and the Python exporter print "mark reads R failed F missed M" on
# SIGUSR1, then "end ..." and "latency median S p99 S samples N" when they end.
mark_by_signal() { kill -USR1 "${pid_of[$1]}"; }
end_by_output() { cp "$work/$1.out" "${run_of[$1]}/output"; }
mark_bare() { mark_by_signal "$1"; }
stop_bare() { :; }
end_bare() { end_by_output "$1"; }
mark_python() { mark_by_signal "$1"; }
stop_python() { :; }
end_python() { end_by_output "$1"; }
scrape_python() {  # the Python exporter's scrape, against kx70d's (part "scrape")
  ! first_run_at "$1" "$largest" || keep_scrapes "$1" scrape "${url_of[$1]}"
}

# kx70d: its metrics page at the window's ends, its log folder in its run.
mark_kx70d() { curl -s "${url_of[$1]}" >"${run_of[$1]}/before.prom"; }
stop_kx70d() { curl -s "${url_of[$1]}" >"${run_of[$1]}/after.prom"; }
scrape_kx70d() {  # one kx70d's scrape of the whole fleet at scale
  if [ "$1" = kx70d ] && first_run_at "$1" "$scale"; then
    keep_scrapes "$1" scrape "${url_of[$1]}"
    keep_page "$1"
  fi
}
end_kx70d() { :; }

# kx70d with MQTT: the broker's CPU and the messages it took over the same window, from its
# $SYS topics (published every second, as its configuration asks). Messages of every type:
# mosquitto 2.0 leaves its count of publishes alone at 0; kx70d's pings are a few a minute.
broker_received() {
  # shellcheck disable=SC2016  # the topic's own $
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t '$SYS/broker/messages/received' -C 1 -W 5
}
mark_mqtt() {
  mark_kx70d "$1"
  schedstat "${pid_of[broker]}" >"${run_of[$1]}/broker.cpu.before"
  broker_received >"${run_of[$1]}/broker.received.before"
}
stop_mqtt() {
  broker_received >"${run_of[$1]}/broker.received.after"
  schedstat "${pid_of[broker]}" >"${run_of[$1]}/broker.cpu.after"
  stop_kx70d "$1"
}
end_mqtt() {
  grep -q "MQTT: connected to" "$work/$1.log" || fail "kx70d never connected to the broker: $(cat "$work/$1.log")"
}
broker_listens() {
  running broker
  ss -Htln "sport = :$broker_port" | grep -q .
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
  wait_for "$start_limit" "the broker's listening socket on port $broker_port" broker_listens
}

# kx70d serving /probe: the probes are Prometheus' scrapes whose samples fall in the window,
# asked of Prometheus' query API once kx70d has ended (every scrape begun in the window is
# then over).
mark_probe() { probe_from_ms=$(date +%s%3N); }
stop_probe() { probe_to_ms=$(date +%s%3N); }
keep_window_samples() {  # NAME SERIES FILE: Prometheus' samples of SERIES in the window
  curl -sf --get "http://$prometheus_address/api/v1/query" \
    --data-urlencode "query=$2[$(( probe_to_ms - probe_from_ms ))ms]" \
    --data-urlencode "time=${probe_to_ms%???}.${probe_to_ms: -3}" >"${run_of[$1]}/$3"
}
end_probe() {
  keep_window_samples "$1" kx70_probe_success probe_success.json
  keep_window_samples "$1" 'up{job="kx70_probe"}' probe_up.json
  keep_window_samples "$1" kx70_probe_duration_seconds probe_duration.json
}
prometheus_ready() {
  running prometheus
  curl -sf -o /dev/null "http://$prometheus_address/-/ready"
}
# Prometheus probing the first COUNT units through kx70d at PORT, as the README's recipe does.
start_probing_prometheus() {  # COUNT PORT
  local u
  prometheus_address=127.0.0.1:$(free_port)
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
  start_prometheus prometheus "$prometheus_address"
  pid_of[prometheus]=$prometheus_started
  wait_for "$start_limit" "Prometheus' readiness on $prometheus_address" prometheus_ready
}

addresses=()
for (( u = 0; u < served; u++ )); do addresses+=("$(nginx_units_address "$u")"); done
# kx70d's units as a configuration file: 5,000 --unit flags would do, but a file is how a
# fleet is given.
write_config() {
  { echo "[Collector]"
    for (( u = 0; u < $1; u++ )); do printf '[Unit u%d]\nAddress=%s\n' "$u" "${addresses[$u]}"; done; } >"$work/units.conf"
}
launch_kx70d() {  # NAME CONFIG PORT [kx70d flags], its run begun; https when given a web configuration file
  local name=$1 config=$2 port=$3 scheme=http
  shift 3
  [[ " $* " != *" --web.config.file "* ]] || scheme=https
  url_of[$name]="$scheme://127.0.0.1:$port/metrics"
  mkdir "${run_of[$name]}/logs"
  launch "$name" "$build/app/kx70d" --config "$config" --interval "$interval" --log-folder "${run_of[$name]}/logs" \
    --listen "127.0.0.1:$port" "$@"
}
run_kx70d() {  # NAME COUNT ROUND [kx70d flags]: on the units of units.conf
  local name=$1
  begin_run "$1" "$2" "$3"
  shift 3
  launch_kx70d "$name" "$work/units.conf" "$(free_port)" "$@"
  measure "$name"
}
run_bare() {  # NAME COUNT ROUND [flags]
  local name=$1 count=$2
  begin_run "$1" "$2" "$3"
  shift 3
  launch "$name" "$build/bench/kx70_bare_multi" --interval "$interval" "$@" "${addresses[@]:0:$count}"
  measure "$name"
}
run_python() {  # COUNT
  local port
  port=$(free_port)
  url_of[python]="http://127.0.0.1:$port/metrics"
  begin_run python "$1" 1
  launch python /usr/bin/python3 bench/python_exporter.py --interval "$interval" --listen "$port" "${addresses[@]:0:$1}"
  measure python
}
run_mqtt() {  # ROUND: kx70d on units.conf publishing to a broker of this round's own
  start_broker
  { cat "$work/units.conf"; printf '[MQTT]\nBroker=mqtt://127.0.0.1:%s\n' "$broker_port"; } >"$work/mqtt.conf"
  begin_run kx70d-mqtt "$largest" "$1"
  launch_kx70d kx70d-mqtt "$work/mqtt.conf" "$(free_port)"
  measure kx70d-mqtt
  stop_program broker
}
run_shards() {  # ROUND: two kx70d, each its half of units.conf, side by side
  begin_run kx70d-shard0 "$scale" "$1"
  begin_run kx70d-shard1 "$scale" "$1"
  launch_kx70d kx70d-shard0 "$work/units.conf" "$(free_port)" --shard 0/2
  launch_kx70d kx70d-shard1 "$work/units.conf" "$(free_port)" --shard 1/2
  measure kx70d-shard0 kx70d-shard1
}
# Scrapes of one kx70d on units.conf, at COUNT units: no window, its page once it has read.
run_scrapes() {
  local count=$1
  echo "$count units: kx70d's scrape, plain and gzipped" >&2
  begin_run kx70d-scrape "$count" 1
  launch_kx70d kx70d-scrape "$work/units.conf" "$(free_port)"
  settle kx70d-scrape
  keep_scrapes kx70d-scrape scrape "${url_of[kx70d-scrape]}"
  keep_scrapes kx70d-scrape scrape_gzip "${url_of[kx70d-scrape]}" -H 'Accept-Encoding: gzip'
  keep_page kx70d-scrape
  stop_program kx70d-scrape
  # Over TLS: a certificate for 127.0.0.1 made here, a web configuration file naming it, the
  # scrape gzipped as Prometheus asks, a new connection and handshake each.
  echo "$count units: kx70d's scrape over TLS" >&2
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -days 2 \
    -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
  printf 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n' >"$work/web.yml"
  begin_run kx70d-tls "$count" 1
  launch_kx70d kx70d-tls "$work/units.conf" "$(free_port)" --web.config.file "$work/web.yml"
  settle kx70d-tls
  keep_scrapes kx70d-tls scrape_gzip "${url_of[kx70d-tls]}" --cacert "$work/server.crt" -H 'Accept-Encoding: gzip'
  stop_program kx70d-tls
}
# Whether the floor's kx70d ran at COUNT units.
floor_ran() { [ -d "$samples/kx70d/$1" ]; }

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
  without=$(floor_ran "$largest" && echo "" || echo "kx70d without MQTT, ")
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
  start_probing_prometheus "$probes" "$probe_port"
  for (( round = 1; round <= rounds; round++ )); do
    echo "$probes units probed by Prometheus every ${probe_interval} s through kx70d, round $round" >&2
    begin_run kx70d-probe "$probes" "$round"
    launch_kx70d kx70d-probe "$work/probe.conf" "$probe_port"
    measure kx70d-probe
  done
  stop_program prometheus
fi
echo >&2

/usr/bin/python3 bench/kx70d_bench_figures.py "$samples"
