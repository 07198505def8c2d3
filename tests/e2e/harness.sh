# shellcheck shell=bash
# Harness of the process tests in this folder and of scripts/kx70d-bench.sh: the processes
# they start and stop, bounded waits, kx70-unit, Prometheus and its query API, and for the
# real-window tests the virtual X server, KX70 and its window.
# Expects: $work (a scratch folder of its own), and $kx70 and $kx70_unit (the built programs)
# where KX70 or a unit is started.
# shellcheck disable=SC2154  # those three come from the script that sources this one

wait_limit=30  # seconds; every wait is bounded

started_pids=()

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${xvfb_pid:-}" ] && ended "$xvfb_pid"; then
    echo "The X server had ended by then: $(cat "$work/xvfb.log")" >&2
  fi
  exit 1
}

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

note() {
  echo "--- $*"
}

# True once the process has ended (a child that ended stays a zombie until waited for).
ended() {
  local state
  state=$(sed -e 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# Runs a condition every 50 ms until it holds; fails after the limit. A condition may write
# what it last saw into $work/last_seen, which the failure then shows.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  : >"$work/last_seen"
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "FAIL: timed out after $limit s waiting for $what" >&2
      [ -s "$work/last_seen" ] && sed -e 's/^/  /' "$work/last_seen" >&2
      exit 1
    fi
    sleep 0.05
  done
}

stop_process() {
  local pid=$1
  if ! ended "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    local tries
    for ((tries = 0; tries < 100; tries++)); do
      ended "$pid" && break
      sleep 0.05
    done
    ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

# Stops what this script started, newest first, so the X server goes last.
stop_everything() {
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    stop_process "${started_pids[i]}"
  done
  started_pids=()
}

# Starts a Prometheus of this run's own from the configuration file $work/NAME.yml, its data and
# log beside it ($work/NAME-data, $work/NAME.log), listening on ADDRESS; its pid in
# prometheus_started. A system instance, if any, is neither used nor touched.
start_prometheus() {
  local name=$1 address=$2
  prometheus --config.file "$work/$name.yml" --storage.tsdb.path "$work/$name-data" \
    --web.listen-address "$address" >"$work/$name.log" 2>&1 &
  prometheus_started=$!
  started_pids+=("$prometheus_started")
}

# Fails unless every tool named is installed.
need_tools() {  # TOOL...
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is missing; bash scripts/setup.sh installs it"
  done
}

# Fails once the process has ended, naming it and showing the end of its log: for the
# conditions of wait_for, so that a wait for a dead process ends at once.
still_running() {  # PID WHAT LOG
  ! ended "$1" || fail "$2 ended: $(tail -n 20 "$3")"
}

# query ADDRESS EXPRESSION FIELD...: the instant query's result from the Prometheus at
# ADDRESS, one series a line, the given jq FIELDs of it (.metric.unit, .value[1], ...)
# separated by tabs, sorted. What curl last met goes to $work/last_seen.
query() {
  local address=$1 expression=$2 fields
  shift 2
  fields=$(IFS=,; echo "$*")
  curl -fsS --max-time 5 -G "http://$address/api/v1/query" --data-urlencode "query=$expression" \
    2>"$work/last_seen" | jq -r ".data.result[] | [$fields] | @tsv" | sort
}

# The first fenced block (```...```) after the first line of FILE that matches the awk
# PATTERN, without its fences: a snippet of the README, to run as written.
fenced_block_after() {  # FILE PATTERN
  awk -v pattern="$2" '!found && $0 ~ pattern {found = 1; next}
                       found && /^```/ {if (inside) exit; inside = 1; next}
                       inside' "$1"
}

# Starts kx70-unit NAME on ADDRESS:PORT with further kx70-unit options, its output in
# $work/NAME.out and $work/NAME.err, and waits until it serves; its pid in unit_started.
start_kx70_unit() {  # NAME ADDRESS PORT [options...]
  local name=$1 address=$2 port=$3
  shift 3
  "$kx70_unit" --address "$address" --port "$port" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  unit_started=$!
  started_pids+=("$unit_started")
  wait_for "$wait_limit" "kx70-unit $name to serve on $address:$port" unit_serves "$name" "$unit_started" "$address" "$port"
}

# True once kx70-unit NAME (PID) says it serves ADDRESS:PORT; fails if it ended first. A
# normal user may not listen on a port below 1024: the run is then skipped.
unit_serves() {  # NAME PID ADDRESS PORT
  local name=$1 pid=$2 address=$3 port=$4
  if ended "$pid"; then
    if ((port < 1024)) && [ "$(id -u)" -ne 0 ] && grep -q cap_net_bind_service "$work/$name.err"; then
      skip "kx70-unit cannot listen on port $port as a normal user: $(cat "$work/$name.err")"
    fi
    fail "kx70-unit $name did not start: $(cat "$work/$name.err")"
  fi
  grep -q "^kx70-unit: serving http://$address:$port/temper.xml" "$work/$name.out"
}

# Waits for a child process to end and gives its exit status in $exit_status.
# shellcheck disable=SC2034  # exit_status is read by the cases
wait_for_exit() {
  local pid=$1 what=$2
  wait_for "$wait_limit" "$what" ended "$pid"
  exit_status=0
  wait "$pid" || exit_status=$?
}

# The X server picks a free display itself (-displayfd), so two runs never race for one.
# Without -noreset it would start afresh whenever its last client leaves, refusing the next
# program that connects meanwhile.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  started_pids+=("$xvfb_pid")
  wait_for "$wait_limit" "Xvfb to report its display number" x_server_reported
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  wait_for "$wait_limit" "the X server on $DISPLAY to answer" x_server_answers
  note "Xvfb (pid $xvfb_pid) on display $DISPLAY"
}

x_server_reported() {
  ended "$xvfb_pid" && fail "Xvfb ended at start: $(cat "$work/xvfb.log")"
  [ -s "$work/display" ]
}

x_server_answers() {
  xdpyinfo >/dev/null 2>&1
}

# kx70-unit on port 80, as KX70 always asks, at $unit_address if set, else on a loopback
# address of this run's own; further options of the unit may come in the array unit_options.
start_unit() {
  unit_address=${unit_address:-127.71.$(($$ / 250 % 250 + 1)).$(($$ % 250 + 1))}
  start_kx70_unit unit "$unit_address" 80 ${unit_options[@]+"${unit_options[@]}"}
  unit_pid=$unit_started
  note "kx70-unit (pid $unit_pid) serving $unit_address port 80"
}

# Requests the unit has answered, one output line each.
served() {
  grep -c ' GET /temper.xml HTTP/1.0  200$' "$work/unit.out" || true
}

# A working folder whose settings file points at the unit, so the read buttons are enabled.
make_folder() {
  local folder=$work/$1
  mkdir "$folder"
  printf '[Settings]\r\nIPAddress=%s\r\nPort=80\r\n' "$unit_address" >"$folder/KX70ini.txt"
  echo "$folder"
}

# Starts KX70 in a folder with the given parameters; its pid goes to $kx70_pid.
start_kx70() {
  local folder=$1
  shift
  (cd "$folder" && exec "$kx70" "$@") >"$folder/kx70.out" 2>&1 &
  kx70_pid=$!
  kx70_folder=$folder
  started_pids+=("$kx70_pid")
}

kx70_running() {
  ended "$kx70_pid" && fail "kx70 ended unexpectedly: $(cat "$kx70_folder/kx70.out")"
  return 0
}

# Visible windows whose name matches (xdotool matches without regard to case).
visible_window() {
  { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -n 1
}

# A plain notice box is open (its title is the program's name); its id goes to $notice.
notice_shown() {
  kx70_running
  notice=$(visible_window '^kx70$')
  [ -n "$notice" ]
}

# The main window, found by the title its first showing sets; its id goes to $window.
find_main_window() {
  wait_for "$wait_limit" "KX70's main window" main_window_shown
  local size
  size=$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')
  [ "$size" = "WIDTH=596 HEIGHT=466 " ] || fail "the window is not the designed 596 x 466 but $size(is the screen scaled?)"
}

main_window_shown() {
  kx70_running
  window=$(visible_window '^QuelloryLogger, KX70, ')
  [ -n "$window" ]
}

# A click at a point of the window's client area; a bare X server draws no frame, so the
# window's origin is the client area's.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# Clicks the centre of a control given by its left, top, width and height.
click_control() {
  click_at $(($1 + $3 / 2)) $(($2 + $4 / 2))
}

# Whether the running KX70 holds the file open.
holds_open() {
  local target fd
  target=$(realpath "$1")
  for fd in /proc/"$kx70_pid"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$target" ] && return 0
  done
  return 1
}

not_held_open() {
  ! holds_open "$1"
}

# Complete lines (ended by a line feed) in a file.
line_count() {
  tr -cd '\n' <"$1" | wc -c
}

no_error_box() {
  # Error boxes carry the application's title.
  local box
  box=$(visible_window '^KX70$')
  [ -z "$box" ] || { import -window root "$work/error_box.png"; fail "an error box is open (see $work/error_box.png)"; }
}

screenshot() {
  import -window "$window" "$work/$1.png"
}

# Pixels of a part of a screenshot, as text.
pixels() {
  local name=$1 left=$2 top=$3 width=$4 height=$5
  convert "$work/$name.png" -alpha off -crop "${width}x${height}+${left}+${top}" +repage -depth 8 txt:-
}

# On exit: stops what the run started; keeps the run's files only when it failed (77: skipped).
finish_run() {
  local status=$?
  stop_everything
  if ((status == 0 || status == 77)); then
    rm -rf "$work"
  else
    echo "Files of this run kept in $work" >&2
  fi
}

# Begins a real-window run named NAME: checks the tools it needs, makes its folder $work
# (finish_run removes it when the run passes) and an environment where Qt draws on our X
# server only, whatever the desktop it was started from.
begin_window_run() {
  local name=$1
  shift
  need_tools "$@"
  work=$(mktemp -d -t "$name.XXXXXX")
  trap finish_run EXIT
  trap 'exit 1' INT TERM
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan_system_libraries.supp:print_suppressions=0
  unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
}
