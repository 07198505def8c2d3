#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it without installing it:
# lintian finds no error, the package holds exactly the expected files, its Depends line came
# from dpkg-shlibdeps, and the programs start from the unpacked package.
#
#   package-check.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

work=$(mktemp -d)
# shellcheck source=tests/e2e/harness.sh
source tests/e2e/harness.sh  # wait_for, ended, stop_everything, fail, note
trap 'stop_everything; rm -rf "$work"' EXIT

# Every file of the package, folders left out. A change here is a change of what users get.
expected_files() {
  cat <<'EOF'
/usr/bin/kx70
/usr/bin/kx70-unit
/usr/bin/kx70d
/usr/lib/systemd/system/kx70d.service
/usr/share/applications/kx70.desktop
/usr/share/doc/kx70/README.md
/usr/share/doc/kx70/changelog.gz
/usr/share/doc/kx70/copyright
/usr/share/doc/kx70/kx70d-alerts.yml
/usr/share/doc/kx70/kx70d.conf
/usr/share/icons/hicolor/scalable/apps/kx70.svg
/usr/share/man/man1/kx70-unit.1.gz
/usr/share/man/man1/kx70.1.gz
/usr/share/man/man1/kx70d.1.gz
EOF
}

# ---- the package ----

cmake --build "$build"
rm -f "$build"/kx70_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$build"/kx70_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single kx70 package: ${debs[*]}"; fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "kx70_${version}_${arch}.deb" ] || fail "$(basename "$deb") is not named kx70_${version}_${arch}.deb"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "package architecture $arch, machine $(dpkg --print-architecture)"
note "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

depends=$(dpkg-deb -f "$deb" Depends)
note "Depends: $depends"
# dpkg-shlibdeps names every library with its least version; a hand-made list would not.
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends does not come from dpkg-shlibdeps"

note "lintian"
lintian_status=0
lintian --fail-on error --display-info --pedantic "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors (status $lintian_status)"

# Installing starts nothing and enables nothing: no maintainer scripts, no links under /etc.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -e 's|^\./||' -e '/^$/d' | sort >"$work/control_files"
printf '%s\n' control md5sums | diff -u - "$work/control_files" >&2 || fail "the package has maintainer scripts"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/files"
expected_files | sort >"$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the expected list (- expected, + in the package)"

# ---- the programs, from the unpacked package ----

root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin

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
# The sample's log folder is the service's; the check tries a folder of its own instead.
"$bin/kx70d" --config "$root/usr/share/doc/kx70/kx70d.conf" --log-folder "$work/logs" --check-config >"$work/check-config" 2>&1 ||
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
