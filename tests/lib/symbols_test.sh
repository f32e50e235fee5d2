#!/usr/bin/env bash
# The shared library exports exactly the functions its header declares, each
# at the library's symbol version.
set -euo pipefail
library=$1 header=$2
exported=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort)
declared=$(grep -o '^GEARLOFT_API [^(]*(' "$header" | grep -o 'gearloft_[a-z0-9_]*($' | tr -d '(' |
  sed 's/$/@@GEARLOFT_1/' | sort)
if [ "$exported" != "$declared" ]; then
  echo "exported and declared functions differ:" >&2
  diff <(echo "$exported") <(echo "$declared") >&2 || true
  exit 1
fi
others=$(nm -D --defined-only "$library" | awk '$2 != "T" && $3 != "GEARLOFT_1" { print $3 }')
if [ -n "$others" ]; then
  echo "the library exports more than its functions: $others" >&2
  exit 1
fi
soname=$(readelf -d "$library" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libgearloft.so.1 ] || { echo "SONAME is '$soname'" >&2; exit 1; }
echo "$(echo "$declared" | wc -l) functions exported, SONAME $soname"
