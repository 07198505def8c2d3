#!/usr/bin/env bash
# Real-window end-to-end tests. KX70 runs under a virtual X server, reading kx70-unit on a
# loopback address, and is driven by mouse clicks at its controls' designed positions; the
# tests look at the files it writes and at screenshots of its window.
#
#   e2e_real_window.sh KX70 KX70_UNIT [--screenshot FILE]
#
# --screenshot FILE keeps a picture of the window in the middle of repeated reading, after
# 20 reads, in FILE; the unit then listens on 127.0.0.70, the address scripts/run.sh uses.
# Exit status 0 when every case passed, 1 when one failed, 77 (skipped) when kx70-unit may
# not listen on port 80 because this is a normal user without the capability.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"

# Controls as designed: left, top, width, height in the window's client area.
read_once_button=(8 64 173 25)
read_repeatedly_button=(8 96 173 25)
quit_button=(528 4 67 17)
chart=(188 28 389 309)          # Image1
sensor_list=(20 156 151 131)    # name and value labels of the seven slots

unit_sensors=4                  # kx70-unit's default: Room, Cellar, Outside, Attic
unit_names='<Name>Room</Name> <Name>Cellar</Name> <Name>Outside</Name> <Name>Attic</Name> '
log_line_pattern="^[0-9]{14}(;-?[0-9]+\\.[0-9]){$unit_sensors}"$'\r$'

# ---- checks of screenshots ----

# Takes a screenshot and runs a check of it; what the check reports goes to last_seen.
screen_shows() {
  local shot=$1
  shift
  screenshot "$shot"
  "$@" "$shot" >"$work/last_seen"
}

sensor_list_shows() {
  local named=$1 shot=$2
  pixels "$shot" "${sensor_list[@]}" |
    awk -v left="${sensor_list[0]}" -v top="${sensor_list[1]}" -v named="$named" -f "$here/sensor_list_pixels.awk"
}

# Every logged read's points in its column, nothing else but white.
chart_matches_log() {
  local log=$1 skip_column=$2 shot=$3
  pixels "$shot" "${chart[@]}" |
    awk -v datalog="$log" -v height="${chart[3]}" -v skip="$skip_column" -f "$here/chart_pixels.awk"
}

# Nothing over the chart: only white and slot colours.
chart_uncovered() {
  local shot=$1
  pixels "$shot" "${chart[@]}" | awk -v datalog= -v height="${chart[3]}" -v skip=-1 -f "$here/chart_pixels.awk"
}

# ---- checks of files ----

# The scratch file holds a whole document of the unit's shape.
check_scratch_file() {
  local file=$1
  [ "$(sed -n 3p "$file" | tr -d '\r')" = '<Sensors>' ] || fail "$file: no <Sensors> line after two lines: $(cat "$file")"
  [ "$(grep -o '<Name>[^<]*</Name>' "$file" | tr '\n' ' ')" = "$unit_names" ] ||
    fail "$file does not name the unit's sensors: $(cat "$file")"
  [ "$(grep -cE '^<Temper>-?[0-9]+\.[0-9]</Temper>'$'\r?$' "$file")" -eq "$unit_sensors" ] ||
    fail "$file does not hold $unit_sensors values: $(cat "$file")"
  grep -q '^</Sensors>' "$file" || fail "$file ends early: $(cat "$file")"
}

# Every line of the data log is complete: a time stamp, one value per sensor, CR LF.
check_data_log() {
  local log=$1 bad stamp
  [[ $(basename "$log") =~ ^KX70d[0-9]{12}\.txt$ ]] || fail "unexpected data log name $log"
  [ "$(tail -c 2 "$log" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fail "$log does not end in CR LF"
  bad=$(grep -cvE "$log_line_pattern" "$log" || true)
  [ "$bad" -eq 0 ] || fail "$log has $bad malformed lines: $(od -c "$log" | head -n 20)"
  # Named after the start of logging, so no line comes from an earlier minute; lines in order.
  stamp=$(basename "$log" .txt)
  awk -v start="${stamp#KX70d}" '{ time = substr($0, 1, 14); if (substr(time, 1, 12) < start || time < previous) exit 1
                                   previous = time }' \
    "$log" || fail "$log: time stamps out of order or before the file's name: $(cat "$log")"
}

# The last line logged holds the values of the last document read, as the document has them.
check_last_line_matches_scratch() {
  local log=$1 scratch=$2 logged read
  logged=$(tail -n 1 "$log" | tr -d '\r' | cut -d';' -f2-)
  read=$(sed -n 's/^<Temper>\([^<]*\)<.*/\1/p' "$scratch" | paste -sd';')
  [ "$logged" = "$read" ] || fail "last logged values $logged differ from the last document's $read"
}

check_settings() {
  local file=$1/KX70ini.txt line
  [ "$(head -n 1 "$file")" = $'[Settings]\r' ] || fail "$file does not begin with [Settings]: $(cat "$file")"
  for line in "IPAddress=$unit_address" "Port=80" "DifferenceToTurnOn=5"; do
    grep -qxF "$line"$'\r' "$file" || fail "$file lacks the line $line: $(od -c "$file")"
  done
}

# ---- conditions to wait for ----

# The read asked for has been answered and its scratch file released.
read_done() {
  local reads=$1 folder=$2
  kx70_running
  echo "served $(served) of $reads reads" >"$work/last_seen"
  [ "$(served)" -ge "$reads" ] && [ -s "$folder/temper.xml" ] && not_held_open "$folder/temper.xml"
}

data_log_found() {
  local folder=$1 logs
  kx70_running
  logs=("$folder"/KX70d*.txt)
  [ -e "${logs[0]}" ] || return 1
  [ ${#logs[@]} -eq 1 ] || fail "more than one data log: ${logs[*]}"
  data_log=${logs[0]}
}

# At least the wanted reads since base, and every read served so far logged.
reads_logged() {
  local base=$1 wanted=$2 reads lines
  kx70_running
  reads=$(($(served) - base))
  lines=$(line_count "$data_log")
  echo "served $reads reads, logged $lines lines" >"$work/last_seen"
  ((lines >= wanted && lines == reads))
}

notice_gone() {
  [ -z "$(visible_window '^kx70$')" ]
}

# ---- cases ----

case_read_once() {
  note "read once"
  local folder before
  folder=$(make_folder run)
  start_kx70 "$folder" x
  find_main_window
  [ -z "$(visible_window '^kx70$')" ] || fail "a start-up notice showed although kx70 was given a parameter"
  wait_for 10 "the start-up captions in the sensor list" screen_shows startup sensor_list_shows 0
  before=$(served)
  click_control "${read_once_button[@]}"
  wait_for "$wait_limit" "the read to end" read_done $((before + 1)) "$folder"
  [ "$(served)" -eq $((before + 1)) ] || fail "one click read $(($(served) - before)) times"
  check_scratch_file "$folder/temper.xml"
  wait_for 10 "the sensor list to show the unit's sensors" screen_shows read_once sensor_list_shows "$unit_sensors"
  ! compgen -G "$folder/KX70d*.txt" >/dev/null || fail "a single read started a data log"
}

# Runs on in the window of case_read_once.
case_repeated_reading() {
  note "repeated reading, then stop"
  local folder=$kx70_folder reads_before_stop reads lines skip_column=-1
  repeat_base=$(served)
  click_control "${read_repeatedly_button[@]}"
  wait_for "$wait_limit" "the data log to appear" data_log_found "$folder"
  wait_for $((wait_limit + reads_wanted)) "$reads_wanted reads, each logged" reads_logged "$repeat_base" "$reads_wanted"
  screen_shows running chart_uncovered || fail "the chart is covered while reading repeatedly: $(cat "$work/last_seen")"
  [ -z "$screenshot_file" ] || cp "$work/running.png" "$screenshot_file"

  # Stop between two reads: right after a read's line is in the log.
  wait_for "$wait_limit" "the log to catch up with the reads" reads_logged "$repeat_base" "$reads_wanted"
  reads_before_stop=$(($(served) - repeat_base))
  click_control "${read_repeatedly_button[@]}"
  wait_for "$wait_limit" "the stop to close the data log" not_held_open "$data_log"
  wait_for "$wait_limit" "the read under way to end" not_held_open "$folder/temper.xml"
  reads=$(($(served) - repeat_base))
  lines=$(line_count "$data_log")
  ((reads <= reads_before_stop + 1)) || fail "reads went on after the stop: $reads_before_stop before it, $reads after"
  if ((lines == reads)); then
    check_last_line_matches_scratch "$data_log" "$folder/temper.xml"
  elif ((lines == reads - 1 && reads == reads_before_stop + 1)); then
    # A tick came between the last look and the click: its read was under way at the stop,
    # so it is plotted but, the log being closed, not logged.
    note "one read was under way at the stop"
    skip_column=$lines
  else
    fail "the data log holds $lines lines for $reads reads"
  fi
  check_data_log "$data_log"
  wait_for 10 "the chart to show each logged read" screen_shows stopped chart_matches_log "$data_log" "$skip_column"
  reads_at_stop=$reads
  no_error_box
}

# Quits the window of case_repeated_reading.
case_quit() {
  note "quit"
  local folder=$kx70_folder
  click_control "${quit_button[@]}"
  wait_for_exit "$kx70_pid" "kx70 to end after Quit"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status: $(cat "$folder/kx70.out")"
  check_settings "$folder"
  [ $(($(served) - repeat_base)) -eq "$reads_at_stop" ] || fail "reads went on after the stop"
}

case_startup_notice() {
  note "start-up notice without a parameter"
  local folder
  folder=$(make_folder notice)
  start_kx70 "$folder"
  wait_for "$wait_limit" "the start-up notice, a box captioned kx70" notice_shown
  [ -z "$(visible_window '^QuelloryLogger')" ] || fail "the main window showed before the notice was dismissed"
  timeout "$wait_limit" xdotool windowfocus --sync "$notice" || fail "the notice did not take the keyboard focus"
  xdotool key Return
  find_main_window
  wait_for "$wait_limit" "the notice to close" notice_gone
  no_error_box
  click_control "${quit_button[@]}"
  wait_for_exit "$kx70_pid" "kx70 to end after Quit"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status: $(cat "$folder/kx70.out")"
}

case_sigterm_while_logging() {
  note "SIGTERM while reading repeatedly with logging"
  local folder base reads lines
  folder=$(make_folder sigterm)
  start_kx70 "$folder" x
  find_main_window
  base=$(served)
  click_control "${read_repeatedly_button[@]}"
  wait_for "$wait_limit" "the data log to appear" data_log_found "$folder"
  wait_for "$wait_limit" "2 reads, each logged" reads_logged "$base" 2
  kill -TERM "$kx70_pid"
  wait_for_exit "$kx70_pid" "kx70 to end on SIGTERM"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status on SIGTERM: $(cat "$folder/kx70.out")"
  reads=$(($(served) - base))
  lines=$(line_count "$data_log")
  # A read under way at the signal is cut off before its line.
  ((lines == reads || lines == reads - 1)) || fail "the data log holds $lines lines for $reads reads"
  check_data_log "$data_log"
  check_settings "$folder"
}

# ---- main ----

main() {
  [ $# -ge 2 ] || { echo "usage: $0 KX70 KX70_UNIT [--screenshot FILE]" >&2; exit 2; }
  kx70=$(realpath "$1")
  kx70_unit=$(realpath "$2")
  screenshot_file=
  reads_wanted=3
  unit_address=
  if [ "${3:-}" = --screenshot ] && [ -n "${4:-}" ]; then
    screenshot_file=$(realpath "$4")
    reads_wanted=20
    unit_address=127.0.0.70
  fi
  begin_window_run kx70-e2e Xvfb xdpyinfo xdotool import convert

  start_x_server
  start_unit
  case_read_once
  case_repeated_reading
  case_quit
  case_startup_notice
  case_sigterm_while_logging
  echo "PASS: every real-window case"
}

main "$@"
