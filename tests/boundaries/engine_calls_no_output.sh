#!/bin/bash
# The engine/output boundary of kx70d, as the build keeps it: the engine library references
# no symbol of the outputs' libraries (libmicrohttpd, libmosquitto, GnuTLS, zlib), and the
# engine's folders include no output's header but the MQTT settings the configuration holds.
#   engine_calls_no_output.sh ENGINE_LIBRARY WEB_LIBRARY SOURCE_ROOT
set -u
engine=$1 web=$2 root=$3
outputs='^(MHD_|mosquitto_|gnutls_|deflate)'
fail() { echo "FAIL: $*" >&2; exit 1; }

undefined() { nm -u --format=just-symbols "$1" | sort -u; }
engine_symbols=$(undefined "$engine") || fail "nm cannot read $engine"
[ -n "$engine_symbols" ] || fail "nm lists no undefined symbol of $engine"
# The same look finds the outputs' symbols where they are, so it looks at the right names.
undefined "$web" | grep -Eq "$outputs" || fail "no output symbol found in $web: the check looks for the wrong names"
crossing=$(grep -E "$outputs" <<<"$engine_symbols")
[ -z "$crossing" ] || fail "the engine references outputs' symbols: $(tr '\n' ' ' <<<"$crossing")"

includes=$(cd "$root/collector" &&
  grep -rnE '#include "collector/(metrics|probe|web|mqtt)/' config model engine journal logs |
  grep -v '#include "collector/mqtt/MqttSettings.h"')
[ -z "$includes" ] || fail "the engine includes an output's header: $includes"
echo "engine: $(wc -l <<<"$engine_symbols") undefined symbols, none of an output; no output header included"
