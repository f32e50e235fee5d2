#!/usr/bin/env bash
# The completion script loads in bash beside bash-completion and completes
# subcommands, options and files; with a roredar program given, it offers
# every option that each subcommand's --help names.
# Usage: completion_test.sh SCRIPT [ROREDAR]
set -uo pipefail
script=$1
roredar=${2:-}
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion is not installed" >&2; exit 1; }
# shellcheck disable=SC1090
source "$script" || { echo "FAIL: $script does not load" >&2; exit 1; }
[ "$(complete -p roredar 2>/dev/null)" = "complete -F _roredar roredar" ] || fail "roredar has no completion function"

# Completes the words given, the last one being the word under the cursor.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _roredar roredar "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$expected" ] || fail "'$*': expected '$expected', got '$got'"
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch original.bin update.pat notes.txt
mkdir sub

# Table: what is offered, for the words typed.
expect "apply diff info" roredar ""
expect "apply" roredar ap
expect "--help --version" roredar --
expect "--no-program-model --no-progress --no-seal --no-verify" roredar diff --no-
expect "--help --json --signature" roredar info --
expect "Quorlend RorEdar0001" roredar apply --signature ""
expect "--check" roredar apply -q --ch
expect "--no-program-model --no-seal --no-verify" roredar diff --progress --no-
expect "--no-program-model --no-verify" roredar diff --compact --no-progress --no-seal --no-
expect "--best" roredar diff --no-verify --b
expect "" roredar diff --best --co
expect "original.bin" roredar apply or
expect "update.pat" roredar info --json up
expect "notes.txt original.bin sub update.pat" roredar diff --best original.bin ""
expect "original.bin" roredar apply --check --signature Quorlend or

if [ -n "$roredar" ]; then
    # shellcheck source=help_options.sh
    source "$(dirname "$0")/help_options.sh"
    for command in diff apply info; do
        offered=" $(complete_words roredar "$command" -) "
        for option in $(help_options "$roredar" "$command"); do
            [[ $offered == *" $option "* ]] || fail "'roredar $command -' does not offer $option, named by its --help"
        done
    done
fi
exit $failed
