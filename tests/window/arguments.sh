#!/usr/bin/env bash
# The player's command line, without a display: help and version answer on the
# terminal, usage errors exit 2 with the usage on stderr, and a file with no display
# to show it on is a failure to open the window.
#
#   arguments.sh TUNECRATE VERSION
set -u
app=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# arguments | exit code | stream that speaks (out, err) | a line it must hold (regex)
cases=(
    "--help|0|out|^usage: tunecrate \[OPTION\]\.\.\. \[FILE\]\.\.\.$"
    "-h|0|out|^  --version     the program's version$"
    "--help|0|out|^  --new-window  "
    "--help|0|out|^  --enqueue     "
    "--version|0|out|^tunecrate ${version//./\\.}$"
    "song.xm --version|0|out|^tunecrate ${version//./\\.}$"
    "--bogus|2|err|^tunecrate: unknown option '--bogus'$"
    "-x song.xm|2|err|^usage: tunecrate \[OPTION\]\.\.\. \[FILE\]\.\.\.$"
    "a.xm b.xm|1|err|^tunecrate: cannot open a window: "
    "--enqueue a.xm b.xm|1|err|^tunecrate: cannot open a window: "
    "--new-window a.xm|1|err|^tunecrate: cannot open a window: "
    "-- --help --version|1|err|^tunecrate: cannot open a window: "
    "song.xm|1|err|^tunecrate: cannot open a window: "
    "-- -song.xm|1|err|^tunecrate: cannot open a window: "
)
for row in "${cases[@]}"; do
    IFS='|' read -r args code stream pattern <<<"$row"
    read -r -a argv <<<"$args"
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work" \
        "$app" "${argv[@]}" >"$work/out" 2>"$work/err"
    status=$?
    quiet=err
    [ "$stream" = err ] && quiet=out
    if [ "$status" -ne "$code" ]; then
        echo "FAIL: tunecrate $args: exit code $status, not $code"
    elif ! grep -qE -- "$pattern" "$work/$stream"; then
        echo "FAIL: tunecrate $args: std$stream has no line /$pattern/:"
        cat "$work/$stream"
    elif [ -s "$work/$quiet" ]; then
        echo "FAIL: tunecrate $args: std$quiet is not empty:"
        cat "$work/$quiet"
    else
        echo "ok: tunecrate $args: exit $code"
        continue
    fi
    failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
