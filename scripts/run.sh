#!/usr/bin/env bash
# Sets up, builds and opens the KX70 window reading a sensor unit.
#   bash scripts/run.sh             reads kx70-unit, a simulated unit started on 127.0.0.70 port 80
#   bash scripts/run.sh ADDRESS     reads the real unit at ADDRESS instead
# KX70 keeps its settings, data logs and scratch file in its current directory. It runs here
# in ${XDG_DATA_HOME:-~/.local/share}/KX70, the folder the desktop entry uses too, so those
# files are the same however it is started and the repository stays clean.
# KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${KX70_BUILD_DIR:-build}
simulated_address=127.0.0.70

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
KX70 is a desktop program and needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set.
Start it from a desktop session, or under a virtual X server (scripts/setup.sh installs xvfb):
  xvfb-run -a bash scripts/run.sh
or
  Xvfb :99 &
  DISPLAY=:99 bash scripts/run.sh
TEXT
  exit 1
fi

address=${1:-$simulated_address}
if [[ ! $address =~ ^[A-Za-z0-9.:_-]+$ ]]; then
  echo "'$address' is not a host name or IP address." >&2
  exit 2
fi

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kx70 kx70-unit

# Port 80 is privileged: root may listen on it, anyone else needs the capability on the binary.
# A rebuild makes a new file without it, so this is checked on every run.
allow_port_80() {
  local unit=$1 getcap
  [ "$(id -u)" -eq 0 ] && return
  [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -le 80 ] && return
  getcap=$(command -v getcap || echo /usr/sbin/getcap)
  "$getcap" "$unit" 2>/dev/null | grep -q cap_net_bind_service && return
  echo "kx70-unit needs the cap_net_bind_service capability to listen on port 80. Granting it:"
  echo "  sudo setcap cap_net_bind_service=+ep $unit"
  if ! command -v sudo >/dev/null || ! sudo setcap cap_net_bind_service=+ep "$unit"; then
    echo "Could not grant it. Run that line as root, or run this script as root." >&2
    exit 1
  fi
}

# True when the unit answers a request with a status line.
unit_answers() {
  # shellcheck disable=SC2016  # $1 expands in the inner shell
  timeout 2 bash -c 'exec 3<>"/dev/tcp/$1/80" &&
    printf "GET /temper.xml HTTP/1.0\r\nHost: %s\r\n\r\n" "$1" >&3 &&
    IFS= read -r status <&3 && [[ $status == HTTP/* ]]' _ "$1" 2>/dev/null
}

unit_pid=
stop_unit() {
  if [ -n "$unit_pid" ]; then
    kill "$unit_pid" 2>/dev/null || true
    wait "$unit_pid" 2>/dev/null || true
  fi
}
trap stop_unit EXIT

if [ $# -eq 0 ]; then
  unit=$repo/$build/tools/kx70-unit
  allow_port_80 "$unit"
  "$unit" --address "$simulated_address" --port 80 &
  unit_pid=$!
  for (( tries = 0; ; tries++ )); do
    if ! kill -0 "$unit_pid" 2>/dev/null; then
      wait "$unit_pid" || true
      unit_pid=
      echo "kx70-unit did not start; its message above says why." >&2
      exit 1
    fi
    unit_answers "$simulated_address" && break
    if (( tries == 100 )); then
      echo "kx70-unit does not answer on $simulated_address port 80." >&2
      exit 1
    fi
    sleep 0.1
  done
fi

# Points the settings at the unit, so that the read buttons are enabled at start-up: a new file
# gets the lines KX70 reads; an existing one has its IPAddress and Port lines set, every other
# line kept.
workdir=${XDG_DATA_HOME:-$HOME/.local/share}/KX70
settings=$workdir/KX70ini.txt
mkdir -p "$workdir"
if [ ! -e "$settings" ]; then
  printf '[Settings]\r\nIPAddress=%s\r\nPort=80\r\n' "$address" > "$settings"
elif grep -qi '^IPAddress=' "$settings"; then
  sed -i -E -e "s/^IPAddress=[^\r]*/IPAddress=$address/I" -e 's/^Port=[^\r]*/Port=80/I' "$settings"
else
  echo "$settings has no IPAddress line: type $address into KX70's address field."
fi

echo "KX70 runs in $workdir, reading $address. Close its window to end."
cd "$workdir"
"$repo/$build/app/kx70"
