#!/usr/bin/env bash
# Three kx70d processes share one configuration file of 300 units, as shards 0/3, 1/3 and
# 2/3. From their metrics: every unit is read by exactly one of them, none by two, each by
# the shard that the README's recipe (run here as written there) gives; from the shared log
# folder: each unit logged once, in its own folder.
#
#   kx70d_shards.sh KX70D KX70_UNIT README
#
# The units are three kx70-units, 100 unit names each, on loopback addresses of this run's own.
set -euo pipefail

kx70d=$1
kx70_unit=$2
readme=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"
trap 'stop_everything; rm -rf "$work"' EXIT

need_tools curl python3

net=127.74.$(($$ % 250 + 1))
unit_port=8070
shards=3
units=300

# ---- the units, and the file that names them ----
for u in 1 2 3; do
  start_kx70_unit "unit$u" "$net.$u" "$unit_port"
done

{
  # A first read that fails on a busy machine is tried again within the wait.
  printf '[Collector]\nInterval=10\nLogFolder=%s\n' "$work/logs"
  for ((i = 0; i < units; i++)); do
    printf '[Unit Unit-%03d]\nAddress=%s:%d\n' "$i" "$net.$((i % 3 + 1))" "$unit_port"
  done
} >"$work/kx70d.conf"

# ---- the shards ----
for ((k = 0; k < shards; k++)); do
  "$kx70d" --config "$work/kx70d.conf" --shard "$k/$shards" --listen "$net.10:$((19470 + k))" \
    >"$work/shard$k.out" 2>"$work/shard$k.err" &
  started_pids+=("$!")
  eval "shard${k}_pid=$!"
done

# Units that shard K has read once at least, one name a line, sorted.
read_units() {
  local k=$1 pid_var=shard${1}_pid
  still_running "${!pid_var}" "shard $k" "$work/shard$k.err"
  curl -fsS --max-time 5 "http://$net.10:$((19470 + k))/metrics" >"$work/scrape$k.txt" 2>"$work/last_seen" || return 1
  grep -o '^kx70_reads_total{unit="[^"]*",outcome="ok"} [1-9]' "$work/scrape$k.txt" |
    sed 's/^kx70_reads_total{unit="\([^"]*\)".*/\1/' | sort >"$work/read$k.txt"
}

# Every unit the shard reads (kx70_unit_up) has been read.
all_read() {
  local k
  for ((k = 0; k < shards; k++)); do
    read_units "$k" || return 1
    if [ "$(grep -c '^kx70_unit_up{' "$work/scrape$k.txt")" -ne "$(wc -l <"$work/read$k.txt")" ]; then
      { echo "shard $k: $(wc -l <"$work/read$k.txt") units read well so far; reads that failed:"
        grep '^kx70_reads_total{' "$work/scrape$k.txt" | grep -v 'outcome="ok"' | grep -v ' 0$' | head -n 5; } >"$work/last_seen"
      return 1
    fi
  done
  [ "$(cat "$work"/read?.txt | wc -l)" -ge "$units" ]
}
wait_for 60 "the three shards to read their units" all_read

for ((k = 0; k < shards; k++)); do
  grep -q "^kx70_shard_info{shard=\"$k\",shards=\"$shards\"} 1$" "$work/scrape$k.txt" ||
    fail "shard $k does not say it is shard $k/$shards: $(grep kx70_shard_info "$work/scrape$k.txt")"
  note "shard $k/$shards read $(wc -l <"$work/read$k.txt") units: $(head -n 3 "$work/read$k.txt" | tr '\n' ' ')..."
done

# ---- each unit by exactly one, the one the README's recipe names ----
sort "$work"/read?.txt | uniq -d >"$work/twice.txt"
[ -s "$work/twice.txt" ] && fail "units read by two shards: $(tr '\n' ' ' <"$work/twice.txt")"
seq -f 'Unit-%03g' 0 $((units - 1)) | sort >"$work/configured.txt"
sort "$work"/read?.txt | comm -3 - "$work/configured.txt" >"$work/mismatch.txt"
[ -s "$work/mismatch.txt" ] && fail "read and configured units differ: $(tr '\n' ' ' <"$work/mismatch.txt")"
note "every one of the $units units read by exactly one shard"

sed -n '/^def shard_of(name, shards):$/,/^    return bucket$/p' "$readme" >"$work/recipe.py"
[ -s "$work/recipe.py" ] || fail "no shard_of recipe in $readme"
for ((k = 0; k < shards; k++)); do
  python3 - "$work/read$k.txt" "$k" "$shards" >"$work/wrong$k.txt" <<PY
import sys
$(cat "$work/recipe.py")
names, k, shards = open(sys.argv[1]).read().split(), int(sys.argv[2]), int(sys.argv[3])
for name in names:
    if shard_of(name, shards) != k:
        print(name, "is read by shard", k, "but the recipe gives", shard_of(name, shards))
PY
  [ -s "$work/wrong$k.txt" ] && fail "$(cat "$work/wrong$k.txt")"
done
note "each unit read by the shard the README's shard_of gives"

# ---- one log folder for all: each unit logged in its own folder, once ----
logged=$(find "$work/logs" -name 'KX70d*.txt' | wc -l)
[ "$logged" -eq "$units" ] || fail "$logged log files for $units units"
lines=$(find "$work/logs" -name 'KX70d*.txt' -exec cat {} + | grep -c $'\r$')
[ "$lines" -ge "$units" ] || fail "$lines log lines for $units units"
for ((k = 0; k < shards; k++)); do
  grep -q "reading $(wc -l <"$work/read$k.txt") of $units units (shard $k/$shards)" "$work/shard$k.err" ||
    fail "shard $k's journal does not say its share: $(cat "$work/shard$k.err")"
done
note "$logged log files, one per unit, in the shared folder"

# ---- the README's quick start, as written but for this run's addresses and programs ----
# Its kx70d must run in the background, so that its curl line runs, and its last line must
# stop what it started.
quick_listen=$net.10:19479
fenced_block_after "$readme" '^Try it against two simulated units' |
  sed -e "s|build/tools/kx70-unit |$kx70_unit |; s|build/app/kx70d |$kx70d --listen $quick_listen |" \
    -e "s|127\.0\.0\.7\([12]\):8080|$net.7\1:$unit_port|g; s|127\.0\.0\.1:9470|$quick_listen|g" >"$work/quick_start.sh"
grep -q -- "--listen $quick_listen .*&$" "$work/quick_start.sh" || fail "no kx70d line in the README's quick start"
# In a process group of its own, so that what it leaves running can be stopped too.
setsid bash "$work/quick_start.sh" >"$work/quick_start.out" 2>"$work/quick_start.err" &
quick_pid=$!
trap 'kill -KILL -- "-$quick_pid" 2>/dev/null || true; stop_everything; rm -rf "$work"' EXIT
quick_start_over() {
  cp "$work/quick_start.err" "$work/last_seen"
  ended "$quick_pid" && ! pgrep -g "$quick_pid" >/dev/null
}
wait_for 30 "the README's quick start to run its curl line and stop what it started" quick_start_over
for unit in hall cellar; do
  grep -q "^kx70_unit_info{unit=\"$unit\",address=\"$net.7[12]:$unit_port\"} 1$" "$work/quick_start.out" ||
    fail "the quick start's curl did not show $unit: $(head -c 2000 "$work/quick_start.out") $(cat "$work/quick_start.err")"
done
grep -q '^<6>kx70d: stopping on SIGTERM$' "$work/quick_start.err" || fail "the quick start's kx70d was not stopped: $(cat "$work/quick_start.err")"
note "the README's quick start: kx70d in the background, its curl showed hall and cellar, its kill stopped it"

echo "PASS: kx70d shards"
