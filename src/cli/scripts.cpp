/*
 * Holds the table of supported shells and the helpers that turn a completion template into a
 * finished script. Each entry joins a shell's name and help text to the function that makes its
 * script. That function passes its template to fillScript, which puts in the program name in two
 * forms: from shellWord where the shell reads a word, and from functionName where it is part of an
 * identifier.
 */
#include "cli/scripts.h"

#include <array>

#include "cli/complete.h"

namespace tarn::cli {

// The span points into a static array, so it stays valid after the return. The help texts keep
// their %[1]s markers: nothing here fills them in, and the keys of fillScript do not match them.
std::span<const ShellScript> shellScripts() {
  static const std::array<ShellScript, 4> shells{{
      {"bash",
       "Generate the autocompletion script for the bash shell.\n\n"
       "This script depends on the 'bash-completion' package.\n"
       "If it is not installed already, you can install it via your OS's package manager.\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(%[1]s completion bash)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t%[1]s completion bash > /etc/bash_completion.d/%[1]s\n\n"
       "#### macOS:\n\n"
       "\t%[1]s completion bash > $(brew --prefix)/etc/bash_completion.d/%[1]s\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       bashScript},
      {"zsh",
       "Generate the autocompletion script for the zsh shell.\n\n"
       "If shell completion is not already enabled in your environment you will need\n"
       "to enable it.  You can execute the following once:\n\n"
       "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(%[1]s completion zsh)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t%[1]s completion zsh > \"${fpath[1]}/_%[1]s\"\n\n"
       "#### macOS:\n\n"
       "\t%[1]s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%[1]s\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       zshScript},
      {"fish",
       "Generate the autocompletion script for the fish shell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t%[1]s completion fish | source\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t%[1]s completion fish > ~/.config/fish/completions/%[1]s.fish\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       fishScript},
      {"powershell",
       "Generate the autocompletion script for powershell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t%[1]s completion powershell | Out-String | Invoke-Expression\n\n"
       "To load completions for every new session, add the output of the above command\n"
       "to your powershell profile.\n",
       powershellScript},
  }};
  return shells;
}

std::string shellWord(const std::string& name) {
  bool plain = !name.empty() && name.find_first_not_of(
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789_-.+/") == std::string::npos;
  if (plain) return name;
  std::string quoted = "'";
  // The name it's becomes 'it'\''s': the quote is closed, an escaped one added and the quoting
  // opened again. An empty name gives '', which is still one word.
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Works byte by byte: "my-app" gives "my_app", and a two-byte UTF-8 character gives two
// underscores. A leading digit is kept, since the templates put an underscore in front.
std::string functionName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  return out;
}

std::string fillScript(std::string_view tmpl, const std::string& rootName, bool descriptions) {
  const std::pair<std::string_view, std::string> fields[] = {
      {"%NAME%", shellWord(rootName)},
      {"%FUNC%", functionName(rootName)},
      {"%REQUEST%", descriptions ? completeCommand : completeNoDescCommand},
  };
  std::string out;
  // One pass from left to right, where i moves past a whole key or a single character, so an
  // inserted value is not searched for keys itself. For "my-app", "__%FUNC%_quote" becomes
  // "__my_app_quote".
  for (size_t i = 0; i < tmpl.size();) {
    bool replaced = false;
    for (const auto& [key, value] : fields) {
      if (tmpl.substr(i, key.size()) == key) {
        out += value;
        i += key.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += tmpl[i++];
  }
  return out;
}

}  // namespace tarn::cli
