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
    $Current = $WordToComplete
    if ($Current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $Current = '""'
    }

    $Lines = @(& $Program %REQUEST% @Words $Current 2>$null)
    if ($Lines.Count -eq 0) { return }
    $Directive = $Lines[-1]
    $Candidates = @($Lines | Select-Object -SkipLast 1)
    if ($Candidates.Count -eq 0) {
        if ($Directive -eq ':nofiles') { '' }
        return
    }
    foreach ($Line in $Candidates) {
        $Word, $About = $Line -split "`t", 2
        if (-not $About) { $About = $Word }
        [System.Management.Automation.CompletionResult]::new($Word, $Word, 'ParameterValue', $About)
    }
}
)script";

}  // namespace

std::string powershellScript(const std::string& rootName, bool descriptions) {
  return fillScript(powerShellTemplate, rootName, descriptions);
}

}  // namespace tarn::cli
