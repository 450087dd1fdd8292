#!/usr/bin/env bash
# The real player window under a virtual X server of its own:
#  - the window is cut to the device's outline and carries the program's icon;
#  - a click on key 5 plays tune 5: SDL's disk audio driver records what the
#    device is given, which must equal `tunecrate-cli render --tune 5`;
#  - a drag on the bare face moves the window, a drag that starts on a key does not;
#  - the quit key ends the program with exit code 0;
#  - `tunecrate MODULE` plays that file: the device is given the bytes of
#    `tunecrate-cli render MODULE`; a file the loader refuses plays nothing.
#
#   end_to_end.sh TUNECRATE TUNECRATE-CLI MODULE
# Exit 77 (skipped) when the X tools are not installed.
set -u
app=$1
cli=$2
module=$3
for tool in Xvfb xdotool xwininfo xprop od cmp; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$work/app.log" ] && { echo "--- program output:"; cat "$work/app.log"; }
    exit 1
}
# Polls a condition for up to $1 tenths of a second.
wait_for() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A display of our own: the server picks a free number and writes it when ready.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# Under LeakSanitizer: the session bus library keeps a buffer for the whole run.
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

export SDL_AUDIODRIVER=disk
# No session bus: the window as it works without one (and apart from any other window).
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$work
# Starts the program with the arguments given, recording its sound to $heard, and
# waits for its window.
start_app() {
    heard=$work/heard$((++starts)).raw
    SDL_DISKAUDIOFILE=$heard "$app" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^PocketTuneCrate - rwk0371$' | head -n1)
    [ -n "$window" ] || fail "no window appeared"
    sleep 0.3
}
starts=0
start_app

# The icon, for task bars and window lists, and the class that the desktop entry
# names (StartupWMClass) so that desktops match the window to the entry.
xprop -id "$window" _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) = .*64 x 64' ||
    fail "the window has no 64 x 64 icon: $(xprop -id "$window" _NET_WM_ICON | head -n2)"
xprop -id "$window" WM_CLASS | grep -q '"tunecrate"' || fail "the window's class is $(xprop -id "$window" WM_CLASS)"
echo "ok: the window has its icon and the class tunecrate"

geometry() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p'; }

# The outline: the window is 225 x 371 but its bounding shape is smaller.
info=$(xwininfo -id "$window" -shape)
echo "$info" | grep -q 'Width: 225' && echo "$info" | grep -q 'Height: 371' || fail "window is not 225 x 371"
extents=$(echo "$info" | sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+.*/\1 \2/p')
read -r shape_w shape_h <<<"$extents"
[ -n "$shape_w" ] && [ "$shape_w" -lt 225 ] && [ "$shape_h" -lt 371 ] || fail "window is not shaped: $extents"
echo "ok: shaped to ${shape_w} x ${shape_h} within 225 x 371"

# Drag on the bare face below the keys: the window follows the pointer.
read -r x0 y0 <<<"$(geometry)"
xdotool mousemove --window "$window" 20 340 mousedown 1
sleep 0.2
xdotool mousemove_relative -- 25 15
sleep 0.2
xdotool mousemove_relative -- 15 15
sleep 0.2
xdotool mouseup 1
moved_to() { [ "$(geometry)" = "$1 $2" ]; }
wait_for 50 moved_to $((x0 + 40)) $((y0 + 30)) || fail "drag moved the window from $x0,$y0 to $(geometry)"
x1=$((x0 + 40))
y1=$((y0 + 30))
echo "ok: drag on the face moved the window by 40,30"

# The same gesture starting on the stop key leaves the window where it is.
xdotool mousemove --window "$window" 86 181 mousedown 1
sleep 0.2
xdotool mousemove_relative -- 30 20
sleep 0.2
xdotool mouseup 1
sleep 0.5
read -r x2 y2 <<<"$(geometry)"
[ "$x2" -eq "$x1" ] && [ "$y2" -eq "$y1" ] || fail "a press on a key moved the window to $x2,$y2"
echo "ok: a press on a key does not move the window"

# What the device was given against an offline render, both from their first
# sound on: the device opens paused and records silence until the ring is rendered.
seconds=2
bytes=$((seconds * 44100 * 4))
heard_enough() { [ -f "$heard" ] && [ "$(stat -c %s "$heard")" -ge $((bytes * 2)) ]; }
# Offset in bytes of the first frame that is not silent.
first_sound() { od -An -v -tx4 -w4 -j "$2" "$1" | grep -n -m1 -v ' 00000000$' | cut -d: -f1; }
# heard_render WHAT RENDER-ARGUMENTS...: the device played the very bytes of the render.
heard_render() {
    local what=$1 wav=$work/render.wav data heard_at render_at
    shift
    wait_for 150 heard_enough || fail "the device recorded $(stat -c %s "$heard" 2>/dev/null || echo 0) bytes"
    "$cli" render "$@" -o "$wav" --seconds $((seconds + 1)) >"$work/render.log" 2>&1 ||
        fail "tunecrate-cli render $*: $(cat "$work/render.log")"
    data=$(grep -obUa data "$wav" | head -n1 | cut -d: -f1)
    [ -n "$data" ] || fail "no data chunk in the rendered WAV"
    data=$((data + 8))
    heard_at=$(first_sound "$heard" 0)
    render_at=$(first_sound "$wav" "$data")
    [ -n "$heard_at" ] && [ -n "$render_at" ] || fail "$what is silent"
    cmp -n "$bytes" -i "$(((heard_at - 1) * 4)):$((data + (render_at - 1) * 4))" "$heard" "$wav" ||
        fail "the device was given other bytes than the offline render of $what"
}

# Key 5.
xdotool mousemove --window "$window" 85 254 click 1
heard_render "tune 5" --tune 5
echo "ok: key 5 played the very bytes of tune 5's render for $seconds s"

# The quit key ends the program cleanly.
quit_app() {
    xdotool mousemove --window "$window" 54 188 click 1
    wait_for 100 eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the quit key did not end the program"
    wait "$app_pid"
    local status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
}
quit_app
echo "ok: the quit key ended the program with exit code 0"

# A module file on the command line plays as if dropped on the window.
start_app "$module"
heard_render "$(basename "$module")" "$module"
quit_app
echo "ok: tunecrate $(basename "$module") played the very bytes of its render for $seconds s"

# A file the loader refuses leaves the window up and silent.
start_app "$work/no such file.xm"
sleep 1
[ -z "$(first_sound "$heard" 0 2>/dev/null)" ] || fail "a file that does not exist gave sound"
quit_app
echo "ok: tunecrate with a file that does not exist opens the window and plays nothing"
