#!/usr/bin/env bash
# Real-window tests of how KX70 ends: a signal while the start-up notice is open, and a
# settings file that cannot be written when the window closes, by a click or by a signal.
#
#   e2e_shutdown.sh KX70
#
# Exit status 0 when every case passed, 1 when one failed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/harness.sh
source "$here/harness.sh"

quit_button=(528 4 67 17)
unwritable_message='Unable to write to ./KX70ini.txt.'

# No unit is read here; the settings only need an address.
unit_address=127.0.0.1

# Error boxes carry the application's title.
error_box_shown() {
  kx70_running
  error_box=$(visible_window '^KX70$')
  [ -n "$error_box" ]
}

# The program ends without its main window ever showing.
ended_without_window() {
  [ -z "$(visible_window '^QuelloryLogger')" ] || fail "the main window showed after the signal"
  ended "$kx70_pid"
}

ended_by_itself() {
  ended "$kx70_pid"
}

# A folder whose settings file is a folder, so the settings cannot be written.
make_unwritable_folder() {
  local folder=$work/$1
  mkdir -p "$folder/KX70ini.txt"
  echo "$folder"
}

case_signal_while_notice_open() {
  local signal=$1 folder
  note "SIG$signal while the start-up notice is open"
  folder=$work/notice-$signal
  mkdir "$folder"
  start_kx70 "$folder"
  wait_for "$wait_limit" "the start-up notice, a box captioned kx70" notice_shown
  kill "-$signal" "$kx70_pid"
  wait_for "$wait_limit" "kx70 to end on SIG$signal while its notice is open" ended_without_window
  wait_for_exit "$kx70_pid" "kx70 to end"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status: $(cat "$folder/kx70.out")"
  # The settings were read and are written back: here the defaults, as a first run leaves them.
  grep -qxF "IPAddress=Set to Nerovan's" "$folder/KX70ini.txt" ||
    fail "the settings were not written: $(cat "$folder/KX70ini.txt" 2>&1)"
}

case_sigterm_with_unwritable_settings() {
  note "SIGTERM when the settings cannot be written"
  local folder
  folder=$(make_unwritable_folder sigterm-unwritable)
  start_kx70 "$folder" x
  find_main_window
  kill -TERM "$kx70_pid"
  wait_for "$wait_limit" "kx70 to end on SIGTERM without waiting for a click" ended_by_itself
  no_error_box
  wait_for_exit "$kx70_pid" "kx70 to end"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status: $(cat "$folder/kx70.out")"
  grep -qxF "KX70: $unwritable_message" "$folder/kx70.out" ||
    fail "the failure is not on standard error: $(cat "$folder/kx70.out")"
}

# Quit with unwritable settings: the box waits for its click. With dismiss=signal a SIGTERM
# comes while it waits instead, which ends the program and puts the message on standard error.
case_quit_with_unwritable_settings() {
  local dismiss=$1 folder
  note "Quit when the settings cannot be written, box dismissed by $dismiss"
  folder=$(make_unwritable_folder "quit-unwritable-$dismiss")
  start_kx70 "$folder" x
  find_main_window
  click_control "${quit_button[@]}"
  wait_for "$wait_limit" "the error box after the window closed" error_box_shown
  [ -z "$(visible_window '^QuelloryLogger')" ] || fail "the main window is still open"
  if [ "$dismiss" = click ]; then
    timeout "$wait_limit" xdotool windowfocus --sync "$error_box" || fail "the box did not take the keyboard focus"
    xdotool key Return
  else
    kill -TERM "$kx70_pid"
  fi
  wait_for_exit "$kx70_pid" "kx70 to end once the box is dismissed"
  [ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status: $(cat "$folder/kx70.out")"
  if [ "$dismiss" = click ]; then
    ! grep -qF "$unwritable_message" "$folder/kx70.out" || fail "the box's message also went to standard error"
  else
    grep -qxF "KX70: $unwritable_message" "$folder/kx70.out" ||
      fail "the message of the box the signal closed is not on standard error: $(cat "$folder/kx70.out")"
  fi
}

main() {
  [ $# -ge 1 ] || { echo "usage: $0 KX70" >&2; exit 2; }
  kx70=$(realpath "$1")
  begin_window_run kx70-e2e-shutdown Xvfb xdpyinfo xdotool import

  start_x_server
  case_signal_while_notice_open TERM
  case_signal_while_notice_open INT
  case_sigterm_with_unwritable_settings
  case_quit_with_unwritable_settings click
  case_quit_with_unwritable_settings signal
  echo "PASS: every shut-down case"
}

main "$@"
