/*
 * Supplies the bash completion script as a template whose placeholders are filled in for one
 * program. In the script, the function registered with `complete -F` strips the quotes from the
 * words, runs the program for candidates, takes the last line of the answer as the directive, and
 * offers the candidates that begin with the typed text. The unquoting helper finds that text and
 * the quote left open; the quoting helper writes the remainder to suit that quote. They hand back
 * `unquoted`, `quote` and `written` by assigning variables the caller declared local, which bash
 * lets a called function see, so those declarations must stay.
 */
#include "cli/scripts.h"

namespace tarn::cli {

namespace {

// Descriptions show as "word  (description)" while several distinct candidates
// are listed; a single one is inserted alone, since readline would take a word
// that differs from another only by its description for a match of its own, and
// insert what they share. Readline leaves the quoting of what it inserts to the
// completion function.
constexpr std::string_view bashTemplate = R"script(# bash completion for %NAME%
# It asks `%NAME% %REQUEST%` for the candidates of the word under the cursor:
# one per line with an optional tab and description, then ":files" or ":nofiles".

# Reads a word as the shell will pass it: `unquoted` gets its text and `quote`
# the quote it leaves open (' or ", or nothing). Fails for a word that holds an
# expansion, whose text only the shell can tell.
__%FUNC%_unquote() {
    local word=$1 c i
    unquoted="" quote=""
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else unquoted+=$c; fi
        elif [[ $quote == '"' ]]; then
            case $c in
                '"') quote="" ;;
                '$' | '`') return 1 ;;
                '\')
                    c=${word:i+1:1}
                    if [[ $c == [\$\`\"\\] ]]; then
                        unquoted+=$c
                        i=$((i + 1))
                    else
                        unquoted+='\'
                    fi
                    ;;
                *) unquoted+=$c ;;
            esac
        else
            case $c in
                "'" | '"') quote=$c ;;
                '$' | '`') return 1 ;;
                '\')
                    i=$((i + 1))
                    unquoted+=${word:i:1}
                    ;;
                *) unquoted+=$c ;;
            esac
        fi
    done
}

# Writes `rest` (what a candidate adds to the word) in `written`, as it must
# stand after what was typed so that the word gets exactly that text, inside
# the quote the word left open. Fails when it cannot be written there.
__%FUNC%_quote() {
    local rest=$1 quote=$2
    written=$rest
    case $quote in
        "'") written=${rest//\'/\'\\\'\'} ;;
        '"')
            # History expansion would act on "!" even inside double quotes.
            [[ $- == *H* && $rest == *!* ]] && return 1
            written=${rest//\\/\\\\}
            written=${written//\$/\\\$}
            written=${written//\`/\\\`}
            written=${written//\"/\\\"}
            ;;
        *) [[ -n $rest ]] && printf -v written '%q' "$rest" ;;
    esac
    return 0
}

__%FUNC%_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]} words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi

    # The program gets the words as the command will, without their quotes.
    local unquoted quote i typed safe=1
    local -a before
    for ((i = 1; i < cword; i++)); do
        if __%FUNC%_unquote "${words[i]}"; then before+=("$unquoted"); else before+=("${words[i]}"); fi
    done
    __%FUNC%_unquote "$cur" || safe=0
    typed=$unquoted

    local out
    out=$("${words[0]}" %REQUEST% "${before[@]}" "$typed" 2>/dev/null) || return
    local -a lines
    mapfile -t lines <<<"$out"
    local directive=${lines[-1]}
    unset 'lines[-1]'

    COMPREPLY=()
    if ((${#lines[@]} == 0 || !safe)); then
        [[ $directive == :files* ]] && compopt -o default
        return
    fi
    # Readline replaces the text it took for the word ($2: after the last word
    # break, or after the opening quote) with a candidate as it stands, and
    # closes the quote. Each candidate repeats the word whole, and may come from
    # the platform with blanks or shell syntax in it: what it adds to the word
    # is quoted for the place it goes, so the line always gets one word with
    # the candidate's text, or nothing.
    local -a inserted about
    local -A seen=()
    local word written
    for i in "${!lines[@]}"; do
        word=${lines[i]%%$'\t'*}
        [[ $word == "$typed"* ]] && __%FUNC%_quote "${word#"$typed"}" "$quote" || continue
        # Each word once, with its first description.
        [[ -n ${seen["=$2$written"]} ]] && continue
        seen["=$2$written"]=1
        inserted+=("$2$written")
        if [[ ${lines[i]} == *$'\t'* ]]; then about+=("${lines[i]#*$'\t'}"); else about+=(""); fi
    done
    if ((${#inserted[@]} == 1)); then
        # Readline takes a candidate that begins with the open quote for one
        # that brings its own, and closes the quote only after a candidate that
        # does not end with that quote character.
        [[ -n $quote && $2$written == "$quote"* ]] && inserted[0]=$quote${inserted[0]}
        [[ -n $quote && $2$written == *"$quote" ]] && inserted[0]+=$quote
        COMPREPLY=("${inserted[0]}")
        return
    fi
    for i in "${!inserted[@]}"; do
        if [[ -n ${about[i]} ]]; then
            COMPREPLY+=("${inserted[i]}  (${about[i]})")
        else
            COMPREPLY+=("${inserted[i]}")
        fi
    done
}

complete -F __%FUNC%_complete %NAME%
)script";

}  // namespace

std::string bashScript(const std::string& rootName, bool descriptions) {
  // Some forms in the template matter when editing it. `out` is declared apart from its
  // assignment, since `local out=$(...)` would return the status of `local` and hide a failed run.
  // The keys of `seen` begin with "=" because bash refuses an empty subscript. Lines without a tab
  // leave `about` empty, so their candidates are listed bare. The text must not contain the
  // sequence that closes the raw string.
  return fillScript(bashTemplate, rootName, descriptions);
}

}  // namespace tarn::cli
