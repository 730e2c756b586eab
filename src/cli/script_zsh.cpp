/*
 * Supplies the zsh completion script. Its function sends the unquoted words up to the cursor to
 * the program, takes the last line as the directive and hands the other lines to _describe, or
 * calls _files when there are none and the directive allows files.
 */
#include "cli/scripts.h"

namespace tarn::cli {

namespace {

// Works both sourced (it registers itself) and installed in $fpath as _%FUNC%
// (autoloaded, it runs the completion at once).
constexpr std::string_view zshTemplate = R"script(#compdef %NAME%
# zsh completion for %NAME%
# It asks `%NAME% %REQUEST%` for the candidates of the word under the cursor:
# one per line with an optional tab and description, then ":files" or ":nofiles".

_%FUNC%() {
    local out directive line word more typed
    local -a lines candidates
    # The word typed so far without its quotes, also inside a quote it opened.
    typed=${(Q)${:-$compstate[quote]$PREFIX${compstate[quote]#\$}}}
    out=$("${words[1]}" %REQUEST% "${(@Q)words[2,CURRENT-1]}" "$typed" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]}
    lines=("${(@)lines[1,-2]}")
    more=${${directive#:*files}# }

    if (( ${#lines} == 0 )); then
        [[ $directive == :files* ]] || return
        # A value attached to an option with "=" is completed after the "=".
        [[ $PREFIX == -* ]] && compset -P '*='
        _files
        return
    fi
    for line in "${lines[@]}"; do
        # _describe reads "word:description" and takes a backslash for an
        # escape: colons and backslashes in the word are escaped.
        word=${line%%$'\t'*}
        word=${${word//\\/\\\\}//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            candidates+=("$word:${line#*$'\t'}")
        else
            candidates+=("$word")
        fi
    done
    # compadd quotes each word for the place it goes, inside quotes too.
    _describe -t candidates candidate candidates
    local found=$?
    [[ $more == <-> ]] && compadd -x "($more more not listed: type more of the word)"
    return found
}

if [[ $funcstack[1] == _%FUNC% ]]; then
    _%FUNC% "$@"
else
    compdef _%FUNC% %NAME%
fi
)script";

}  // namespace

// The directive may carry a number: ":nofiles 12" leaves "12" in more, which is shown as a note on
// candidates not listed, while a bare ":nofiles" leaves nothing and shows none. The status of
// _describe is saved before that note, since the test and compadd would overwrite it.
std::string zshScript(const std::string& rootName, bool descriptions) {
  return fillScript(zshTemplate, rootName, descriptions);
}

}  // namespace tarn::cli
