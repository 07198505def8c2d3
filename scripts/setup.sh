#!/usr/bin/env bash
# Installs every Debian package that building, running and testing KX70 needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libcurl4-openssl-dev
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool imagemagick x11-utils
  fonts-dejavu-core fonts-dejavu-extra
  libcap2-bin
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest
  dpkg-dev file lintian devscripts libsystemd-dev systemd
  prometheus curl jq
  faketime
  nginx-light python3-prometheus-client python3-requests linux-perf
  libmicrohttpd-dev libgnutls28-dev libyaml-cpp-dev zlib1g-dev libcrypt-dev openssl apache2-utils
  libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients heaptrack
  libjs-dygraphs chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  # Servers such as nginx are started by the scripts that need them, on loopback ports of
  # their own: a package's service must not start on install and take port 80.
  policy=/usr/sbin/policy-rc.d
  added_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    added_policy=1
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  if (( added_policy )); then $sudo rm -f "$policy"; fi
  if (( status != 0 )); then exit "$status"; fi
fi
