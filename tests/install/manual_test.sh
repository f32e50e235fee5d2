#!/usr/bin/env bash
# Each manual page renders without a warning from man or groff and has its
# EXIT STATUS section; with a roredar program given, every option that a
# --help of roredar names is in the page, so the two cannot drift apart.
# Usage: manual_test.sh PAGE [ROREDAR]
set -euo pipefail
page=$1
roredar=${2:-}
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$page has no $section section"
done

if [ -n "$roredar" ]; then
    # shellcheck source=help_options.sh
    source "$(dirname "$0")/help_options.sh"
    for command in "" diff apply info; do
        for option in $(help_options "$roredar" $command); do
            grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" ||
                fail "$page does not name $option of 'roredar${command:+ $command} --help'"
        done
    done
    # The status table of the programs (taken whole first: grep -q leaving a
    # pipe early would fail it under pipefail).
    statuses=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")
    for status in 0 1 2 3 130 255; do
        grep -qE "^ +$status(,|\$)" <<<"$statuses" || fail "$page lacks exit status $status"
    done
fi
exit $failed
