#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Drives etxt's bash completion as bash would after a Tab: COMP_WORDS split
# the way readline splits them (also at "="), COMP_CWORD at the last word.
# The options offered for each command are read from `etxt --help`, so an
# option added there that the completion does not know fails here.
#
#   etxt-completion.bash <completion script> <etxt>
set -u

script=$(realpath "$1")
etxt=$(realpath "$2")
# shellcheck source=/dev/null
source "$script" || exit 1

failures=0
check() {
    local line=$1
    shift
    local expected actual
    expected=$(printf '%s\n' "$@" | sort)
    # shellcheck disable=SC2206
    COMP_WORDS=(${line//=/ = })
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _etxt etxt "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: '$line<Tab>'"
        echo "  expected: $(echo "$expected" | tr '\n' ' ')"
        echo "  offered:  $(echo "$actual" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
}

[[ $(complete -p etxt 2>/dev/null) == "complete -F _etxt etxt" ]] || {
    echo "FAIL: the script does not register _etxt for etxt"
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir notes
touch a.etxt b.etxt plain.txt "with space.etxt" notes/inside.etxt

# The options of each command, as its usage line in --help shows them.
help=$("$etxt" --help) || { echo "FAIL: etxt --help"; exit 1; }
usage_options() {
    grep -E "^ +etxt $1 " <<<"$help" | grep -oE -- '(^|[[ ])--?[a-z][a-z-]*' | tr -d '[ ' | sort -u
}
for command in encrypt decrypt check; do
    mapfile -t options < <(usage_options "$command")
    [[ ${#options[@]} -gt 0 ]] || { echo "FAIL: no options for $command in --help"; failures=$((failures + 1)); }
    check "etxt $command -" "${options[@]}"
done

#     the line up to the cursor                       what Tab offers
check "etxt "                                         encrypt decrypt check
check "etxt de"                                       decrypt
check "etxt -"                                        --help
check "etxt frobnicate "
check "etxt decrypt "                                 a.etxt b.etxt "with space.etxt" notes
check "etxt check "                                   a.etxt b.etxt "with space.etxt" notes
check "etxt check notes/"                             notes/inside.etxt
check "etxt check w"                                  "with space.etxt"
check "etxt encrypt "                                 a.etxt b.etxt plain.txt "with space.etxt" notes
check "etxt decrypt a.etxt "
check "etxt decrypt -o "                              a.etxt b.etxt plain.txt "with space.etxt" notes
check "etxt decrypt -o out.txt "                      a.etxt b.etxt "with space.etxt" notes
check "etxt check --password-file p"                  plain.txt
check "etxt check --password-file="                   a.etxt b.etxt plain.txt "with space.etxt" notes
check "etxt check --password-file=p"                  plain.txt
check "etxt check --password-file=plain.txt "         a.etxt b.etxt "with space.etxt" notes
check "etxt decrypt --password-file plain.txt -"      -o
check "etxt --password-file plain.txt decrypt "       a.etxt b.etxt "with space.etxt" notes

if [[ $failures -gt 0 ]]; then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "PASS"
