/*
 * Supplies the fish completion script, whose function asks the program for candidates, splits off
 * the last line as the directive and prints the rest, or completes paths when there are none and
 * the directive allows files.
 */
#include "cli/scripts.h"

namespace tarn::cli {

namespace {

// For "--out=sr" without candidates, option is "--out=", 6 characters long, so paths are completed
// from character 7, "sr", and printed with "--out=" in front.
constexpr std::string_view fishTemplate = R"script(# fish completion for %NAME%
# It asks `%NAME% %REQUEST%` for the candidates of the token under the cursor:
# one per line with an optional tab and description, then ":files" or ":nofiles".

function __%FUNC%_complete
    set -l words (commandline -opc)
    # The token without its quotes, also inside a quote it opened; fish quotes
    # what it inserts itself.
    set -l current (commandline -ct | string unescape)
    set -l lines ($words[1] %REQUEST% $words[2..-1] "$current" 2>/dev/null)
    or return
    set -l directive $lines[-1]
    set -e lines[-1]
    if test (count $lines) -eq 0
        string match -q -- ':files*' "$directive"; or return
        # A value attached to an option with "=" is completed after the "=".
        set -l option (string match -r -- '^-[^=]*=' "$current")
        for path in (__fish_complete_path (string sub -s (math (string length -- "$option") + 1) -- "$current"))
            printf '%s%s\n' "$option" "$path"
        end
        return
    end
    printf '%s\n' $lines
end

complete -c %NAME% -f -a '(__%FUNC%_complete)'
)script";

}  // namespace

std::string fishScript(const std::string& rootName, bool descriptions) {
  return fillScript(fishTemplate, rootName, descriptions);
}

}  // namespace tarn::cli
