#!/usr/bin/env bash
# Each Debian package holds what an installed system needs of it and nothing
# else: its programs stripped, hardened and working, the copyright file and
# the changelog Debian expects, and dependencies on the libraries its
# programs link as dpkg-shlibdeps names them (roredar on no Qt).
# Usage: package_test.sh BUILD VERSION SOURCE PACKAGE...
set -uo pipefail
build=$1 version=$2 source=$3
shift 3
packages=("$@")
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# Every file of a package, exactly: a stray file installed by a dependency or
# by another package's folder shows here. The documents come on top.
files_of() {
    case "$1" in
    roredar)
        echo "./usr/bin/roredar
./usr/share/bash-completion/completions/roredar
./usr/share/man/man1/roredar.1.gz"
        ;;
    gearloft-patch)
        echo "./usr/bin/gearloft-patch
./usr/share/applications/gearloft-patch.desktop
./usr/share/icons/hicolor/128x128/apps/gearloft-patch.png
./usr/share/icons/hicolor/16x16/apps/gearloft-patch.png
./usr/share/icons/hicolor/256x256/apps/gearloft-patch.png
./usr/share/icons/hicolor/32x32/apps/gearloft-patch.png
./usr/share/icons/hicolor/48x48/apps/gearloft-patch.png
./usr/share/icons/hicolor/64x64/apps/gearloft-patch.png
./usr/share/man/man1/gearloft-patch.1.gz
./usr/share/metainfo/example.gearloft.Patch.metainfo.xml
./usr/share/mime/packages/gearloft.xml"
        ;;
    libgearloft1)
        echo "./usr/lib/$multiarch/libgearloft.so.1
./usr/lib/$multiarch/libgearloft.so.1.0.0"
        ;;
    libgearloft-dev)
        echo "./usr/include/gearloft/gearloft.h
./usr/lib/$multiarch/cmake/Gearloft/GearloftConfig.cmake
./usr/lib/$multiarch/cmake/Gearloft/GearloftConfigVersion.cmake
./usr/lib/$multiarch/cmake/Gearloft/GearloftTargets-relwithdebinfo.cmake
./usr/lib/$multiarch/cmake/Gearloft/GearloftTargets.cmake
./usr/lib/$multiarch/libgearloft.a
./usr/lib/$multiarch/libgearloft.so
./usr/lib/$multiarch/pkgconfig/gearloft.pc"
        ;;
    *) return 1 ;;
    esac
    echo "./usr/share/doc/$1/changelog.gz
./usr/share/doc/$1/copyright"
}
# The dependencies each package must name, and those it must not.
needs_of() {
    case "$1" in
    roredar) echo "libc6 libstdc++6 libzstd1 libssl3 libdivsufsort3" ;;
    gearloft-patch) echo "libc6 libstdc++6 libqt6widgets6" ;;
    libgearloft1) echo "libc6 libstdc++6 libzstd1 libssl3 libdivsufsort3" ;;
    libgearloft-dev) echo "libgearloft1" ;;
    esac
}
shuns_of() {
    case "$1" in
    roredar | libgearloft*) echo 'qt' ;;
    esac
}

# What dpkg-buildflags' hardening leaves in an ELF file: full RELRO (-z relro
# -z now), the stack protector, fortified calls, and a position-independent
# executable. grep reads whole outputs: under pipefail, a grep -q that ends a
# pipe early would fail the pipe.
hardened() {
    local elf=$1 name=$2 dynamic symbols
    dynamic=$(readelf -d "$elf")
    symbols=$(readelf --dyn-syms -W "$elf" | awk '{ print $8 }' | sed 's/@.*//')
    grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" || fail "$name is not linked with -z now"
    grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$name has no RELRO segment"
    grep -qx __stack_chk_fail <<<"$symbols" || fail "$name has no stack protector (__stack_chk_fail)"
    grep -qE '^__[a-z0-9_]+_chk$' <<<"$symbols" ||
        fail "$name calls no fortified function (__*_chk): built without _FORTIFY_SOURCE"
    if [[ $name == */bin/* ]]; then
        grep -qE '\(FLAGS_1\).* PIE' <<<"$dynamic" || fail "$name is not a position-independent executable"
    fi
}

# The changelog compressed as Debian's tools do it: gzip -9n, the text of the
# source's changelog, its latest entry this version.
changelog_ok() {
    local gz=$1 name=$2 header
    header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
    [ "${header:0:6}" = 1f8b08 ] || { fail "$name is not gzip"; return; }
    [ "${header:6:10}" = 0000000000 ] || fail "$name keeps a file name or a time stamp (gzip without -n)"
    [ "${header:16:2}" = 02 ] || fail "$name is not compressed with -9"
    zcat "$gz" | cmp -s - "$source/packaging/changelog" || fail "$name is not packaging/changelog"
    [ "$(zcat "$gz" | head -n 1 | sed -n 's/^[^ ]* (\([^)]*\)).*/\1/p')" = "$version" ] ||
        fail "the latest entry of $name is not version $version"
}

epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$source/packaging/changelog" -STimestamp)}
release_date=$(date -u -d "@$epoch" +%F)

shopt -s nullglob
debs=("$build"/package/*.deb)
expected_debs=$(for p in "${packages[@]}"; do echo "${p}_${version}_$arch.deb"; done | sort)
found_debs=$(for d in "${debs[@]}"; do basename "$d"; done | sort)
[ "$found_debs" = "$expected_debs" ] || fail "the packages in $build/package differ:
$(diff <(echo "$expected_debs") <(echo "$found_debs"))"

field() { dpkg-deb -f "$deb" "$1"; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for package in "${packages[@]}"; do
    deb=$build/package/${package}_${version}_$arch.deb
    [ -f "$deb" ] || continue
    [ "$(field Package)" = "$package" ] || fail "$(basename "$deb") is named '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "$package's version is '$(field Version)'"
    [ "$(field Source)" = gearloft ] || fail "$package's source is '$(field Source)'"
    depends=$(field Depends)
    names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
    for library in $(needs_of "$package"); do
        grep -qxF "$library" <<<"$names" || fail "$package's Depends does not name $library: $depends"
    done
    shun=$(shuns_of "$package")
    [ -n "$shun" ] && grep -qi "$shun" <<<"$names" && fail "$package depends on $shun: $depends"

    expected=$(files_of "$package" | sort) || { fail "no list of the files of $package"; continue; }
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
    [ "$files" = "$expected" ] || fail "the files of $package differ:
$(diff <(echo "$expected") <(echo "$files"))"
    # Root's, with the modes Debian installs: writable by root alone.
    odd=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" || $1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x|lrwxrwxrwx)$/')
    [ -z "$odd" ] || fail "$package has files of another owner or mode:
$odd"

    unpacked=$root/$package
    dpkg-deb -x "$deb" "$unpacked"
    cmp -s "$unpacked/usr/share/doc/$package/copyright" "$source/packaging/copyright" ||
        fail "$package's copyright is not packaging/copyright"
    changelog_ok "$unpacked/usr/share/doc/$package/changelog.gz" "$package's changelog.gz"
    for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
        date=$(zcat "$page" | sed -n 's/^\.TH "[^"]*" "[^"]*" "\([^"]*\)".*/\1/p')
        [ "$date" = "$release_date" ] || fail "$(basename "$page") is dated '$date', not the release's $release_date"
    done
    while IFS= read -r file; do
        elf=$unpacked/${file#./}
        [ "$(head -c 4 "$elf" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
        grep -qE '\.symtab|\.debug_|\.comment' <<<"$(readelf -S "$elf")" && fail "$file in $package is not stripped"
        hardened "$elf" "$file"
    done <<<"$files"
done
[ -x "$root/roredar/usr/bin/roredar" ] && { [ "$("$root/roredar/usr/bin/roredar" --version)" = "roredar $version" ] ||
    fail "the packaged roredar does not run"; }
exit $failed
