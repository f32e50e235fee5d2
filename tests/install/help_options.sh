# shellcheck shell=bash
# Sourced by the tests: the options that `roredar [COMMAND] --help` names, one a line.
help_options() {
    local roredar=$1
    shift
    "$roredar" "$@" --help | grep -oE -- '(^|[ ,[])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u
}
