#!/usr/bin/env bash
# The engine's units include only units listed before them in engine/README.md's
# layer table: no include reaches up, so no include circle can form.
#   engine_layers.sh ENGINE_DIR
set -u
dir=${1:?engine directory}
mapfile -t order < <(sed -n 's/^| `\([a-z_]*\)` |.*/\1/p' "$dir/README.md")
[ "${#order[@]}" -gt 0 ] || { echo "no layer table in $dir/README.md"; exit 1; }
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
status=0
for file in "$dir"/*.h "$dir"/*.cpp; do
    unit=$(basename "$file"); unit=${unit%.*}
    if [ -z "${rank[$unit]+set}" ]; then echo "$file: unit $unit is not in the layer table"; status=1; continue; fi
    while read -r included; do
        [ -n "${rank[$included]+set}" ] || continue  # not an engine unit (platform or system)
        if [ "${rank[$included]}" -gt "${rank[$unit]}" ]; then
            echo "$file includes $included.h, a unit above it"; status=1
        fi
    done < <(sed -n 's/^#include "\([a-z_]*\)\.h".*/\1/p' "$file")
done
[ "$status" -eq 0 ] && echo "engine layers: ${#order[@]} units, every include points down"
exit "$status"
