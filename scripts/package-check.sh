#!/usr/bin/env bash
# Builds the Debian packages from a finished build folder and checks them without installing
# them: the window, the collector and the simulated unit each in a package of its own from one
# source, the collector's needing no display library; lintian finds no error or warning and
# no hardening problem; hardening-check passes; each package holds exactly the expected files
# and its Depends line came from dpkg-shlibdeps; kx70d's configuration is a conffile and its
# maintainer scripts do what debhelper's do (run in a mount namespace with systemd's tools
# stood in for); and the programs start from the unpacked packages.
#
#   package-check.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

work=$(mktemp -d)
# shellcheck source=tests/e2e/harness.sh
source tests/e2e/harness.sh  # wait_for, ended, stop_everything, fail, note
trap 'stop_everything; rm -rf "$work"' EXIT

packages=(kx70 kx70d kx70-unit)

# Every file of each package, folders left out. A change here is a change of what users get.
expected_files() {
  case $1 in
    kx70) cat <<'EOF'
/usr/bin/kx70
/usr/share/applications/kx70.desktop
/usr/share/doc/kx70/README.md
/usr/share/doc/kx70/changelog.gz
/usr/share/doc/kx70/copyright
/usr/share/icons/hicolor/scalable/apps/kx70.svg
/usr/share/lintian/overrides/kx70
/usr/share/man/man1/kx70.1.gz
EOF
      ;;
    kx70d) cat <<'EOF'
/etc/kx70/kx70d.conf
/usr/bin/kx70d
/usr/lib/systemd/system/kx70d.service
/usr/share/doc/kx70d/README.md
/usr/share/doc/kx70d/changelog.gz
/usr/share/doc/kx70d/copyright
/usr/share/kx70d/kx70d-alerts.yml
/usr/share/man/man1/kx70d.1.gz
EOF
      ;;
    kx70-unit) cat <<'EOF'
/usr/bin/kx70-unit
/usr/share/doc/kx70-unit/changelog.gz
/usr/share/doc/kx70-unit/copyright
/usr/share/man/man1/kx70-unit.1.gz
EOF
      ;;
  esac
}

# The control archive's members: only the collector has a conffile and maintainer scripts.
expected_control_files() {
  case $1 in
    kx70d) printf '%s\n' conffiles control md5sums postinst postrm prerm ;;
    *) printf '%s\n' control md5sums ;;
  esac
}

# ---- the packages ----

cmake --build "$build"
rm -f "$build"/kx70_*.deb "$build"/kx70d_*.deb "$build"/kx70-unit_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack could not make the packages"; }
made=$(cd "$build" && ls -- *.deb | sort | tr '\n' ' ')
version=$("$build/app/kx70d" --version | sed -n 's/^kx70d \([^ ]*\).*/\1/p')
arch=$(dpkg --print-architecture)
wanted=$(for package in "${packages[@]}"; do echo "${package}_${version}_${arch}.deb"; done | sort | tr '\n' ' ')
[ "$made" = "$wanted" ] || fail "cpack made $made, not $wanted"

deb_of() { echo "$build/${1}_${version}_${arch}.deb"; }
field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }

for package in "${packages[@]}"; do
  deb=$(deb_of "$package")
  note "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(field "$package" Installed-Size) KiB"
  [ "$(field "$package" Package)" = "$package" ] || fail "$(basename "$deb") holds package $(field "$package" Package)"
  [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package is for $(field "$package" Architecture), the machine $arch"
  [ "$(field "$package" Source)" = kx70 ] || fail "$package does not say it comes from the source kx70"
  depends=$(field "$package" Depends)
  note "$package Depends: $depends"
  # dpkg-shlibdeps names every library with its least version; a hand-made list would not.
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "$package's Depends does not come from dpkg-shlibdeps"

  dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -e 's|^\./||' -e '/^$/d' | sort >"$work/$package.control_files"
  expected_control_files "$package" | diff -u - "$work/$package.control_files" >&2 ||
    fail "$package's control files differ from the expected list (- expected, + in the package)"

  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/$package.files"
  expected_files "$package" | sort >"$work/$package.expected"
  diff -u "$work/$package.expected" "$work/$package.files" >&2 ||
    fail "$package's files differ from the expected list (- expected, + in the package)"
done

# A headless collector host gets QtCore and no display library; the simulator no Qt at all.
display_libraries='libqt6(gui|widgets|opengl|xcb)|libx11|libxcb|libgl|libegl|libopengl|libxkb|libfontconfig|libfreetype'
grep -Eq '(^|, )libqt6core6 ' <<<"$(field kx70d Depends)" || fail "kx70d does not depend on QtCore"
grep -Eq '(^|, )libsystemd0( |,|$)' <<<"$(field kx70d Depends)" || fail "kx70d does not depend on libsystemd0 (sd_notify)"
if grep -Eq "(^|, )($display_libraries)" <<<"$(field kx70d Depends)"; then fail "kx70d depends on a display library"; fi
if grep -Eq '(^|, )libqt6' <<<"$(field kx70-unit Depends)"; then fail "kx70-unit depends on Qt"; fi
grep -Eq '(^|, )libqt6widgets6 ' <<<"$(field kx70 Depends)" || fail "kx70 does not depend on Qt Widgets"
# Before 1.1 the collector and the simulator came in the window's package: they take its files over.
for package in kx70d kx70-unit; do
  for relation in Replaces Breaks; do
    [ "$(field "$package" "$relation")" = "kx70 (<< 1.1)" ] ||
      fail "$package's $relation is '$(field "$package" "$relation")', not 'kx70 (<< 1.1)'"
  done
done
[ "$(dpkg-deb --ctrl-tarfile "$(deb_of kx70d)" | tar -xO ./conffiles)" = /etc/kx70/kx70d.conf ] ||
  fail "kx70d's conffiles do not list /etc/kx70/kx70d.conf alone"

note "kx70d's maintainer scripts"
# Run as dpkg runs them on install, upgrade, remove and purge, in a mount namespace of their own
# where /run/systemd/system exists (systemd runs) and /etc and /var/lib are empty, so nothing of
# this machine is touched. deb-systemd-helper, deb-systemd-invoke and systemctl are stood in for
# by a tool that writes down its call; was-enabled answers no, as on a fresh machine.
maintainer_scripts_run() {
  local control=$work/kx70d-control stand_in=$work/stand-in
  mkdir -p "$control" "$stand_in"
  dpkg-deb -e "$(deb_of kx70d)" "$control"
  cat >"$stand_in/tool" <<'EOF'
#!/bin/sh
echo "$(basename "$0") $*" >>"$CALLS"
[ "$1 $2" != "--quiet was-enabled" ]
EOF
  chmod 755 "$stand_in/tool"
  for tool in deb-systemd-helper deb-systemd-invoke systemctl; do ln -s tool "$stand_in/$tool"; done
  cat >"$work/run-maintainer-scripts" <<'EOF'
set -eu
control=$1 stand_in=$2 out=$3
mount -t tmpfs kx70-run /run && mkdir -p /run/systemd/system
mount -t tmpfs kx70-etc /etc && mount -t tmpfs kx70-var-lib /var/lib
# What an installed, used service leaves: its configuration with a file of the operator's, and
# its state (DynamicUser's folder under /var/lib/private, linked from /var/lib/kx70d).
mkdir -p /etc/kx70 /var/lib/private/kx70d/hall
echo '[Collector]' >/etc/kx70/kx70d.conf
echo 'basic_auth_users: {}' >/etc/kx70/web.yml
echo '20270102120000;21.5' >/var/lib/private/kx70d/hall/KX70d20270102.txt
ln -s private/kx70d /var/lib/kx70d
step() {
  local name=$1 script=$2
  shift 2
  : >"$out/$name.calls"
  CALLS=$out/$name.calls PATH=$stand_in:$PATH "$control/$script" "$@" || echo "status $?" >>"$out/$name.calls"
  find /etc/kx70 /var/lib/kx70d/ /var/lib/private -mindepth 1 2>/dev/null | sort >"$out/$name.left" || true
}
step install postinst configure
step upgrade-prerm prerm upgrade 1.1
step upgrade-postinst postinst configure 1.0
step remove-prerm prerm remove
step remove-postrm postrm remove
step purge postrm purge
EOF
  mkdir -p "$work/steps"
  unshare --mount --propagation private bash "$work/run-maintainer-scripts" "$control" "$stand_in" "$work/steps" ||
    fail "the maintainer scripts could not be run in a mount namespace"
}

# Calls of a step, one a line; with the expected lines (each a fixed text), fails when one is missing.
expect_calls() {
  local step=$1 call
  shift
  for call in "$@"; do
    grep -qxF -- "$call" "$work/steps/$step.calls" ||
      fail "kx70d's $step does not call '$call'; it calls: $(tr '\n' ';' <"$work/steps/$step.calls")"
  done
}
expect_no_call() {
  local step=$1 pattern=$2 why=$3
  if grep -Eq -- "$pattern" "$work/steps/$step.calls"; then
    fail "kx70d's $step $why: $(tr '\n' ';' <"$work/steps/$step.calls")"
  fi
}

if unshare --mount --propagation private true 2>/dev/null; then
  maintainer_scripts_run
  for step in install upgrade-prerm upgrade-postinst remove-prerm remove-postrm purge; do
    expect_no_call "$step" '^status ' "fails"
  done
  # Install: systemd reads the new unit; nothing is enabled. deb-systemd-invoke restarts only a
  # unit that is enabled or running: one that ran the collector of the old all-in-one package.
  expect_calls install 'systemctl --system daemon-reload' 'deb-systemd-invoke restart kx70d.service'
  expect_no_call install '^deb-systemd-helper enable' "enables the service"
  # Upgrade: the old program runs on through the unpacking, then the new one is restarted.
  expect_no_call upgrade-prerm . "acts on the service before an upgrade"
  expect_calls upgrade-postinst 'systemctl --system daemon-reload' 'deb-systemd-invoke restart kx70d.service'
  # Remove: stopped before its files go, systemd told after; configuration and logs stay.
  expect_calls remove-prerm 'deb-systemd-invoke stop kx70d.service'
  expect_calls remove-postrm 'systemctl --system daemon-reload'
  grep -qxF /etc/kx70/kx70d.conf "$work/steps/remove-postrm.left" || fail "removing kx70d took its configuration"
  grep -qF /var/lib/private/kx70d/hall/KX70d "$work/steps/remove-postrm.left" || fail "removing kx70d took its logs"
  # Purge: nothing left.
  expect_calls purge 'deb-systemd-helper purge kx70d.service'
  [ ! -s "$work/steps/purge.left" ] || fail "purging kx70d left $(tr '\n' ' ' <"$work/steps/purge.left")"
else
  note "SKIPPED running the maintainer scripts: no mount namespace here (needs root)"
fi

note "lintian"
debs=()
for package in "${packages[@]}"; do debs+=("$(deb_of "$package")"); done
lintian_status=0
lintian --fail-on error,warning --display-info --pedantic "${debs[@]}" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (status $lintian_status)"
if grep -q 'hardening' "$work/lintian.log"; then fail "lintian finds the hardening incomplete"; fi

root=$work/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
bin=$root/usr/bin

note "hardening-check"
# Control-flow protection is compiled in, but Debian 12's glibc start files (Scrt1.o, crti.o)
# carry no CET note, so no program linked here can have one. The window and the simulator make
# no glibc call whose buffer the compiler cannot prove big enough, which leaves nothing to
# fortify in them (hardening-check(1) calls that a false alarm): the collector, which shares
# their libraries, shows the fortified calls, and every compile command of the build must
# carry the flag.
for program in kx70 kx70d kx70-unit; do
  options=(--nocfprotection)
  [ "$program" = kx70d ] || options+=(--nofortify)
  hardening-check "${options[@]}" "$bin/$program" || fail "hardening-check: $program lacks a hardening feature"
done
jq -r '.[].command' "$build/compile_commands.json" >"$work/compile_commands"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -Werror=format-security; do
  missing=$(grep -cvF -- " $flag " "$work/compile_commands" || true)
  [ "$missing" -eq 0 ] || fail "$missing compile commands of the build lack $flag"
done
grep -qF -- '-Wl,-z,relro -Wl,-z,now' "$build/build.ninja" || fail "the build does not link with RELRO and BIND_NOW"

# ---- the programs, from the unpacked package ----

# Every option a program's help names is in its manual page too.
manual_names_every_option() {
  local program=$1 help=$2 option missing=()
  zcat "$root/usr/share/man/man1/$program.1.gz" >"$work/$program.1"
  while read -r option; do
    grep -qF -- "${option//-/\\-}" "$work/$program.1" || missing+=("$option")
  done < <(grep -oE -- '--[a-z][a-z-]*' "$help" | sort -u)
  [ ${#missing[@]} -eq 0 ] || fail "the manual page of $program lacks ${missing[*]}"
}

note "kx70d --version, --help"
"$bin/kx70d" --version >"$work/kx70d.version" || fail "kx70d --version failed"
grep -qE "^kx70d ${version//./\\.}( |\$)" "$work/kx70d.version" || fail "kx70d --version does not say $version: $(cat "$work/kx70d.version")"
"$bin/kx70d" --help >"$work/kx70d.help" || fail "kx70d --help failed"
manual_names_every_option kx70d "$work/kx70d.help"

note "kx70d.service and the sample configuration"
service_program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/usr/lib/systemd/system/kx70d.service")
if [ -z "$service_program" ] || [ ! -x "$root$service_program" ]; then
  fail "kx70d.service starts '$service_program', which is not a program of the package"
fi
# systemd reads every line of the unit (an unknown key or a bad value is only a warning there).
# The program need not be installed on this machine; its path was checked above.
systemd-analyze verify --man=no "$root/usr/lib/systemd/system/kx70d.service" >"$work/verify" 2>&1 || true
if grep -v "Command $service_program is not executable" "$work/verify" >"$work/verify.problems"; then
  fail "systemd finds problems in kx70d.service: $(cat "$work/verify.problems")"
fi
# The sample's log folder is the service's; the check tries a folder of its own instead.
"$bin/kx70d" --config "$root/etc/kx70/kx70d.conf" --log-folder "$work/logs" --check-config >"$work/check-config" 2>&1 ||
  fail "kx70d refuses the sample configuration: $(cat "$work/check-config")"

note "kx70-unit --help"
"$bin/kx70-unit" --help >"$work/kx70-unit.help" || fail "kx70-unit --help failed"
grep -q '^Usage: kx70-unit' "$work/kx70-unit.help" || fail "kx70-unit --help shows no usage: $(cat "$work/kx70-unit.help")"
manual_names_every_option kx70-unit "$work/kx70-unit.help"

note "kx70 x on the offscreen platform, ended by SIGTERM"
mkdir "$work/run"
(cd "$work/run" && QT_QPA_PLATFORM=offscreen exec "$bin/kx70" x) >"$work/kx70.out" 2>&1 &
kx70_pid=$!
started_pids+=("$kx70_pid")

# KX70 takes SIGTERM over once its window exists; before that the signal would kill it.
takes_sigterm() {
  ended "$kx70_pid" && fail "kx70 ended at start: $(cat "$work/kx70.out")"
  local mask
  mask=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$kx70_pid/status")
  echo "caught signals: $mask" >"$work/last_seen"
  (((0x$mask >> (15 - 1)) & 1))
}
wait_for "$wait_limit" "kx70 to take SIGTERM over" takes_sigterm
kill -TERM "$kx70_pid"
wait_for_exit "$kx70_pid" "kx70 to end after SIGTERM"
[ "$exit_status" -eq 0 ] || fail "kx70 ended with status $exit_status after SIGTERM: $(cat "$work/kx70.out")"
settings=$work/run/KX70ini.txt
[ -f "$settings" ] || fail "kx70 wrote no ./KX70ini.txt"
for line in '[Settings]' "IPAddress=Set to Nerovan's" 'Port=80' 'DifferenceToTurnOn=5'; do
  tr -d '\r' <"$settings" | grep -qxF "$line" || fail "./KX70ini.txt lacks the line '$line': $(cat "$settings")"
done

note "package check passed"
