#include "cli/scripts.h"

namespace tarn::cli {

namespace {

// Descriptions show as "word  (description)" while several candidates are listed;
// a single candidate is inserted alone.
constexpr std::string_view bashTemplate = R"script(# bash completion for %NAME%
# It asks `%NAME% %REQUEST%` for the candidates of the word under the cursor:
# one per line with an optional tab and description, then ":files" or ":nofiles".

__%FUNC%_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]} words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi

    local out
    out=$("${words[0]}" %REQUEST% "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return
    local -a lines
    mapfile -t lines <<<"$out"
    local directive=${lines[-1]}
    unset 'lines[-1]'

    # Readline replaces only the text after the last word break ("=" or ":") of
    # the word, while a candidate repeats the word whole: "--output=json".
    local breaks=${COMP_WORDBREAKS//[^=:]/} i
    if [[ -n $breaks && $cur == *[$breaks]* ]]; then
        local lead=${cur%"${cur##*[$breaks]}"}
        for i in "${!lines[@]}"; do lines[i]=${lines[i]#"$lead"}; done
    fi

    COMPREPLY=()
    if ((${#lines[@]} == 0)); then
        [[ $directive == :files ]] && compopt -o default
        return
    fi
    # Readline inserts a candidate as it stands, and a name from the platform may
    # hold blanks or shell syntax: each is quoted for the line, unless the word
    # under the cursor has opened a quote of its own.
    local -a inserted
    local word
    for i in "${!lines[@]}"; do
        word=${lines[i]%%$'\t'*}
        [[ $cur == [\"\']* ]] || printf -v word '%q' "$word"
        inserted[i]=$word
    done
    if ((${#lines[@]} == 1)); then
        COMPREPLY=("${inserted[0]}")
        return
    fi
    for i in "${!lines[@]}"; do
        if [[ ${lines[i]} == *$'\t'* ]]; then
            COMPREPLY+=("${inserted[i]}  (${lines[i]#*$'\t'})")
        else
            COMPREPLY+=("${inserted[i]}")
        fi
    done
}

complete -F __%FUNC%_complete %NAME%
)script";

}  // namespace

std::string bashScript(const std::string& rootName, bool descriptions) {
  return fillScript(bashTemplate, rootName, descriptions);
}

}  // namespace tarn::cli
