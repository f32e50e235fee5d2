# bash completion for roredar                                 -*- shell-script -*-

_roredar() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        diff | apply | info)
            command=${words[i]}
            break
            ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '-h --help -V --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'diff apply info' -- "$cur"))
        fi
        return
    fi

    # The signature is free text: offer the two known ones.
    if [[ $prev == --signature ]]; then
        COMPREPLY=($(compgen -W 'RorEdar0001 Quorlend' -- "$cur"))
        return
    fi

    # A count of threads: 0 is one per processor.
    if [[ $prev == --threads ]]; then
        COMPREPLY=($(compgen -W "0 1 2 4 8" -- "$cur"))
        return
    fi

    local common='--signature -h --help'
    local options
    case $command in
    diff) options="$common -f --force -q --quiet --progress --no-progress --threads --no-verify --no-seal --best --compact --no-program-model" ;;
    apply) options="$common -f --force -q --quiet --progress --no-progress --threads --require-seal --check --in-place" ;;
    info) options="$common --json" ;;
    esac

    if [[ $cur == -* ]]; then
        # Offer nothing already given, nor the other half of a pair.
        local word given=" "
        for word in "${words[@]:i+1:cword-i-1}"; do
            case $word in
            -q | --quiet) given+="-q --quiet " ;;
            -f | --force) given+="-f --force " ;;
            --progress | --no-progress) given+="--progress --no-progress " ;;
            --best | --compact) given+="--best --compact " ;;
            -*) given+="$word " ;;
            esac
        done
        local offered=()
        for word in $options; do
            [[ $given == *" $word "* ]] || offered+=("$word")
        done
        COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
        return
    fi

    # Every argument after the command is a file; "-" stands for standard
    # input or output where the command allows it.
    _filedir
} &&
    complete -F _roredar roredar

# ex: filetype=sh
