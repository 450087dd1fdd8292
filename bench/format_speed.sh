#!/usr/bin/env bash
# Renders busy MOD and S3M songs of our own (bench/format_speed_module.cpp) for 300
# seconds at 44100 Hz with linear interpolation, side by side in one run, with
# tunecrate-cli and the two reference command-line players (xmp, openmpt123) where they
# are installed; prints each player's CPU seconds (best of three) and how many times
# less CPU tunecrate-cli takes.
#   bench/format_speed.sh [BUILD_DIR]      BUILD_DIR defaults to ./build
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tunecrate-cli
seconds=300
runs=3
[ -x "$cli" ] || { echo "format_speed: $cli not found; build the tunecrate-cli target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -std=c++20 -O2 -I "$root/tools/modwriter" -I "$root/tools/s3mwriter" \
    "$root/bench/format_speed_module.cpp" "$root/tools/modwriter/modwriter.cpp" "$root/tools/s3mwriter/s3mwriter.cpp" \
    -o "$work/make_module"

# CPU seconds (user + system) of one command.
cpu_of() {
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk -v c="$t" 'BEGIN { split(c, x, " "); printf "%.3f\n", x[1] + x[2] }'
}

best_of() {
    local best="" cpu
    for _ in $(seq "$runs"); do
        cpu=$(cpu_of "$@")
        if [ -z "$best" ] || awk -v a="$cpu" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$cpu; fi
    done
    echo "$best"
}

printf '%-14s %12s %12s %12s %10s %10s\n' song tunecrate_s xmp_s openmpt_s vs_xmp vs_openmpt
for entry in mod4.mod:4 mod8.mod:8 s3m16.s3m:16 s3m32.s3m:32; do
    song=${entry%%:*}
    channels=${entry##*:}
    module=$work/$song
    "$work/make_module" "$module" "$channels"
    ours=$(best_of "$cli" render "$module" -o "$work/ours.wav" --seconds "$seconds" --interpolation linear)
    xmp_cpu=-
    if command -v xmp >/dev/null; then
        xmp_cpu=$(best_of xmp -q --nocmd -l -i linear -f 44100 -t "$seconds" -o "$work/xmp.wav" "$module")
    fi
    mpt_cpu=-
    if command -v openmpt123 >/dev/null; then
        mpt_cpu=$(best_of openmpt123 -q --render --force --no-float --samplerate 44100 --filter 2 --repeat -1 \
            --end-time "$seconds" "$module")
    fi
    awk -v s="$song" -v o="$ours" -v x="$xmp_cpu" -v m="$mpt_cpu" 'BEGIN {
        rx = (x == "-" || o <= 0) ? "-" : sprintf("%.1fx", x / o)
        rm = (m == "-" || o <= 0) ? "-" : sprintf("%.1fx", m / o)
        printf "%-14s %12.3f %12s %12s %10s %10s\n", s, o, x, m, rx, rm }'
done
echo "(goal: at least 3x less CPU than either reference player)"
