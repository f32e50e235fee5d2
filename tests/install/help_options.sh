# shellcheck shell=bash
# Sourced by the tests: the options that the Options section of `roredar [COMMAND] --help`
# names, one a line.
help_options() {
    local roredar=$1
    shift
    "$roredar" "$@" --help | awk '/^Options:/ {on = 1; next} on && /^$/ {on = 0} on' | grep -oE -- '(^|[ ,[])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u
}
