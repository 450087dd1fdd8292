#!/usr/bin/env bash
# Renders a busy IT song of our own whose notes play on past the next note
# (bench/it_past_notes_module.cpp: 16 channels, a note on each every row, the pool of
# past notes full) for 150 seconds at 44100 Hz with linear interpolation, with
# tunecrate-cli and the two reference command-line players (xmp, openmpt123) where they
# are installed; prints each player's CPU seconds (best of three) and how many times less
# CPU tunecrate-cli takes.
#   bench/it_past_notes_speed.sh [BUILD_DIR]      BUILD_DIR defaults to ./build
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/tunecrate-cli
seconds=150
runs=3
[ -x "$cli" ] || { echo "it_past_notes_speed: $cli not found; build the tunecrate-cli target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -std=c++20 -O2 -I "$root/tools/itwriter" \
    "$root/bench/it_past_notes_module.cpp" "$root/tools/itwriter/itwriter.cpp" -o "$work/make_module"
module=$work/past_notes.it
"$work/make_module" "$module"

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
printf '%-14s %12s %12s %12s %10s %10s\n' song tunecrate_s xmp_s openmpt_s vs_xmp vs_openmpt
awk -v s="past_notes.it" -v o="$ours" -v x="$xmp_cpu" -v m="$mpt_cpu" 'BEGIN {
    rx = (x == "-" || o <= 0) ? "-" : sprintf("%.1fx", x / o)
    rm = (m == "-" || o <= 0) ? "-" : sprintf("%.1fx", m / o)
    printf "%-14s %12.3f %12s %12s %10s %10s\n", s, o, x, m, rx, rm }'
echo "(goal: at least 3x less CPU than either reference player)"
