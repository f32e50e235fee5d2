#!/usr/bin/env bash
# A build without the wizard finds no Qt: it configures with Qt's package
# disabled (any required search for it would stop the configuration) and
# builds roredar and its manual page, which link nothing of Qt, and packages
# them: the roredar package alone.
# Usage: no_qt_test.sh SOURCE FOLDER
set -uo pipefail
source=$1 folder=$2
log=$folder.log
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
if ! cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGEARLOFT_BUILD_WIZARD=OFF \
    -DGEARLOFT_BUILD_LIBRARY=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAIL: a build without the wizard does not configure without Qt" >&2
    exit 1
fi
if ! cmake --build "$folder" -j "$jobs" --target roredar manual_pages package_changelog >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "FAIL: a build without the wizard does not build without Qt" >&2
    exit 1
fi
if grep -qi 'qt6' "$folder/build.ninja"; then
    named=$(grep -oi '[^ ]*qt6[^ ]*' "$folder/build.ninja" | sort -u | head -n 3)
    echo "FAIL: the build without the wizard still names Qt: $named" >&2
    exit 1
fi
if grep -qi 'NEEDED.*libQt' <<<"$(readelf -d "$folder/cli/roredar")"; then
    echo "FAIL: roredar links Qt" >&2
    exit 1
fi
[ -f "$folder/man/roredar.1" ] && [ ! -e "$folder/man/gearloft-patch.1" ] || {
    echo "FAIL: a build without the wizard should write roredar(1) alone" >&2
    exit 1
}
rm -rf "$folder/package"
if ! cpack -G DEB --config "$folder/CPackConfig.cmake" -B "$folder/package" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "FAIL: a build without the wizard cannot be packaged" >&2
    exit 1
fi
debs=$(cd "$folder/package" && ls ./*.deb)
[ "$debs" = "./roredar_$(dpkg-deb -f "$folder/package/roredar"_*.deb Version)_$(dpkg --print-architecture).deb" ] || {
    echo "FAIL: a build without the wizard should package roredar alone, not: $debs" >&2
    exit 1
}
exit 0
