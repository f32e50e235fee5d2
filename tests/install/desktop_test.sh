#!/usr/bin/env bash
# The desktop files validate, name each other consistently, and the MIME type
# is what a desktop recognises for patches of both signatures, by name and by
# content, without taking over the other *.pat files.
# Usage: desktop_test.sh DESKTOP_ENTRY METAINFO MIME_PACKAGE ICON_FOLDER PATCH_RORED PATCH_QUORLEND
set -uo pipefail
entry=$1 metainfo=$2 mime=$3 icons=$4 rored=$5 quorlend=$6
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
type=application/x-gearloft-patch

# It exits 0 on hints too: clean means it says nothing.
if ! out=$(desktop-file-validate "$entry" 2>&1) || [ -n "$out" ]; then fail "desktop-file-validate $entry: $out"; fi
# The wizard takes no file from its command line, so neither file offers it
# as a program that opens patches; where an entry does, Exec must pass the file.
if grep -q '^MimeType=' "$entry"; then
    grep -qE '^Exec=.* %[fFuU]' "$entry" || fail "$entry declares a MIME type but Exec takes no file"
fi
[ "$(grep -c '^MimeType=' "$entry")" = "$(xmllint --xpath 'count(/component/provides/mediatype)' "$metainfo")" ] ||
    fail "the desktop entry and the metainfo disagree on the types the wizard opens"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"

xpath() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
[ "$(xpath 'string(/component/id)')" = example.gearloft.Patch ] ||
    fail "the metainfo's id is not example.gearloft.Patch"
[ "$(xpath 'string(/component/launchable[@type="desktop-id"])')" = "$(basename "$entry")" ] ||
    fail "the metainfo does not launch $(basename "$entry")"
[ "$(xpath 'string(/component/project_license)')" = MIT ] || fail "the metainfo's licence is not MIT"
[ -n "$(xpath 'string(/component/screenshots/screenshot/image)')" ] || fail "the metainfo has no screenshot"

# The icons of every theme size, each a PNG of that size (width and height
# are the big-endian words at bytes 16 and 20).
for size in 16 32 48 64 128 256; do
    png=$icons/gearloft-patch-$size.png
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "${width:-0}x${height:-0}" = "${size}x$size" ] || fail "$png is ${width:-?}x${height:-?}, not ${size}x$size"
done

# A database of the system's types and ours, in a folder of its own.
xmllint --noout "$mime" || fail "$mime is not well-formed XML"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/mime/packages" "$data/files"
cp "$mime" "$data/mime/packages/"
out=$(XDG_DATA_HOME=$data XDG_DATA_DIRS=/usr/share update-mime-database "$data/mime" 2>&1) ||
    fail "update-mime-database: $out"
grep -q '<comment>Gearloft patch</comment>' "$data/mime/$type.xml" 2>/dev/null ||
    fail "$type is not called \"Gearloft patch\""

cp "$rored" "$data/files/rored.pat"
cp "$quorlend" "$data/files/quorlend.pat"
cp "$rored" "$data/files/rored-no-extension"
cp "$quorlend" "$data/files/quorlend-no-extension"
# Another program's pattern: its magic at byte 20.
printf '\0\0\0\x1c\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x03GPAT\0' >"$data/files/pattern.pat"
content_type() {
    XDG_DATA_HOME=$data XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$data/files/$1" 2>/dev/null |
        sed -n 's/^ *standard::content-type: //p'
}
for file in rored.pat quorlend.pat rored-no-extension quorlend-no-extension; do
    [ "$(content_type "$file")" = "$type" ] || fail "$file is taken as '$(content_type "$file")', not $type"
done
[ "$(content_type pattern.pat)" = image/x-gimp-pat ] || fail "a pattern .pat is taken as '$(content_type pattern.pat)'"
exit $failed
