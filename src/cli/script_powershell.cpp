/*
 * Supplies the PowerShell completion script, which registers a script block as the completer for
 * the program. The block passes on the words that end before the cursor, then the current word
 * without its quotes, and takes the last line of the answer as the directive. Each remaining line
 * is split at its first tab into a word and a description and returned as a CompletionResult,
 * quoted where PowerShell needs it.
 */
#include "cli/scripts.h"

namespace tarn::cli {

namespace {

// PowerShell falls back to path completion when a completer returns nothing, so
// ":nofiles" without candidates returns one empty string instead. Before 7.3 (and
// in legacy argument passing) an empty argument is dropped on its way to the
// program, so the empty word under the cursor is passed as '""'.
constexpr std::string_view powerShellTemplate = R"script(# powershell completion for %NAME%
# It asks `%NAME% %REQUEST%` for the candidates of the word under the cursor:
# one per line with an optional tab and description, then ":files" or ":nofiles".

Register-ArgumentCompleter -Native -CommandName '%NAME%' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $Program = $CommandAst.CommandElements[0].ToString()
    $Words = @($CommandAst.CommandElements |
        Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt $CursorPosition } |
        ForEach-Object { if ($_ -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $_.Value } else { $_.ToString() } })
    # Single quotes, double quotes and their typographic forms all open a quote.
    $SingleQuotes = "'" + [char]0x2018 + [char]0x2019 + [char]0x201A + [char]0x201B
    $Quotes = $SingleQuotes + '"' + [char]0x201C + [char]0x201D + [char]0x201E
    $Current = $WordToComplete
    $Quoted = $Current.Length -gt 0 -and $Quotes.Contains($Current[0])
    if ($Quoted) {
        $Current = $Current.Substring(1)
        if ($Current.Length -gt 0 -and $Quotes.Contains($Current[-1])) { $Current = $Current.Substring(0, $Current.Length - 1) }
    }
    if ($Current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $Current = '""'
    }

    $Lines = @(& $Program %REQUEST% @Words $Current 2>$null)
    if ($Lines.Count -eq 0) { return }
    $Directive = $Lines[-1]
    $Candidates = @($Lines | Select-Object -SkipLast 1)
    if ($Candidates.Count -eq 0) {
        if ($Directive -like ':nofiles*') { '' }
        return
    }
    foreach ($Line in $Candidates) {
        $Word, $About = $Line -split "`t", 2
        if (-not $About) { $About = $Word }
        # The completion replaces the whole word, opening quote included. A word
        # that is not plain (a name from the platform may hold what PowerShell
        # reads as syntax), or one typed in quotes, goes in as a single-quoted
        # string, each single quote in it doubled.
        $Inserted = $Word
        if ($Quoted -or $Word -notmatch '^[\w./:=+-]+$') {
            $Inserted = "'"
            foreach ($Char in $Word.ToCharArray()) {
                $Inserted += $Char
                if ($SingleQuotes.Contains($Char)) { $Inserted += $Char }
            }
            $Inserted += "'"
        }
        [System.Management.Automation.CompletionResult]::new($Inserted, $Word, 'ParameterValue', $About)
    }
}
)script";

}  // namespace

// The candidate my repo is inserted as 'my repo' and it's as 'it''s', while a plain word such as
// app/main goes in bare unless the user had opened a quote. The @( ) around the program call
// matters: a single output line would otherwise be a string, and $Lines[-1] its last character
// rather than the directive.
std::string powershellScript(const std::string& rootName, bool descriptions) {
  // A line without a tab shows the word as its own description, because CompletionResult does not
  // accept an empty tooltip.
  return fillScript(powerShellTemplate, rootName, descriptions);
}

}  // namespace tarn::cli
