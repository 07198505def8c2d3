#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice, a normal build and one under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the pure tests and the number check
# on ARM under qemu (scripts/cross_test.sh), and runs each fuzz target for 30 s.
# Its last lines always say how long each stage took and, on a failure, which stage failed and
# which tests, so a run's log ends in what went wrong.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stage_times=()
failed_stage=""
failed_tests=""

summary() {
  local status=$?
  echo
  echo "==== stages ===="
  printf '%s\n' "${stage_times[@]}"
  if [ -n "$failed_stage" ]; then
    echo "FAILED stage: $failed_stage"
    [ -n "$failed_tests" ] && printf 'failed tests:\n%s\n' "$failed_tests"
  elif ((status != 0)); then
    echo "FAILED (exit $status)"
  else
    echo "all stages passed"
  fi
}
trap summary EXIT

# stage NAME COMMAND...: runs one stage, times it and names it if it fails.
stage() {
  local name=$1 started=$SECONDS status=0
  shift
  echo "==== $name ===="
  "$@" || status=$?
  stage_times+=("$(printf '%-12s %5d s%s' "$name" $((SECONDS - started)) "$( ((status)) && echo "  FAILED (exit $status)")")")
  if ((status != 0)); then
    failed_stage=$name
    exit "$status"
  fi
}

build_suite() {
  local dir=$1; shift
  # A stage's commands run where set -e does not hold: chain them.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" && cmake --build "$dir" -j "$jobs"
}

run_tests() {
  local dir=$1 status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
  if ((status != 0)) && [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
    failed_tests=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log")
  fi
  return "$status"
}

sanitized() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

stage setup bash scripts/setup.sh
stage build build_suite build -DCMAKE_INSTALL_PREFIX=/usr  # as the Debian package installs it
stage tests run_tests build
stage package bash scripts/package-check.sh build  # the Debian package made from this build, unpacked and tried
stage cross bash scripts/cross_test.sh
stage asan-build build_suite build-asan -DKX70_SANITIZE=ON
stage asan-tests sanitized run_tests build-asan
stage fuzz bash scripts/fuzz.sh 30
