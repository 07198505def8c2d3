#!/usr/bin/env bash
# kx70d opened to the network as an operator would open it: a web configuration file with a
# certificate made here by openssl and a user whose bcrypt hash htpasswd made, and a real
# Prometheus server scraping it over https with basic_auth and tls_config. The job with the
# right password must be up (up == 1) and bring the unit's metrics; a second job with a wrong
# password must be down (up == 0). Before Prometheus, curl checks the endpoint's answers:
# 200 with the right password, 401 with WWW-Authenticate for a wrong or missing one, nothing
# over plain HTTP. A second kx70d runs on the README's own snippets as written: its htpasswd
# line, its openssl certificate for a name that is in no DNS, its web.yml, and its scrape job
# with server_name, which must be up too.
#
#   kx70d_prometheus_tls.sh KX70D KX70_UNIT README
#
# Prometheus, openssl and htpasswd come from Debian's packages (scripts/setup.sh).
set -euo pipefail

kx70d=$1
kx70_unit=$2
readme=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"
trap 'stop_everything; rm -rf "$work"' EXIT

need_tools prometheus openssl htpasswd curl jq

# This run's own addresses, apart from kx70d_prometheus.sh's, so both may run at once.
net=127.74.$(($$ % 250 + 1))
unit_port=8070
kx70d_host=$net.70
kx70d_address=$kx70d_host:19471
prometheus_address=$net.70:19091
readme_kx70d_address=$net.70:19472

# ---- the unit ----
start_kx70_unit unit "$net.71" "$unit_port" --sensors 3

# ---- the operator's files ----
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=$kx70d_host" -addext "subjectAltName=IP:$kx70d_host" \
  -days 2 -keyout "$work/server.key" -out "$work/server.crt" 2>"$work/openssl.err" ||
  fail "openssl: $(cat "$work/openssl.err")"
hash=$(htpasswd -nbB prometheus 'right horse battery' | cut -d: -f2-)
cat >"$work/web.yml" <<YAML
tls_server_config:
  cert_file: server.crt
  key_file: server.key
basic_auth_users:
  prometheus: $hash
YAML
note "web configuration: a certificate for $kx70d_host, user prometheus with a bcrypt hash"

# ---- the README's files, made with its snippets ----
mkdir "$work/readme"
readme_password='staple of the readme'
fenced_block_after "$readme" "^Make the user's line with .htpasswd" >"$work/htpasswd.sh"
grep -q '^htpasswd ' "$work/htpasswd.sh" || fail "no htpasswd block in $readme"
user_line=$(printf '%s\n%s\n' "$readme_password" "$readme_password" | bash "$work/htpasswd.sh" 2>/dev/null | sed '/^$/d')
# shellcheck disable=SC2016  # the hash's own dollars
[[ $user_line == 'prometheus: $2y$10$'* ]] || fail "the README's htpasswd line printed '$user_line'"
fenced_block_after "$readme" '^self-signed certificate for a start' >"$work/certificate.sh"
grep -q '^openssl req ' "$work/certificate.sh" || fail "no openssl block in $readme"
(cd "$work/readme" && bash "$work/certificate.sh") 2>"$work/openssl.err" || fail "the README's openssl line: $(cat "$work/openssl.err")"
# shellcheck disable=SC2016  # the backquotes are the README's
fenced_block_after "$readme" '^read, as `--web.config.file FILE`' |
  awk -v line="  $user_line" '/^  prometheus: / {print line; next} {print}' >"$work/readme/web.yml"
grep -qxF "  $user_line" "$work/readme/web.yml" || fail "no user in the README's web.yml: $(cat "$work/readme/web.yml")"
printf '%s\n' "$readme_password" >"$work/readme/password"
note "the README's htpasswd, openssl and web.yml snippets, as written"

# ---- kx70d ----
"$kx70d" --unit "hall=$net.71:$unit_port" --listen "$kx70d_address" --interval 1 \
  --web.config.file "$work/web.yml" >"$work/kx70d.out" 2>"$work/kx70d.err" &
kx70d_pid=$!
started_pids+=("$kx70d_pid")
"$kx70d" --unit "cellar=$net.71:$unit_port" --listen "$readme_kx70d_address" --interval 1 \
  --web.config.file "$work/readme/web.yml" >"$work/readme-kx70d.out" 2>"$work/readme-kx70d.err" &
readme_kx70d_pid=$!
started_pids+=("$readme_kx70d_pid")

# fetch USER:PASSWORD [curl options...]: the status code of /metrics over https.
fetch() {
  local credentials=$1
  shift
  still_running "$kx70d_pid" kx70d "$work/kx70d.err"
  curl -sS --max-time 5 --cacert "$work/server.crt" ${credentials:+-u "$credentials"} -o "$work/body" \
    -D "$work/head" -w '%{http_code}' "$@" "https://$kx70d_address/metrics" 2>"$work/last_seen"
}
serves_hall() {
  [ "$(fetch 'prometheus:right horse battery')" = 200 ] && grep -q '^kx70_unit_up{unit="hall"} 1$' "$work/body"
}
wait_for "$wait_limit" "kx70d to serve hall over https with the right password" serves_hall
note "curl: right password 200, hall up"

for credentials in 'prometheus:wrong' 'someone:right horse battery' ''; do
  status=$(fetch "$credentials") || true
  [ "$status" = 401 ] || fail "credentials '$credentials': status $status, not 401"
  grep -qi '^WWW-Authenticate: Basic realm=' "$work/head" || fail "credentials '$credentials': 401 without WWW-Authenticate"
done
note "curl: wrong password, unknown user and none: 401 with WWW-Authenticate"

if curl -sS --max-time 5 -o /dev/null "http://$kx70d_address/metrics" 2>"$work/plain.err" -w '%{http_code}' >"$work/plain.status" &&
  [ "$(cat "$work/plain.status")" = 200 ]; then
  fail "plain HTTP was served"
fi
note "curl: plain HTTP refused ($(cat "$work/plain.err"))"

# ---- Prometheus ----
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: kx70d
    scheme: https
    tls_config:
      ca_file: $work/server.crt
    basic_auth:
      username: prometheus
      password: right horse battery
    static_configs:
      - targets: ['$kx70d_address']
  - job_name: kx70d_wrong_password
    scheme: https
    tls_config:
      ca_file: $work/server.crt
    basic_auth:
      username: prometheus
      password: wrong horse battery
    static_configs:
      - targets: ['$kx70d_address']
YAML
# The README's job as written, but for its name, its files' places and kx70d's address.
fenced_block_after "$readme" '^Prometheus then scrapes it with:$' |
  sed -e '/^scrape_configs:$/d' -e 's|job_name: kx70d$|job_name: kx70d_readme|' \
    -e "s|/etc/prometheus/kx70d.crt|$work/readme/kx70d.crt|; s|/etc/prometheus/kx70d.password|$work/readme/password|" \
    -e "s|'127.0.0.1:9470'|'$readme_kx70d_address'|" >>"$work/prometheus.yml"
grep -q "job_name: kx70d_readme" "$work/prometheus.yml" || fail "no scrape job after 'Prometheus then scrapes it with:' in $readme"
start_prometheus prometheus "$prometheus_address"
prometheus_pid=$prometheus_started

# Queries' results as lines of job and value.
jobs_known() {
  still_running "$prometheus_pid" Prometheus "$work/prometheus.log"
  still_running "$readme_kx70d_pid" "kx70d on the README's files" "$work/readme-kx70d.err"
  query "$prometheus_address" up .metric.job '.value[1]' >"$work/up.tsv" || return 1
  cp "$work/up.tsv" "$work/last_seen"
  [ "$(printf 'kx70d\t1\nkx70d_readme\t1\nkx70d_wrong_password\t0\n' | LC_ALL=C sort)" = "$(LC_ALL=C sort "$work/up.tsv")" ]
}
wait_for 60 "Prometheus (pid $prometheus_pid) to see kx70d up with the right password and the README's job, down with the wrong one" jobs_known
note "Prometheus: up{job=\"kx70d\"} 1, up{job=\"kx70d_readme\"} 1 (server_name, a certificate for a name in no DNS), up{job=\"kx70d_wrong_password\"} 0"

hall_known() {
  query "$prometheus_address" 'kx70_unit_up{unit="hall"}' .metric.job '.value[1]' >"$work/hall.tsv" || return 1
  cp "$work/hall.tsv" "$work/last_seen"
  [ "$(printf 'kx70d\t1')" = "$(cat "$work/hall.tsv")" ]
}
wait_for 30 "Prometheus to hold hall's state from the https job" hall_known
note "Prometheus: kx70_unit_up{unit=\"hall\"} 1, scraped over https with basic_auth"

echo "PASS: kx70d over https with basic auth under Prometheus"
