#!/usr/bin/env bash
# A build without the wizard finds no Qt: it configures with Qt's package
# disabled (any required search for it would stop the configuration) and
# builds roredar and its manual page, which link nothing of Qt.
# Usage: no_qt_test.sh SOURCE FOLDER
set -uo pipefail
source=$1 folder=$2
log=$folder.log
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
if ! cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGEARLOFT_BUILD_WIZARD=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAIL: a build without the wizard does not configure without Qt" >&2
    exit 1
fi
if ! cmake --build "$folder" -j "$jobs" --target roredar manual_pages >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "FAIL: a build without the wizard does not build without Qt" >&2
    exit 1
fi
if grep -qi 'qt6' "$folder/build.ninja"; then
    named=$(grep -oi '[^ ]*qt6[^ ]*' "$folder/build.ninja" | sort -u | head -n 3)
    echo "FAIL: the build without the wizard still names Qt: $named" >&2
    exit 1
fi
if readelf -d "$folder/cli/roredar" | grep -qi 'NEEDED.*libQt'; then
    echo "FAIL: roredar links Qt" >&2
    exit 1
fi
[ -f "$folder/man/roredar.1" ] && [ ! -e "$folder/man/gearloft-patch.1" ] || {
    echo "FAIL: a build without the wizard should write roredar(1) alone" >&2
    exit 1
}
exit 0
