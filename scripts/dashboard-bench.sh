#!/usr/bin/env bash
# The dashboard's bench: history against Prometheus, the overview of 1,000 units in chromium,
# memory and CPU with 10 dashboards open; each figure against its goal (scripts/dashboard_bench.py).
#   bash scripts/dashboard-bench.sh [history|overview|memory ...]
# Needs a build in build/ (KX70_BUILD_DIR names another) and the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
exec /usr/bin/python3 scripts/dashboard_bench.py "$build/app/kx70d" "$build/tools/kx70-unit" "$build/tools/kx70-loggen" "$@"
