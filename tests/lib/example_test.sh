#!/usr/bin/env bash
# Installs the build into a scratch root and builds examples/updater.c against
# that copy three ways: with pkg-config and the shared library, with
# pkg-config and the static archive, and with find_package(Gearloft). Each
# updater applies a sealed patch in place, and refuses it a second time
# leaving the file as it was. (Cancelling is tested in library_tests.)
set -euo pipefail
build=$1 source=$2 roredar=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/root
cmake --install "$build" --prefix "$stage" >/dev/null
pc=$(find "$stage" -name gearloft.pc)
[ -n "$pc" ] || { echo "no gearloft.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir gearloft)
cflags=$(pkg-config --cflags gearloft)

cc -std=c11 -Wall -Wextra -Werror $cflags "$source/examples/updater.c" $(pkg-config --libs gearloft) \
  -o "$scratch/updater-shared"
cc -std=c11 -Wall -Wextra -Werror $cflags "$source/examples/updater.c" "$libdir/libgearloft.a" \
  $(pkg-config --static --libs gearloft | sed 's/-lgearloft\b//; s/-L[^ ]*//') -o "$scratch/updater-static"
if ldd "$scratch/updater-static" | grep -q libgearloft; then
  echo "the static updater loads libgearloft" >&2
  exit 1
fi
mkdir "$scratch/cmake"
cat >"$scratch/cmake/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(updater C)
find_package(Gearloft 1 REQUIRED)
add_executable(updater $source/examples/updater.c)
target_link_libraries(updater PRIVATE Gearloft::gearloft)
CMAKE
cmake -S "$scratch/cmake" -B "$scratch/cmake/build" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$scratch/cmake/build" >/dev/null
cp "$scratch/cmake/build/updater" "$scratch/updater-cmake"

# A pair: the tool itself, and a copy with a changed middle.
cp "$roredar" "$scratch/old"
cp "$roredar" "$scratch/new"
printf 'a changed middle' | dd of="$scratch/new" bs=1 seek=100000 conv=notrunc status=none
"$roredar" diff -q --compact "$scratch/old" "$scratch/new" "$scratch/update.pat"

for updater in shared static cmake; do
  target=$scratch/program-$updater
  cp "$scratch/old" "$target"
  LD_LIBRARY_PATH=$libdir "$scratch/updater-$updater" "$target" "$scratch/update.pat" >/dev/null 2>&1
  cmp -s "$target" "$scratch/new" || { echo "$updater: the file was not updated" >&2; exit 1; }
  if LD_LIBRARY_PATH=$libdir "$scratch/updater-$updater" "$target" "$scratch/update.pat" 2>/dev/null; then
    echo "$updater: a second update succeeded" >&2
    exit 1
  fi
  cmp -s "$target" "$scratch/new" || { echo "$updater: a refused update changed the file" >&2; exit 1; }
  echo "$updater: updated, refused a second time"
done
