#!/usr/bin/env bash
# lintian finds neither an error nor a warning in any package. What it says
# at the informational and pedantic levels is shown, for the record.
# Usage: lintian_test.sh BUILD
set -uo pipefail
build=$1
shopt -s nullglob
debs=("$build"/package/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "FAIL: no package in $build/package" >&2; exit 1; }
out=$(lintian --pedantic --display-info --tag-display-limit 0 --fail-on none "${debs[@]}" 2>&1 |
    grep -v 'running with root privileges')
[ -n "$out" ] && echo "$out"
if grep -qE '^[EW]: ' <<<"$out"; then
    echo "FAIL: lintian reports errors or warnings" >&2
    exit 1
fi
exit 0
