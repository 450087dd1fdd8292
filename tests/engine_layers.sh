#!/usr/bin/env bash
# The engine's units include only units listed before them in engine/README.md's
# layer table: no include reaches up, so no include circle can form. The engine
# includes nothing of platform/ or output/, and the output stage includes nothing
# of the window, the CLI or the tools above it.
#   engine_layers.sh SOURCE_DIR
set -u
root=${1:?source directory}
dir=$root/engine
mapfile -t order < <(sed -n 's/^| `\([a-z0-9_]*\)` |.*/\1/p' "$dir/README.md")
[ "${#order[@]}" -gt 0 ] || { echo "no layer table in $dir/README.md"; exit 1; }
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
status=0
for file in "$dir"/*.h "$dir"/*.cpp; do
    unit=$(basename "$file"); unit=${unit%.*}
    if [ -z "${rank[$unit]+set}" ]; then echo "$file: unit $unit is not in the layer table"; status=1; continue; fi
    while read -r included; do
        if [ -z "${rank[$included]+set}" ]; then
            if [ -e "$root/platform/$included.h" ] || [ -e "$root/output/$included.h" ]; then
                echo "$file includes $included.h, which lies outside the engine"; status=1
            fi
            continue
        fi
        if [ "${rank[$included]}" -gt "${rank[$unit]}" ]; then
            echo "$file includes $included.h, a unit above it"; status=1
        fi
    done < <(sed -n 's/^#include "\([a-z0-9_]*\)\.h".*/\1/p' "$file")
done
for file in "$root"/output/*.h "$root"/output/*.cpp; do
    while read -r included; do
        [ -n "${rank[$included]+set}" ] && continue
        [ -e "$root/platform/$included.h" ] || [ -e "$root/output/$included.h" ] && continue
        [ -e "$root/$included.h" ] || [ -n "$(find "$root/tools" "$root/desktop" -name "$included.h" 2>/dev/null)" ] || continue
        echo "$file includes $included.h, which lies above the output stage"; status=1
    done < <(sed -n 's/^#include "\([A-Za-z0-9_]*\)\.h".*/\1/p' "$file")
done
[ "$status" -eq 0 ] && echo "engine layers: ${#order[@]} units, every include points down; the output stage stays below its clients"
exit "$status"
