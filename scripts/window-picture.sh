#!/usr/bin/env bash
# Makes the README's picture, docs/kx70-window.png: the window after a while of repeated
# reading at the fastest rate, on a real (virtual) X server, reading a simulated unit whose
# six sensors swing widely, so that the chart is well filled, its traces move and the gap
# runs ahead of the newest column. It takes about eight minutes.
#
#   bash scripts/window-picture.sh [READS]
#
# READS (default 480) is how many reads the chart holds when the picture is taken; past 390
# the chart has wrapped once, so the newest columns stand left of the gap, the oldest right.
# Needs a build in build/ (KX70_BUILD_DIR names another) and the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${KX70_BUILD_DIR:-build}
reads=${1:-480}
[[ $reads =~ ^[1-9][0-9]*$ ]] || { echo "READS must be a whole number above 0, not '$reads'." >&2; exit 2; }

kx70=$(realpath "$build/app/kx70")
kx70_unit=$(realpath "$build/tools/kx70-unit")
# shellcheck source=tests/e2e/harness.sh
source "$repo/tests/e2e/harness.sh"

read_repeatedly_button=(8 96 173 25)
unit_address=127.0.0.70  # the address scripts/run.sh uses, as the window's field then shows
unit_options=(--sensors 6 --swing 5)

reads_served() {
  kx70_running
  echo "served $(served) of $reads reads" >"$work/last_seen"
  [ "$(served)" -ge "$reads" ]
}

finish() {
  local status=$?
  stop_everything
  if ((status == 0)); then
    rm -rf "$work"
  else
    echo "Files of this run kept in $work" >&2
  fi
}

work=$(mktemp -d -t kx70-picture.XXXXXX)
trap finish EXIT
trap 'exit 1' INT TERM
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI

start_x_server
start_unit
folder=$(make_folder picture)
start_kx70 "$folder" x
find_main_window
click_control "${read_repeatedly_button[@]}"
note "reading $reads times, every 0.9 s"
# Each read takes 0.9 s; the bound leaves room for a slow machine.
wait_for $((reads * 2 + 60)) "$reads reads" reads_served
screenshot window
cp "$work/window.png" "$repo/docs/kx70-window.png"
echo "Wrote docs/kx70-window.png after $(served) reads."
