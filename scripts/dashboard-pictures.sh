#!/usr/bin/env bash
# Makes the README's pictures of kx70d's dashboard (docs/kx70d-dashboard.png, the overview;
# docs/kx70d-unit.png and docs/kx70d-unit-dark.png, a unit's page with 30 days of logs) in
# Debian's headless chromium, against simulated units on loopback. Takes about half a minute.
# Needs a build in build/ (KX70_BUILD_DIR names another) and the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}
exec /usr/bin/python3 scripts/dashboard_pictures.py "$build/app/kx70d" "$build/tools/kx70-unit" \
  "$build/tools/kx70-loggen" docs
