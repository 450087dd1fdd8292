#!/usr/bin/env bash
# The window as a desktop player on a session bus of its own (dbus-run-session) and a
# virtual X server, steered by Debian's playerctl as a desktop's media controls are:
#  - three files on the command line play in turn: the device is given each file's
#    render, in that order;
#  - playerctl finds the player and reads its metadata and position;
#  - pause holds the device (it is given only silence) and play goes on from there;
#  - next, previous, position, loop and shuffle;
#  - volume 0.5 halves what the device is given, and reads back; the module types the
#    player takes are those the desktop entry names;
#  - a second `tunecrate FILE` hands the file to the open window and exits 0, and one
#    window remains; `--new-window` opens a second one.
#
#   media_bus.sh TUNECRATE TUNECRATE-CLI FIND-BYTES MODULE1 MODULE2 MODULE3
# Exit 77 (skipped) when dbus-run-session, playerctl or the X tools are not installed.
set -u
for tool in dbus-run-session dbus-send playerctl Xvfb xdotool od; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
if [ -z "${TUNECRATE_OWN_BUS:-}" ]; then
    TUNECRATE_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
app=$1
cli=$2
find_bytes=$3
modules=("$4" "$5" "$6")

work=$(mktemp -d)
xvfb_pid=
app_pid=
other_pid=
recorder_pid=
cleanup() {
    # The recorder's cat may wait for a writer that never comes.
    if [ -n "$recorder_pid" ]; then
        touch "$work/stop"
        for pid in $(pgrep -P "$recorder_pid"); do kill "$pid" 2>/dev/null; done
    fi
    for pid in $other_pid $app_pid $recorder_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$work/app.log" ] && { echo "--- program output:"; cat "$work/app.log"; }
    exit 1
}
wait_for() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
player() { playerctl --player=tunecrate "$@" 2>&1; }
is() { [ "$(player "${@:2}")" = "$1" ]; }

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export SDL_AUDIODRIVER=disk
# The device is opened anew for each file, and SDL's disk driver starts its file afresh
# each time: through a FIFO, every opening's sound lands in one recording.
heard=$work/heard.raw
mkfifo "$work/device"
: >"$heard"
(while [ ! -e "$work/stop" ]; do cat "$work/device" >>"$heard"; done) &
recorder_pid=$!
windows() { xdotool search --onlyvisible --name '^PocketTuneCrate - rwk0371$' 2>/dev/null | wc -l; }

SDL_DISKAUDIOFILE=$work/device "$app" "${modules[@]}" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^PocketTuneCrate - rwk0371$' | head -n1)
[ -n "$window" ] || fail "no window appeared"

# The three files in turn: each one's render from its first sound, a quarter of a
# second of it, found in the recording after the one before.
wait_for 50 is Playing status || fail "playerctl does not see the player play: $(player status)"
first_sound() { od -An -v -tx4 -w4 -j "$2" "$1" | grep -n -m1 -v ' 00000000$' | cut -d: -f1; }
for module in "${modules[@]}"; do
    "$cli" render "$module" -o "$work/$(basename "$module").wav" >/dev/null 2>&1 || fail "cannot render $module"
done
heard_in_turn() {
    local from=0 module wav data start at
    for module in "${modules[@]}"; do
        wav=$work/$(basename "$module").wav
        data=$(($(grep -obUa data "$wav" | head -n1 | cut -d: -f1) + 8))
        start=$((data + ($(first_sound "$wav" "$data") - 1) * 4))
        at=$("$find_bytes" "$heard" "$from" "$wav" "$start" 44100)
        [ "$at" -ge 0 ] 2>/dev/null || return 1
        from=$((at + 44100))
    done
}
wait_for 150 heard_in_turn || fail "the device was not given the three renders in turn"
echo "ok: three files on the command line played in turn, each the very bytes of its render"

# What the desktop reads.
[ "$(playerctl --list-all 2>&1)" = tunecrate ] || fail "playerctl lists $(playerctl --list-all 2>&1)"
title=$(player metadata xesam:title)
url=$(player metadata xesam:url)
length=$(player metadata mpris:length)
track=$(player metadata mpris:trackid | tr -d "'")
# Which of the three files plays (the queue goes round meanwhile).
playing_file() {
    local url=$1 i
    now=-1
    for i in 0 1 2; do [[ "$url" == file://*/"$(basename "${modules[$i]}")" ]] && now=$i; done
}
playing_file "$url"
[ -n "$title" ] && [ "$now" -ge 0 ] || fail "metadata: title '$title', url '$url'"
[ "$length" -gt 1000000 ] 2>/dev/null && [[ "$track" == /* ]] || fail "metadata: length '$length', track '$track'"
[ "$(player loop)" = Playlist ] && [ "$(player shuffle)" = Off ] || fail "loop $(player loop), shuffle $(player shuffle)"
echo "ok: playerctl reads title '$title', its file, its length $length us, loop Playlist, shuffle Off"

# Pause holds the device; play goes on where it was. Early in the file, so that its
# pass does not end before the position is read again.
player position 0.2 >/dev/null
player pause >/dev/null
wait_for 20 is Paused status || fail "status after pause: $(player status)"
paused_at=$(player position)
sleep 0.5
size=$(stat -c %s "$heard")
sleep 1
size2=$(stat -c %s "$heard")
[ -z "$(od -An -v -tx4 -w4 -j "$size" -N $((size2 - size)) "$heard" | grep -v ' 00000000$')" ] ||
    fail "the device was given sound while paused"
[ "$(player position)" = "$paused_at" ] || fail "the position moved while paused: $paused_at, $(player position)"
player play-pause >/dev/null
wait_for 20 is Playing status || fail "status after play-pause: $(player status)"
resumed_at=$(player position)
awk -v a="$paused_at" -v b="$resumed_at" 'BEGIN { exit !(b >= a && b < a + 0.5) }' ||
    fail "paused at $paused_at s, went on from $resumed_at s"
sounds_again() { [ -n "$(first_sound "$heard" "$size2")" ]; }
wait_for 50 sounds_again || fail "the device was given no sound after play"
echo "ok: pause held the device (silent for a second) and play went on from $paused_at s"

# Next, previous, position, loop, shuffle.
plays() { [[ "$(player metadata xesam:url)" == */"$(basename "$1")" ]]; }
# The files are a few seconds long: from here on each one loops, so that none ends
# between a step and its check.
player loop Track >/dev/null
wait_for 20 is Track loop || fail "loop Track gave $(player loop)"
playing_file "$(player metadata xesam:url)"
player next >/dev/null
wait_for 20 plays "${modules[$(((now + 1) % 3))]}" || fail "next from file $now gave $(player metadata xesam:url)"
player previous >/dev/null
wait_for 20 plays "${modules[$now]}" || fail "previous gave $(player metadata xesam:url)"
player position 1.5 >/dev/null
sleep 0.2
awk -v p="$(player position)" 'BEGIN { exit !(p >= 1.5 && p < 2.2) }' || fail "position 1.5 gave $(player position)"
player shuffle On >/dev/null
wait_for 20 is On shuffle || fail "shuffle On gave $(player shuffle)"
player shuffle Off >/dev/null
wait_for 20 is Off shuffle || fail "shuffle Off gave $(player shuffle)"
player loop None >/dev/null
wait_for 20 is None loop || fail "loop None gave $(player loop)"
player loop Track >/dev/null
echo "ok: next, previous, position, loop and shuffle"

# Volume: half the level, heard at once, read back; then the player's own level again.
peak_of() { od -An -v -td2 -w2 -j "$2" -N "$3" "$1" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > p) p = v } END { print p + 0 }'; }
playing_file "$(player metadata xesam:url)"
wav=$work/$(basename "${modules[$now]}").wav
data=$(($(grep -obUa data "$wav" | head -n1 | cut -d: -f1) + 8))
pass_bytes=$(($(stat -c %s "$wav") - data))
full_peak=$(peak_of "$wav" "$data" "$pass_bytes")
player volume 0.5 >/dev/null
wait_for 20 awk -v v="$(player volume)" 'BEGIN { exit !(v == 0.5) }' || fail "volume 0.5 reads back $(player volume)"
# Past the device's own buffers, then one whole pass of the looping file and a second
# more (the loop may come round with a gap).
sleep 0.3
from=$(stat -c %s "$heard")
span=$((pass_bytes + 176400))
wait_for 200 eval '[ $(($(stat -c %s "$heard") - from)) -ge "$span" ]' || fail "the device took no whole pass"
half_peak=$(peak_of "$heard" "$from" "$span")
awk -v h="$half_peak" -v f="$full_peak" 'BEGIN { exit !(f > 1000 && h >= 0.49 * f && h <= 0.51 * f) }' ||
    fail "at volume 0.5 the peak is $half_peak, the file's own $full_peak"
player volume 1 >/dev/null
wait_for 20 awk -v v="$(player volume)" 'BEGIN { exit !(v == 1) }' || fail "volume 1 reads back $(player volume)"
types=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tunecrate /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:SupportedMimeTypes 2>&1)
for type in audio/x-xm audio/x-mod audio/x-s3m; do
    [[ "$types" == *"\"$type\""* ]] || fail "SupportedMimeTypes lacks $type: $types"
done
echo "ok: volume 0.5 gave the peak $half_peak of the file's $full_peak, and reads back; types $(echo "$types" | grep -o 'audio/[a-z0-9-]*' | tr '\n' ' ')"

# One window a session: a second start hands its file over and exits.
handed=${modules[$(((now + 1) % 3))]}
SDL_DISKAUDIOFILE=$work/second.raw timeout 20 "$app" "$handed" >"$work/second.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second.log")"
wait_for 20 plays "$handed" || fail "the handed file does not play: $(player metadata xesam:url)"
[ "$(windows)" -eq 1 ] || fail "$(windows) windows after a second start"
timeout 20 "$app" >"$work/second.log" 2>&1 || fail "a second start without files failed: $(cat "$work/second.log")"
[ "$(windows)" -eq 1 ] || fail "$(windows) windows after a second start without files"
echo "ok: a second start handed its file to the open window and exited 0; one window"

SDL_DISKAUDIOFILE=$work/other.raw "$app" --new-window >"$work/other.log" 2>&1 &
other_pid=$!
wait_for 100 eval '[ "$(windows)" -eq 2 ]' || fail "--new-window gave $(windows) windows"
wait_for 50 eval '[ "$(playerctl --list-all 2>&1 | wc -l)" -eq 2 ]' || fail "playerctl lists $(playerctl --list-all 2>&1)"
echo "ok: --new-window opened a second window, on the bus as $(playerctl --list-all | grep instance)"

# The second window lies over the first: it goes first, as a session's end ends it.
kill -TERM "$other_pid"
wait "$other_pid"
status=$?
other_pid=
[ "$status" -eq 0 ] || fail "the second window ended with exit code $status"
# The quit key of the first window still ends it cleanly.
xdotool mousemove --window "$window" 54 188 click 1
wait_for 100 eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the quit key did not end the program"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "the program ended with exit code $status"
echo "ok: the quit key ended the first window with exit code 0"
