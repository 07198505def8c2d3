#!/usr/bin/env bash
# kx70d under a real Prometheus server: three kx70-units on loopback addresses of this run's
# own (two answer, one answers 500 to every request), kx70d reading them (the first twice,
# once as a unit set to Fahrenheit), and Prometheus scraping kx70d every second from a
# storage folder in a temporary directory. Prometheus's query API must give each unit's
# state, each temperature in degrees Celsius and the humidity as a ratio, with the units'
# names and plausible values, scraped as OpenMetrics, which Prometheus asks for; `promtool check
# metrics` must pass on a 0.0.4 scrape and `promtool
# check rules` on the shipped alert rules.
#
#   kx70d_prometheus.sh KX70D KX70_UNIT ALERT_RULES
#
# Prometheus and promtool come from Debian's prometheus package (scripts/setup.sh). A system
# instance, if any, is neither used nor touched: this one has its own address and folder.
set -euo pipefail

kx70d=$1
kx70_unit=$2
rules=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"
trap 'stop_everything; rm -rf "$work"' EXIT

need_tools prometheus promtool curl jq

# This run's own addresses, so that parallel runs and a system Prometheus never collide.
net=127.73.$(($$ % 250 + 1))
unit_port=8070
kx70d_address=$net.70:19470  # ports off the usual ones: a system instance may hold them on every address
prometheus_address=$net.70:19090

# ---- the units ----
start_kx70_unit hall "$net.71" "$unit_port" --sensors 3
start_kx70_unit cellar "$net.72" "$unit_port" --sensors 4 --percent
start_kx70_unit broken "$net.73" "$unit_port" --status 500
note "units hall, cellar and broken on $net.71-73:$unit_port"

# ---- kx70d ----
# "us" reads hall's unit again, taking its readings for Fahrenheit.
cat >"$work/kx70d.conf" <<CONF
[Unit us]
Address=$net.71:$unit_port
TemperatureScale=fahrenheit
CONF
"$kx70d" --config "$work/kx70d.conf" --unit "hall=$net.71:$unit_port" --unit "cellar=$net.72:$unit_port" \
  --unit "broken=$net.73:$unit_port" --listen "$kx70d_address" --interval 1 >"$work/kx70d.out" 2>"$work/kx70d.err" &
kx70d_pid=$!
started_pids+=("$kx70d_pid")

scrape() {
  still_running "$kx70d_pid" kx70d "$work/kx70d.err"
  curl -fsS --max-time 5 "http://$kx70d_address/metrics" >"$work/scrape.txt" 2>"$work/last_seen" || return 1
  grep -q '^kx70_unit_up{unit="hall"} 1$' "$work/scrape.txt" &&
    grep -q '^kx70_unit_up{unit="us"} 1$' "$work/scrape.txt" &&
    grep -q '^kx70_unit_up{unit="cellar"} 1$' "$work/scrape.txt" &&
    grep -q '^kx70_unit_up{unit="broken"} 0$' "$work/scrape.txt" &&
    grep -q '^kx70_reads_total{unit="broken",outcome="http_error"} [1-9]' "$work/scrape.txt"
}
wait_for "$wait_limit" "kx70d to serve every unit's state on $kx70d_address" scrape
note "kx70d (pid $kx70d_pid) serving http://$kx70d_address/metrics"

promtool check metrics <"$work/scrape.txt" >"$work/check_metrics.txt" 2>&1 ||
  fail "promtool check metrics on a scrape: $(cat "$work/check_metrics.txt")"
[ -s "$work/check_metrics.txt" ] && fail "promtool check metrics found problems: $(cat "$work/check_metrics.txt")"
for family in kx70_build_info kx70_unit_info kx70_temperature_celsius kx70_relative_humidity_ratio \
  process_cpu_seconds_total process_resident_memory_bytes process_virtual_memory_bytes process_open_fds \
  process_max_fds process_start_time_seconds; do
  grep -q "^${family}[{ ]" "$work/scrape.txt" || fail "the scrape holds no $family"
done
note "promtool check metrics: passed on a scrape of $(wc -l <"$work/scrape.txt") lines"
# Asked as Prometheus asks, the same samples come as OpenMetrics: its content type, counters'
# families without _total, and # EOF as the last line.
prometheus_accept='application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1'
curl -fsS --max-time 5 -H "Accept: $prometheus_accept" -D "$work/openmetrics.head" "http://$kx70d_address/metrics" \
  >"$work/openmetrics.txt" || fail "no OpenMetrics scrape"
grep -qi '^content-type: application/openmetrics-text; version=1.0.0; charset=utf-8' "$work/openmetrics.head" ||
  fail "OpenMetrics asked for, got: $(grep -i '^content-type' "$work/openmetrics.head")"
[ "$(tail -n 1 "$work/openmetrics.txt")" = "# EOF" ] || fail "the OpenMetrics text does not end with # EOF"
grep -q '^# TYPE kx70_reads counter$' "$work/openmetrics.txt" || fail "OpenMetrics: no counter family kx70_reads"
grep -q '^kx70_reads_total{' "$work/openmetrics.txt" || fail "OpenMetrics: no kx70_reads_total samples"
note "OpenMetrics served when asked for: $(wc -l <"$work/openmetrics.txt") lines ending in # EOF"
promtool check rules "$rules" >"$work/check_rules.txt" 2>&1 ||
  fail "promtool check rules $rules: $(cat "$work/check_rules.txt")"
note "promtool check rules: $(grep -o 'SUCCESS.*' "$work/check_rules.txt")"

# ---- Prometheus ----
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: kx70d
    static_configs:
      - targets: ['$kx70d_address']
YAML
start_prometheus prometheus "$prometheus_address"
prometheus_pid=$prometheus_started

# A query's result as lines of unit, slot, sensor, value.
sensor_fields=(.metric.unit '.metric.slot // ""' '.metric.sensor // ""' '.value[1]')

states_known() {
  still_running "$prometheus_pid" Prometheus "$work/prometheus.log"
  query "$prometheus_address" kx70_unit_up "${sensor_fields[@]}" >"$work/up.tsv" || return 1
  cp "$work/up.tsv" "$work/last_seen"
  [ "$(printf 'broken\t\t\t0\ncellar\t\t\t1\nhall\t\t\t1\nus\t\t\t1')" = "$(cat "$work/up.tsv")" ]
}
wait_for 60 "Prometheus (pid $prometheus_pid) to know every unit's state" states_known
note "Prometheus on $prometheus_address: kx70_unit_up broken 0, cellar 1, hall 1, us 1"

# family, file, the expected unit, slot and sensor lines: true once Prometheus holds them.
family_known() {
  query "$prometheus_address" "$1" "${sensor_fields[@]}" >"$work/$2" || return 1
  cp "$work/$2" "$work/last_seen"
  [ "$(cut -f1-3 "$work/$2")" = "$(printf '%b' "$3")" ]
}
wait_for 30 "Prometheus to hold the temperatures of hall, cellar and us" family_known kx70_temperature_celsius \
  temperatures.tsv 'cellar\t1\tRoom\ncellar\t2\tCellar\ncellar\t3\tOutside\nhall\t1\tRoom\nhall\t2\tCellar\nhall\t3\tOutside\nus\t1\tRoom\nus\t2\tCellar\nus\t3\tOutside'
wait_for 30 "Prometheus to hold the humidity of cellar" family_known kx70_relative_humidity_ratio \
  humidities.tsv 'cellar\t4\tHumidity'

# Each value in the range kx70-unit keeps its sensor in: the one-decimal number the unit sent
# for degrees Celsius, converted from Fahrenheit to thousandths for us, and a percentage as
# a ratio with the unit's digits.
check_values() {  # file, decimals the values may have, unit to take for Fahrenheit
  while IFS=$'\t' read -r unit slot sensor value; do
    local decimals=$2 low high
    [ "$unit" = "$3" ] && decimals=3
    [[ $value =~ ^-?[0-9]+(\.[0-9]{1,$decimals})?$ ]] || fail "$unit $sensor: value $value has more than $decimals decimals"
    case $sensor in
      Room) low=19.8 high=23.2 ;;
      Cellar) low=10.8 high=13.2 ;;
      Outside) low=1.8 high=14.2 ;;
      Humidity) low=0.418 high=0.582 ;;
      *) fail "unexpected sensor $sensor" ;;
    esac
    if [ "$unit" = "$3" ]; then
      low=$(awk -v f="$low" 'BEGIN { print (f - 32) / 1.8 - 0.001 }')
      high=$(awk -v f="$high" 'BEGIN { print (f - 32) / 1.8 + 0.001 }')
    fi
    awk -v v="$value" -v lo="$low" -v hi="$high" 'BEGIN { exit !(v >= lo && v <= hi) }' ||
      fail "$unit slot $slot $sensor: $value is outside $low to $high"
  done <"$work/$1"
}
check_values temperatures.tsv 1 us
check_values humidities.tsv 3 -

# Prometheus asks for OpenMetrics: its counters come through under the names they keep, and
# its scrapes of /metrics are counted among the endpoint's answers.
counter_known() {
  query "$prometheus_address" "$1" '.value[1]' >"$work/counter.tsv" || return 1
  cp "$work/counter.tsv" "$work/last_seen"
  [ -n "$(cat "$work/counter.tsv")" ] && awk '$1 > 0 { ok = 1 } END { exit !ok }' "$work/counter.tsv"
}
wait_for 30 "Prometheus to hold kx70d's counters" counter_known 'kx70_reads_total{unit="broken",outcome="http_error"}'
wait_for 30 "Prometheus to hold kx70d's scrapes counted" counter_known 'kx70_http_requests_total{route="/metrics",code="2xx"}'
note "Prometheus: kx70_reads_total and kx70_http_requests_total scraped as OpenMetrics"
note "Prometheus: kx70_temperature_celsius of hall, cellar (3 each) and us (converted from Fahrenheit), kx70_relative_humidity_ratio of cellar, values in range"

echo "PASS: kx70d under Prometheus"
