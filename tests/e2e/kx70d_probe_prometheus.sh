#!/usr/bin/env bash
# The distributed path of the README, run for real: 200 units (one nginx serving a document
# on each of 200 ports), one kx70d serving /probe for them and no configured unit, two
# Prometheus servers that each keep their hashmod share of the 200 targets from one file of
# file-based service discovery, and a third Prometheus federating both. Every unit must be
# probed by exactly one of the two, both must have a share, and the third must see all 200.
#
#   kx70d_probe_prometheus.sh KX70D NGINX_UNITS_SCRIPT
#
# Prometheus comes from Debian's prometheus package, nginx from nginx-light (scripts/setup.sh).
set -euo pipefail

kx70d=$1
nginx_units_script=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"
# shellcheck source=scripts/nginx-units.sh
source "$nginx_units_script"
trap 'stop_everything; nginx_units_stop; rm -rf "$work"' EXIT

need_tools prometheus nginx curl jq

units=200
# This run's own addresses, so that parallel runs and a system Prometheus never collide.
net=127.75.$(($$ % 250 + 1))
kx70d_address=$net.70:19470
prometheus_address() { echo "$net.$((80 + $1)):19090"; }  # 0 and 1 scrape, 2 federates

# ---- the units ----
chmod 755 "$work"  # nginx's worker runs as nobody: it must reach the documents
mkdir "$work/nginx"
nginx_units_start "$work/nginx" "$units" || fail "nginx did not start"
note "nginx (pid $NGINX_UNITS_PID) serving $units units from 127.0.0.1:$NGINX_UNITS_PORT on"

# ---- kx70d, for probes alone ----
printf '[Collector]\nProbeAllow=127.0.0.0/8\nLogFolder=%s\n' "$work/logs" >"$work/kx70d.conf"
"$kx70d" --config "$work/kx70d.conf" --listen "$kx70d_address" >"$work/kx70d.out" 2>"$work/kx70d.err" &
kx70d_pid=$!
started_pids+=("$kx70d_pid")
probe_answers() {
  still_running "$kx70d_pid" kx70d "$work/kx70d.err"
  curl -fsS --max-time 5 "http://$kx70d_address/probe?target=$(nginx_units_address 0)" >"$work/last_seen" 2>&1 &&
    grep -q '^kx70_probe_success 1$' "$work/last_seen"
}
wait_for "$wait_limit" "kx70d to answer a probe on $kx70d_address" probe_answers

# ---- two Prometheus servers, each keeping its share ----
{
  printf '[{"targets": ['
  for ((u = 0; u < units; u++)); do
    ((u > 0)) && printf ', '
    printf '"%s"' "$(nginx_units_address "$u")"
  done
  printf '], "labels": {"site": "test"}}]\n'
} >"$work/targets.json"

start_server() {  # number, configuration
  local n=$1
  printf '%s' "$2" >"$work/prometheus$n.yml"
  start_prometheus "prometheus$n" "$(prometheus_address "$n")"
  eval "prometheus${n}_pid=$prometheus_started"
}

# The README's recipe, with the share of server K of 2.
for k in 0 1; do
  start_server "$k" "global:
  scrape_interval: 2s
  scrape_timeout: 2s
scrape_configs:
  - job_name: kx70_probe
    metrics_path: /probe
    file_sd_configs:
      - files: ['$work/targets.json']
        refresh_interval: 5s
    relabel_configs:
      - source_labels: [__address__]
        modulus: 2
        target_label: __tmp_hash
        action: hashmod
      - source_labels: [__tmp_hash]
        regex: '$k'
        action: keep
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: '$kx70d_address'
"
done

start_server 2 "global:
  scrape_interval: 2s
  scrape_timeout: 2s
scrape_configs:
  - job_name: federate
    honor_labels: true
    metrics_path: /federate
    params:
      'match[]': ['{job=\"kx70_probe\"}']
    static_configs:
      - targets: ['$(prometheus_address 0)', '$(prometheus_address 1)']
"

# SERVER EXPRESSION: the result's instance and unit labels and value, one series a line.
query_server() {
  query "$(prometheus_address "$1")" "$2" '.metric.instance // ""' '.metric.unit // ""' '.value[1]'
}

# Each scraping server's share: its active targets after relabelling. Settled once the share
# is not empty and every one of its targets has been scraped and is up; only then does
# kx70_unit_up hold the whole share (a target not yet scraped has no series at all).
server_probed_its_share() {  # server
  local pid_var=prometheus${1}_pid
  still_running "${!pid_var}" "Prometheus $1" "$work/prometheus$1.log"
  curl -fsS --max-time 5 "http://$(prometheus_address "$1")/api/v1/targets?state=active" >"$work/targets$1.json" \
    2>"$work/last_seen" || return 1
  jq -r '.data.activeTargets[] | "\(.labels.instance) \(.health) \(.lastError)"' "$work/targets$1.json" \
    >"$work/targets$1.txt" || return 1
  grep -v ' up ' "$work/targets$1.txt" | head -n 5 >"$work/last_seen"
  [ -s "$work/targets$1.txt" ] || { echo "no active target yet" >"$work/last_seen"; return 1; }
  grep -q -v ' up ' "$work/targets$1.txt" && return 1
  query_server "$1" 'kx70_unit_up{job="kx70_probe"} == 1' >"$work/up$1.tsv" || return 1
  # The query sees a scrape's samples a moment after its target reports it: wait until the
  # instances with kx70_unit_up 1 are exactly the share's targets.
  cut -d' ' -f1 "$work/targets$1.txt" | sort >"$work/share$1.txt"
  cut -f1 "$work/up$1.tsv" | sort | comm -3 - "$work/share$1.txt" >"$work/last_seen"
  [ ! -s "$work/last_seen" ]
}
wait_for 90 "Prometheus 0 to probe its share of the units" server_probed_its_share 0
wait_for 60 "Prometheus 1 to probe its share of the units" server_probed_its_share 1

for k in 0 1; do
  awk -F'\t' '$1 != $2 { print "instance " $1 " holds unit " $2; bad = 1 } END { exit bad }' "$work/up$k.tsv" ||
    fail "Prometheus $k: a probe's instance is not its target"
  cut -f2 "$work/up$k.tsv" >"$work/units$k.txt"
  note "Prometheus $k probes $(wc -l <"$work/units$k.txt") units: $(head -n 2 "$work/units$k.txt" | tr '\n' ' ')..."
done
comm -12 "$work/units0.txt" "$work/units1.txt" >"$work/both.txt"
[ -s "$work/both.txt" ] && fail "units probed by both servers: $(tr '\n' ' ' <"$work/both.txt")"
for ((u = 0; u < units; u++)); do nginx_units_address "$u"; done | sort >"$work/all.txt"
sort "$work/units0.txt" "$work/units1.txt" | comm -3 - "$work/all.txt" >"$work/mismatch.txt"
[ -s "$work/mismatch.txt" ] && fail "probed and listed units differ: $(tr '\n' ' ' <"$work/mismatch.txt")"
note "every one of the $units units probed by exactly one of the two servers"

# ---- the federating server sees them all ----
federated_all() {
  still_running "$prometheus2_pid" "Prometheus 2" "$work/prometheus2.log"
  query_server 2 'kx70_probe_success{job="kx70_probe"} == 1' >"$work/federated.tsv" || return 1
  cp "$work/federated.tsv" "$work/last_seen"
  [ "$(cut -f1 "$work/federated.tsv")" = "$(cat "$work/all.txt")" ]
}
wait_for 60 "the federating Prometheus to see all $units units" federated_all
note "the federating Prometheus holds kx70_probe_success 1 for all $units units"

# ---- probes wrote nothing ----
[ -n "$(find "$work/logs" -mindepth 1 2>/dev/null)" ] && fail "probes wrote logs: $(find "$work/logs" | head)"
grep -v '^<6>kx70d: reading ' "$work/kx70d.err" >"$work/journal.txt" || true
[ -s "$work/journal.txt" ] && fail "probes wrote to the journal: $(head -n 5 "$work/journal.txt")"
note "nothing in the log folder, nothing in the journal but the start"

echo "PASS: /probe under two Prometheus servers and a federating one"
