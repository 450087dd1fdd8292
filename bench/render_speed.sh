#!/usr/bin/env bash
# Times `tunecrate-cli render` of 60 seconds of audio from our own 32- and 8-channel
# modules (bench/render_speed_module.cpp), as a whole process with the WAV writing,
# and prints the real-time factor (audio seconds per CPU second, best of three runs)
# and the peak resident size.
#   bench/render_speed.sh [BUILD_DIR]      BUILD_DIR defaults to ./build
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tunecrate-cli
seconds=60
runs=3
[ -x "$cli" ] || { echo "render_speed: $cli not found; build the tunecrate-cli target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -std=c++20 -O2 -I "$root/tools/xmwriter" "$root/bench/render_speed_module.cpp" \
    "$root/tools/xmwriter/xmwriter.cpp" -o "$work/make_module"

# CPU seconds (user + system, from the shell's own accounting of its children, in
# milliseconds) and peak resident KiB (from GNU time when present, else 0) of one render.
measure() {
    local module=$1 cpu rss=0
    local TIMEFORMAT='%3U %3S'
    if [ -x /usr/bin/time ]; then
        cpu=$( { time /usr/bin/time -f "%M" -o "$work/rss" "$cli" render "$module" -o "$work/out.wav" \
                    --seconds "$seconds" >/dev/null; } 2>&1 )
        rss=$(cat "$work/rss")
    else
        cpu=$( { time "$cli" render "$module" -o "$work/out.wav" --seconds "$seconds" >/dev/null; } 2>&1 )
    fi
    awk -v c="$cpu" -v r="$rss" 'BEGIN { split(c, t, " "); printf "%.3f %d\n", t[1] + t[2], r }'
}

printf '%-10s %10s %10s %12s %10s %8s\n' channels module_kb cpu_s realtime_x goal_x rss_kib
for channels in 32 8; do
    module=$work/bench$channels.xm
    "$work/make_module" "$module" "$channels"
    best=""
    rss=0
    for _ in $(seq "$runs"); do
        read -r cpu kib < <(measure "$module")
        if [ -z "$best" ] || awk -v a="$cpu" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$cpu; fi
        [ "$kib" -gt "$rss" ] && rss=$kib
    done
    goal=$([ "$channels" -eq 32 ] && echo 800 || echo 3000)
    awk -v c="$channels" -v size="$(stat -c %s "$module")" -v cpu="$best" -v s="$seconds" -v goal="$goal" -v rss="$rss" \
        'BEGIN { f = cpu > 0 ? s / cpu : 0; printf "%-10d %10.0f %10.3f %12.0f %10d %8d\n", c, size / 1024, cpu, f, goal, rss }'
done
