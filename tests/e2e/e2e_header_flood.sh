#!/usr/bin/env bash
# Real-window tests under header floods. KX70 runs under a virtual X server, reading
# repeatedly at the fastest rate from a unit that floods every answer with header lines;
# the window's clock must go on ticking and the reads must go on, flood after flood.
#
#   e2e_header_flood.sh KX70 KX70_FLOOD_UNIT
#
# Exit status 0 when every case passed, 1 when one failed, 77 (skipped) when the flooding
# unit may not listen on port 80 because this is a normal user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"

read_repeatedly_button=(8 96 173 25)
quit_button=(528 4 67 17)
clock_label=(188 8 42 13)  # laTOD
floods=(10000-lines endless-lines endless-continue giant-line)

# The flooding unit on port 80 of this run's loopback address; its pid goes to $unit_pid.
start_flood_unit() {
  local flood=$1
  "$flood_unit" "$unit_address" "$flood" >"$work/unit.out" 2>"$work/unit.err" &
  unit_pid=$!
  started_pids+=("$unit_pid")
  wait_for "$wait_limit" "the $flood unit to serve on $unit_address port 80" flood_unit_serving
  note "$flood unit (pid $unit_pid) serving $unit_address port 80"
}

flood_unit_serving() {
  if ended "$unit_pid"; then
    wait "$unit_pid" || true
    if [ "$(id -u)" -ne 0 ] && grep -q 'Permission denied' "$work/unit.err"; then
      skip "the flooding unit cannot listen on port 80 as a normal user: $(cat "$work/unit.err")"
    fi
    fail "the flooding unit did not start: $(cat "$work/unit.err")"
  fi
  grep -qx serving "$work/unit.out"
}

# Stops the unit and forgets its pid, which may soon be another process's.
stop_unit() {
  local i
  stop_process "$unit_pid"
  for i in "${!started_pids[@]}"; do
    [ "${started_pids[i]}" != "$unit_pid" ] || unset 'started_pids[i]'
  done
  started_pids=("${started_pids[@]}")
}

connections() {
  grep -c '^connection ' "$work/unit.out" || true
}

# The clock has shown at least three different times and the unit has taken at least three
# reads since the flood began.
clock_and_reads_go_on() {
  local picture times reads
  kx70_running
  screenshot clock
  picture=$(pixels clock "${clock_label[@]}" | md5sum)
  grep -qxF "$picture" "$work/clock_pictures" || echo "$picture" >>"$work/clock_pictures"
  times=$(wc -l <"$work/clock_pictures")
  reads=$(connections)
  echo "the clock showed $times different times, the unit took $reads reads" >"$work/last_seen"
  ((times >= 3 && reads >= 3))
}

case_floods() {
  local folder flood
  folder=$(make_folder flood)
  start_kx70 "$folder" x
  find_main_window
  click_control "${read_repeatedly_button[@]}"
  for flood in "${floods[@]}"; do
    note "repeated reading under the flood $flood"
    start_flood_unit "$flood"
    : >"$work/clock_pictures"
    wait_for "$wait_limit" "the clock to tick and the reads to go on under $flood" clock_and_reads_go_on
    no_error_box
    stop_unit
  done
  click_control "${read_repeatedly_button[@]}"
  click_control "${quit_button[@]}"
  wait_for_exit "$kx70_pid" "kx70 to end after Quit"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status: $(cat "$folder/kx70.out")"
}

main() {
  [ $# -eq 2 ] || { echo "usage: $0 KX70 KX70_FLOOD_UNIT" >&2; exit 2; }
  kx70=$(realpath "$1")
  flood_unit=$(realpath "$2")
  begin_window_run kx70-flood Xvfb xdpyinfo xdotool import convert md5sum
  # A loopback address of this run's own, apart from the other real-window tests'.
  unit_address=127.72.$(($$ / 250 % 250 + 1)).$(($$ % 250 + 1))

  start_x_server
  case_floods
  echo "PASS: every header flood"
}

main "$@"
