#!/usr/bin/env bash
# Makes the Debian packages of a built tree into BUILD/package, as a release
# would: cpack -G DEB. The package tests need them first.
# Usage: make_package.sh BUILD
set -euo pipefail
build=$1
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >"$build/package.log" 2>&1 || {
    cat "$build/package.log" >&2
    exit 1
}
ls "$build"/package/*.deb
