# SPDX-License-Identifier: Apache-2.0
# bash completion for etxt(1): the commands, the options each command takes,
# and files: .etxt documents (and folders) for decrypt and check, any file for
# encrypt's input and for option values.

# Fills COMPREPLY with the files matching $1 (a glob; empty for any file) and
# the folders that may lead to them.
_etxt_files()
{
    local cur=$2 IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if [[ -n $1 ]]; then
        COMPREPLY=($(compgen -f -X "!$1" -- "$cur") $(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_etxt()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command="" inputs=0 given=" " word i

    # bash splits "--password-file=PATH" into three words at the "=".
    if [[ $cur == = && $prev == --password-file ]]; then
        _etxt_files "" ""
        return
    fi
    if [[ $prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --password-file ]] ||
        [[ $prev == --password-file || $prev == -o ]]; then
        _etxt_files "" "$cur"
        return
    fi

    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --password-file | -o)
                given+="$word "
                if [[ ${COMP_WORDS[i+1]} == = ]]; then
                    ((i += 2))
                else
                    ((i++))
                fi
                ;;
            --) ;;
            -?*) given+="$word " ;;
            *)
                if [[ -z $command ]]; then
                    command=$word
                else
                    ((inputs++))
                fi
                ;;
        esac
    done

    local options
    case $command in
        "") options="--help" ;;
        encrypt | decrypt) options="--password-file -o" ;;
        check) options="--password-file" ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        local offered="" option
        # Each option may be given once.
        for option in $options; do
            [[ $given == *" $option "* ]] || offered+="$option "
        done
        COMPREPLY=($(compgen -W "$offered" -- "$cur"))
        return
    fi

    case $command in
        "") COMPREPLY=($(compgen -W "encrypt decrypt check" -- "$cur")) ;;
        encrypt) ((inputs == 0)) && _etxt_files "" "$cur" ;;
        decrypt | check) ((inputs == 0)) && _etxt_files "*.etxt" "$cur" ;;
    esac
}

complete -F _etxt etxt
