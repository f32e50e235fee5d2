#!/usr/bin/env bash
# The Debian package holds what an installed system needs and nothing else,
# its programs stripped and working, and depends on the libraries the
# programs link as dpkg-shlibdeps names them.
# Usage: package_test.sh BUILD VERSION
set -uo pipefail
build=$1 version=$2
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
shopt -s nullglob
debs=("$build"/package/gearloft_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one package in $build/package, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
[ "$(basename "$deb")" = "gearloft_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "the package is called $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = gearloft ] || fail "the package is named '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "the package's version is '$(field Version)'"
depends=$(field Depends)
names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libqt6widgets6 libc6 libstdc++6; do
    grep -qxF "$library" <<<"$names" || fail "Depends does not name $library: $depends"
done

# Every file, exactly: a stray header or library installed by a dependency shows here.
expected="./usr/bin/gearloft-patch
./usr/bin/roredar
./usr/share/applications/gearloft-patch.desktop
./usr/share/bash-completion/completions/roredar
./usr/share/icons/hicolor/128x128/apps/gearloft-patch.png
./usr/share/icons/hicolor/16x16/apps/gearloft-patch.png
./usr/share/icons/hicolor/256x256/apps/gearloft-patch.png
./usr/share/icons/hicolor/32x32/apps/gearloft-patch.png
./usr/share/icons/hicolor/48x48/apps/gearloft-patch.png
./usr/share/icons/hicolor/64x64/apps/gearloft-patch.png
./usr/share/man/man1/gearloft-patch.1.gz
./usr/share/man/man1/roredar.1.gz
./usr/share/metainfo/example.gearloft.Patch.metainfo.xml
./usr/share/mime/packages/gearloft.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "the package's files differ:
$(diff <(echo "$expected") <(echo "$files"))"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for program in roredar gearloft-patch; do
    binary=$root/usr/bin/$program
    [ -x "$binary" ] || { fail "$program is not executable"; continue; }
    readelf -S "$binary" | grep -qE '\.symtab|\.debug_' && fail "$program is not stripped"
done
[ "$("$root/usr/bin/roredar" --version)" = "roredar $version" ] || fail "the packaged roredar does not run"
for page in roredar gearloft-patch; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "$page.1.gz is not a manual page"
done
exit $failed
