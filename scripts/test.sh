#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice, a normal build and one under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the pure tests and the number check
# on ARM under qemu (scripts/cross_test.sh), and runs each fuzz target for 30 s.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_INSTALL_PREFIX=/usr  # as the Debian package installs it
bash scripts/package-check.sh build  # the Debian package made from this build, unpacked and tried
bash scripts/cross_test.sh
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DKX70_SANITIZE=ON
bash scripts/fuzz.sh 30
