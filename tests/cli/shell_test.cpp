// The completion scripts loaded in real shells, completing partial command lines
// of the built program. Each shell is driven without a terminal of its own: bash
// through its completion variables, fish through `complete -C`, zsh through a
// pseudo-terminal session of its zpty module.

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdio.h>

#include <gtest/gtest.h>

#include "support/run.h"

namespace tarn::testing {
namespace {

std::string singleQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A folder with the program on PATH, the scripts it prints, and two files to complete.
class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.path() + "/bin");
    std::filesystem::create_symlink(TARN_BINARY, dir.path() + "/bin/tarn");
    std::filesystem::create_directory(dir.path() + "/files");
    writeFile(dir.path() + "/files/alpha.txt", "");
    writeFile(dir.path() + "/files/beta.txt", "");
  }

  std::string script(const std::string& shell, bool descriptions = true) {
    std::vector<std::string> args = {"completion", shell};
    if (!descriptions) args.push_back("--no-descriptions");
    RunResult r = runTarn(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string path = dir.path() + "/" + shell + (descriptions ? "" : "-nodesc") + ".script";
    writeFile(path, r.out);
    return path;
  }

  // Standard output of `command` run by sh with the program's folder first on PATH.
  std::string capture(const std::string& command) {
    std::string full = "cd " + singleQuoted(dir.path()) + " && PATH=" + singleQuoted(dir.path() + "/bin") +
                       ":\"$PATH\" timeout 60 " + command;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(full.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
  }

  TempDir dir;
};

// Sources bash-completion and the script, fills the completion variables for a
// line (the cursor at its end) and calls the registered function. compopt only
// works while readline completes, so a stand-in records the file-name fallback.
constexpr const char* kBashDriver = R"(
source /usr/share/bash-completion/bash_completion
source "$1"
compopt() { [[ $* == "-o default" ]] && echo "<files>"; }
line=$2
COMP_LINE=$line COMP_POINT=${#line}
read -ra COMP_WORDS <<<"$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
function=$(complete -p tarn | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
"$function" tarn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

struct Case {
  std::string line;
  std::set<std::string> want;
};

TEST_F(ShellCompletion, Bash) {
  std::string driver = dir.path() + "/bash-driver";
  writeFile(driver, kBashDriver);
  std::string withDescriptions = script("bash"), without = script("bash", false);
  const Case cases[] = {
      {"tarn wo", {"workspace"}},
      {"tarn ",
       {"workspace  (Manage Tarnelle AI workspaces)", "agent  (Inspect and interact with agents)",
        "platform  (Platform-level operations)", "config  (View and manage CLI and workspace configuration)",
        "help  (Help about any command)",
        "completion  (Generate the autocompletion script for the specified shell)"}},
      {"tarn -o json workspace de",
       {"delete  (Delete a workspace (irreversible))",
        "delegate  (Delegate a task to another workspace (non-blocking))"}},
      {"tarn workspace create ", {"--name  (Workspace name (required))", "-n  (Workspace name (required))"}},
      {"tarn workspace create --na", {"--name"}},
      {"tarn workspace inspect ", {"<files>", ""}},
      {"tarn workspace inspect x --output ", {"<files>", ""}},
      {"tarn bogus ", {""}},
      {"tarn workspace bogus ", {""}},
      {"tarn completion b", {"bash"}},
      {"tarn completion bash ", {""}},
      {"tarn help workspace l", {"list"}},
      {"tarn workspace --help ", {""}},
      {"tarn --version -", {""}},
  };
  for (const Case& c : cases) {
    std::string out = capture("bash --norc --noprofile " + singleQuoted(driver) + " " +
                              singleQuoted(withDescriptions) + " " + singleQuoted(c.line));
    EXPECT_EQ(lines(out), c.want) << c.line << "\n" << out;
  }
  std::string out = capture("bash --norc --noprofile " + singleQuoted(driver) + " " + singleQuoted(without) +
                            " " + singleQuoted("tarn workspace create "));
  EXPECT_EQ(lines(out), (std::set<std::string>{"--name", "-n"})) << out;
}

TEST_F(ShellCompletion, Fish) {
  std::string withDescriptions = script("fish"), without = script("fish", false);
  const Case cases[] = {
      {"tarn wo", {"workspace\tManage Tarnelle AI workspaces"}},
      {"tarn platform ", {"audit\tFull platform audit: workspaces, agents, delegation summary", "health\tCheck platform health and version"}},
      {"tarn workspace create ", {"--name\tWorkspace name (required)", "-n\tWorkspace name (required)"}},
      {"tarn workspace create -n x --ti", {"--tier\tTier value"}},
      {"tarn workspace inspect files/", {"files/alpha.txt", "files/beta.txt"}},
      {"tarn --config=files/a", {"--config=files/alpha.txt"}},
      {"tarn bogus ", {}},
      {"tarn completion ",
       {"bash\tGenerate the autocompletion script for bash", "zsh\tGenerate the autocompletion script for zsh",
        "fish\tGenerate the autocompletion script for fish",
        "powershell\tGenerate the autocompletion script for powershell"}},
      {"tarn completion fish ", {}},
      {"tarn help agent p", {"peers\tList peer workspaces reachable from a workspace"}},
      {"tarn agent list -h ", {}},
  };
  for (const Case& c : cases) {
    std::string out = capture("fish --no-config -c " +
                              singleQuoted("source " + singleQuoted(withDescriptions) + "; complete -C " +
                                           singleQuoted(c.line)));
    EXPECT_EQ(lines(out), c.want) << c.line << "\n" << out;
  }
  std::string out = capture("fish --no-config -c " + singleQuoted("source " + singleQuoted(without) +
                                                                  "; complete -C 'tarn agent '"));
  EXPECT_EQ(lines(out), (std::set<std::string>{"list", "inspect", "send", "peers"})) << out;
}

// Starts an interactive zsh in a pseudo-terminal, loads compinit and the script,
// and wraps compadd so that every match zsh would offer is also printed as a
// "<<word" line; the listing's description lines follow as "##" lines. The line
// is typed with a tab, then cleared.
constexpr const char* kZshDriver = R"(
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT='' RPROMPT=''; autoload -U compinit; compinit -u -D"
zpty -w z "source ${(q)1}"
zpty -w z 'compadd() { local -a m; builtin compadd -O m "$@"; (( $#m )) && print -rn -- "${(pj:\n:)${(@)m/#/<<}}"$'"'\n'"'; builtin compadd "$@"; }'
zpty -w z 'print -r -- "==""READY=="'
zpty -r z out '*==READY==*'
zpty -w -n z "$2"$'\t'
zpty -w z $'\C-u''print -r -- "==""END=="'
zpty -r z out '*==END==*'
print -r -- "$out" | tr -d '\r' | grep -a '^<<' | sed 's/^<<//'
print -r -- "$out" | tr -d '\r' | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | grep -a -o '[a-z]* *-- [A-Z].*' | sed 's/^/##/'
zpty -d z
)";

TEST_F(ShellCompletion, Zsh) {
  std::string driver = dir.path() + "/zsh-driver";
  writeFile(driver, kZshDriver);
  std::string withDescriptions = script("zsh");
  const Case cases[] = {
      {"tarn wo", {"workspace"}},
      {"tarn ", {"workspace", "agent", "platform", "config", "help", "completion"}},
      {"tarn config ", {"list", "get", "set", "init", "view"}},
      {"tarn workspace create ", {"--name", "-n"}},
      {"tarn workspace create --name x --p", {"--parent-id"}},
      {"tarn workspace inspect files/", {"alpha.txt", "beta.txt"}},
      {"tarn bogus ", {}},
      {"tarn completion z", {"zsh"}},
      {"tarn help config s", {"set"}},
      {"tarn --version ", {}},
  };
  for (const Case& c : cases) {
    std::string out =
        capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) + " " + singleQuoted(c.line));
    std::set<std::string> got;
    for (const std::string& line : lines(out)) {
      if (!line.empty() && line.rfind("##", 0) != 0) got.insert(line);
    }
    EXPECT_EQ(got, c.want) << c.line << "\n" << out;
  }

  // zsh lists the candidates with their descriptions, unless they were left out.
  std::string listed = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) + " " +
                               singleQuoted("tarn agent "));
  EXPECT_NE(listed.find("##send     -- Send a one-shot message to an agent via A2A"), std::string::npos) << listed;
  std::string bare = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(script("zsh", false)) + " " +
                             singleQuoted("tarn agent "));
  EXPECT_NE(bare.find("\nsend\n"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("##"), std::string::npos) << bare;
}

}  // namespace
}  // namespace tarn::testing
