#!/usr/bin/env bash
# Two builds of one commit give the same packages, byte for byte: a second
# build of the packaged programs in FOLDER (another path, built another day)
# against the packages in BUILD/package. FOLDER is kept for the next run, so
# only changes are built again.
# Usage: reproducible_test.sh SOURCE BUILD FOLDER BUILD_TYPE CXX_COMPILER [CXX_FLAGS]
set -uo pipefail
source=$1 build=$2 folder=$3 type=$4 compiler=$5 flags=${6:-}
log=$folder.log
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
if ! { cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="$flags" -DGEARLOFT_BUILD_TESTS=OFF &&
    cmake --build "$folder" -j "$jobs" &&
    rm -rf "$folder/package" &&
    cpack -G DEB --config "$folder/CPackConfig.cmake" -B "$folder/package"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "FAIL: the second build could not make its packages" >&2
    exit 1
fi

failed=0
shopt -s nullglob
first=$(cd "$build/package" && ls ./*.deb)
second=$(cd "$folder/package" && ls ./*.deb)
[ "$first" = "$second" ] || { echo "FAIL: the builds make different packages: $first / $second" >&2; exit 1; }
for name in $first; do
    a=$build/package/$name b=$folder/package/$name
    cmp -s "$a" "$b" && continue
    failed=1
    echo "FAIL: $name differs between the two builds" >&2
    # Where: the control fields, the files' sums, the archive listing.
    diff <(dpkg-deb -I "$a") <(dpkg-deb -I "$b") >&2
    diff <(dpkg-deb --ctrl-tarfile "$a" | tar -xO ./md5sums) <(dpkg-deb --ctrl-tarfile "$b" | tar -xO ./md5sums) >&2
    diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") >&2
done
exit $failed
