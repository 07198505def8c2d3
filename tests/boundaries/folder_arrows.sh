#!/bin/bash
# kx70d's folders include one another only along the arrows of collector/README.md: a new
# include across folders fails here until the drawing, and this table, say it may.
#   folder_arrows.sh SOURCE_ROOT
set -u
cd "$1/collector" || exit 1
declare -A allowed=(
  [config]="mqtt"   # the MQTT settings only, which the configuration holds and checks
  [model]="config"
  [journal]="model"
  [logs]="history journal model"   # history's names-file format only
  [engine]="config journal logs model"
  [history]=""
  [metrics]="model"
  [probe]="config engine metrics model web"   # web/Route.h: /probe is a route on the endpoint
  [web]="journal metrics model"
  [mqtt]="config journal model"
  [dashboard]="history metrics model web"
)
status=0
for folder in */; do
  folder=${folder%/}
  [ -n "${allowed[$folder]+set}" ] || { echo "FAIL: $folder/ has no arrows in this table" >&2; status=1; continue; }
  used=$(grep -rhoE '#include "collector/[a-z]+/' "$folder" | sed -E 's|#include "collector/([a-z]+)/|\1|' | sort -u)
  for target in $used; do
    [ "$target" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "FAIL: $folder/ includes $target/, an arrow the drawing does not have:" >&2
         grep -rn "#include \"collector/$target/" "$folder" >&2
         status=1 ;;
    esac
  done
done
[ $status = 0 ] && echo "every include between kx70d's folders follows an arrow"
exit $status
