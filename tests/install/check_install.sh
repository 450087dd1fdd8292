#!/usr/bin/env bash
# What an installation holds: the two programs, the desktop entry, the icons, the
# manual pages and the AppStream metainfo, each checked with the desktop's own tools,
# and nothing else.
#
#   check_install.sh --build DIR   install build directory DIR (cmake --install) under
#                                  a temporary root with prefix /usr/local, and check it
#   check_install.sh --deb FILE    unpack Debian package FILE and check it (prefix /usr)
#   check_install.sh --root DIR --prefix PREFIX   check the tree DIR/PREFIX
# Exit 77 (skipped) when a checking tool is not installed.
set -u
for tool in desktop-file-validate appstreamcli groff; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

root=
prefix=
case "${1:-}" in
--build)
    root=$work/root
    prefix=/usr/local
    DESTDIR=$root "${CMAKE:-cmake}" --install "$2" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        fail "cmake --install $2: $(cat "$work/install.log")"
    ;;
--deb)
    root=$work/root
    prefix=/usr
    dpkg-deb -x "$2" "$root" || fail "cannot unpack $2"
    ;;
--root)
    root=$2
    prefix=$4
    ;;
*)
    sed -n '5,9s/^# \{0,1\}//p' "$0"
    exit 2
    ;;
esac
tree=$root$prefix
[ -d "$tree" ] || fail "nothing installed under $prefix"

# The ID that names the desktop entry, the icons and the metainfo.
entries=("$tree"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || fail "not one desktop entry: ${entries[*]}"
id=$(basename "${entries[0]}" .desktop)
version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$tree/share/metainfo/$id.metainfo.xml" 2>/dev/null)
[ -n "$version" ] || fail "no release version in share/metainfo/$id.metainfo.xml"
echo "ok: $id $version"

# Exactly these files.
sizes=(16 22 24 32 48 64 128 256)
{
    echo bin/tunecrate
    echo bin/tunecrate-cli
    echo "share/applications/$id.desktop"
    echo "share/metainfo/$id.metainfo.xml"
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    for size in "${sizes[@]}"; do echo "share/icons/hicolor/${size}x${size}/apps/$id.png"; done
    echo share/man/man1/tunecrate.1.gz
    echo share/man/man1/tunecrate-cli.1.gz
    echo share/doc/tunecrate/copyright
    echo share/doc/tunecrate/changelog.gz
} | sort >"$work/expected"
(cd "$root" && find . ! -type d | sed 's|^\./||') | sed "s|^${prefix#/}/||" | sort >"$work/found"
diff -u "$work/expected" "$work/found" >"$work/diff" || fail "installed files differ (- missing, + extra):
$(tail -n +3 "$work/diff")"
echo "ok: the $(wc -l <"$work/found") files and no others"

# The programs run and say the version.
for program in tunecrate tunecrate-cli; do
    [ -x "$tree/bin/$program" ] || fail "bin/$program is not executable"
    said=$("$tree/bin/$program" --version 2>&1)
    [ "$said" = "$program $version" ] || fail "$program --version said '$said', not '$program $version'"
done
echo "ok: both programs say version $version"

# The desktop entry: valid, and it opens XM files with the program under the icon's name.
entry=$tree/share/applications/$id.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
for line in "Exec=tunecrate %F" "Icon=$id" "GenericName=Music player" "Type=Application"; do
    grep -qxF "$line" "$entry" || fail "the desktop entry has no line '$line'"
done
grep -q '^MimeType=\(.*;\)\{0,1\}audio/x-xm;' "$entry" || fail "the desktop entry does not take audio/x-xm"
grep -q '^MimeType=\(.*;\)\{0,1\}audio/x-mod;' "$entry" || fail "the desktop entry does not take audio/x-mod"
grep -q '^MimeType=\(.*;\)\{0,1\}audio/x-s3m;' "$entry" || fail "the desktop entry does not take audio/x-s3m"
grep -q '^MimeType=\(.*;\)\{0,1\}audio/x-it;' "$entry" || fail "the desktop entry does not take audio/x-it"
grep -q '^Categories=.*Audio;.*Player;' "$entry" || fail "the desktop entry is not in Audio and Player"
echo "ok: desktop entry valid, opens audio/x-xm, audio/x-mod, audio/x-s3m and audio/x-it with 'tunecrate %F'"

# The icons: a PNG of each size (width and height from its header), and the SVG.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }'; }
for size in "${sizes[@]}"; do
    png=$tree/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
done
grep -q '<svg ' "$tree/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not an SVG"
echo "ok: icons at ${sizes[*]} pixels and scalable"

# The manual pages, compressed, format without a warning and carry the version.
for page in tunecrate tunecrate-cli; do
    gzip -t "$tree/share/man/man1/$page.1.gz" 2>/dev/null || fail "$page.1.gz is not gzip"
    file=$work/$page.1
    gzip -dc "$tree/share/man/man1/$page.1.gz" >"$file"
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -Tutf8 -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
    grep -q "^\.TH .* \"${page//-/\\\\-} ${version//./\\.}\"" "$file" || fail "$page.1 does not name version $version"
done
grep -q 'tunecrate\\-cli' "$work/tunecrate.1" || fail "tunecrate.1 does not point to tunecrate-cli"
echo "ok: both manual pages format without warnings"

# The changelog names this version first; the copyright file is in Debian's format.
gzip -dc "$tree/share/doc/tunecrate/changelog.gz" | head -n 1 | grep -q "^tunecrate ($version) " ||
    fail "the changelog does not begin with version $version"
head -n 1 "$tree/share/doc/tunecrate/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
echo "ok: changelog and copyright"

# The metainfo: valid (without the network), naming the entry and with a screenshot.
metainfo=$tree/share/metainfo/$id.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
grep -qF "<id>$id</id>" "$metainfo" || fail "the metainfo's ID is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q '<image>https\?://[^<]*\.png</image>' "$metainfo" || fail "the metainfo has no screenshot"
# The module types it provides are those the desktop entry opens.
for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    case $type in audio/x-*) grep -qF "<mediatype>$type</mediatype>" "$metainfo" ||
        fail "the metainfo does not provide $type, which the desktop entry opens" ;; esac
done
echo "ok: metainfo valid"
