#!/usr/bin/env bash
# Fails when a source folder includes from a floor above its own, naming the
# file and line. Run by `make test`; with a folder argument, checks that tree.
#
# The floors, from the bottom. Each rests only on the ones below it:
#   kit       the platform layer: nothing of the application
#   common    strings, settings keys and the XML reader, shared with plug-ins
#   model     the design model, file format and, in model/services, every
#             interface the model calls that a higher floor implements
#   controls  shared controls, the editor host and the function registry that
#             the subsystems above register into
#   text      text items and text on paths
#   canvas printing   the editors built on text items (side by side)
#   browsers import   the browsers and import sheets, built on the editors
#   plugins   bundles: kit, common and what they need, never the application
#   shell     the application itself: delegate, windows, library, preferences
#   app       main() only
# An interface implemented above and called below lives below, with its caller.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
floors=(kit common model controls "text" "canvas printing" "browsers import" plugins shell app)

declare -A floor
for i in "${!floors[@]}"; do
  for folder in ${floors[$i]}; do floor[$folder]=$i; done
done

status=0
for folder in "${!floor[@]}"; do
  [ -d "$root/$folder" ] || continue
  mine=${floor[$folder]}
  while IFS=: read -r file line text; do
    target=${text#*\"}
    target=${target%%/*}
    [ -n "${floor[$target]+set}" ] || continue
    if [ "${floor[$target]}" -gt "$mine" ]; then
      echo "${file#"$root"/}:$line: $folder includes from $target, a floor above it: ${text#\#include }"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$root/$folder" \
             --include='*.h' --include='*.cpp' --include='*.hpp' --include='*.c' || true)
done

if [ "$status" -eq 0 ]; then
  echo "check-floors: every include points down"
fi
exit "$status"
