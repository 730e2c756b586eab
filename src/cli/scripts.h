#pragma once
// The completion scripts that `completion <shell>` prints, one file per shell.
// Each script asks the program for candidates by running it with the hidden
// `__complete` (or `__completeNoDesc`) command; see complete.h for the answer.

#include <span>
#include <string>
#include <string_view>

namespace tarn::cli {

struct ShellScript {
  std::string_view name;
  std::string_view longText;  // help of `completion <name>`; %[1]s stands for the root's name
  std::string (*script)(const std::string& rootName, bool descriptions);
};

// bash, zsh, fish and powershell, in that order.
std::span<const ShellScript> shellScripts();

// `name` as one word for the shell: in single quotes unless it is plain.
std::string shellWord(const std::string& name);
// `name` with every character that cannot appear in a function name replaced by "_".
std::string functionName(const std::string& name);
// Fills a script template: %NAME% as a shell word, %FUNC% as a function name
// fragment, %REQUEST% as the hidden command to run.
std::string fillScript(std::string_view tmpl, const std::string& rootName, bool descriptions);

std::string bashScript(const std::string& rootName, bool descriptions);
std::string zshScript(const std::string& rootName, bool descriptions);
std::string fishScript(const std::string& rootName, bool descriptions);
std::string powershellScript(const std::string& rootName, bool descriptions);

}  // namespace tarn::cli
