// The completion scripts loaded in real shells, completing partial command lines
// of the built program. Each shell is driven without a terminal of its own: bash
// through its completion variables, fish through `complete -C`, zsh through a
// pseudo-terminal session of its zpty module.

#include <stdio.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/run.h"
#include "text/json_writer.h"
#include "text/output.h"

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

// A folder with the program on PATH, the scripts it prints, two files to
// complete, a home of its own and a platform with two workspaces and an agent.
class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.on("GET", "/workspaces",
                {.body = R"([{"id":"ws-1","name":"alpha","status":"running"},{"id":"op-2","name":"beta"}])"});
    platform.on("GET", "/agents", {.body = R"([{"id":"ag-1","name":"scout","workspace_id":"ws-1"}])"});
    apiURL = platform.url();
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

  // Standard output of `command` run by sh with the program's folder first on PATH
  // and TARNELLE_API_URL set to `apiURL`.
  std::string capture(const std::string& command) {
    std::string full = "cd " + singleQuoted(dir.path()) + " && PATH=" + singleQuoted(dir.path() + "/bin") +
                       ":\"$PATH\" HOME=" + singleQuoted(dir.path()) +
                       " TARNELLE_API_URL=" + singleQuoted(apiURL) + " timeout 60 env -u XDG_CONFIG_HOME " +
                       command;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(full.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
  }

  // `complete` (the shell's answer for a line that asks for workspace IDs) with a
  // platform that is down and with one that never answers: nothing offered,
  // nothing printed, and the shell not kept waiting.
  void expectNothingWithoutAPlatform(const std::function<std::string()>& complete) {
    SilentListener silent;
    for (int port : {refusedPort(), silent.port()}) {
      apiURL = "http://127.0.0.1:" + std::to_string(port);
      auto start = std::chrono::steady_clock::now();
      std::string out = complete();
      // The lookup's budget is about a second: far below this, far above a shell's start.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << apiURL;
      EXPECT_EQ(out, "") << apiURL;
    }
    apiURL = platform.url();
  }

  TempDir dir;
  FakePlatform platform;
  std::string apiURL;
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
# Like readline, "=" ends a word and is one of its own.
read -ra COMP_WORDS <<<"${line//=/ = }"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
function=$(complete -p tarn | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
# The word readline hands over is what follows the last word break.
"$function" tarn "${line##*[ =:]}" "${COMP_WORDS[COMP_CWORD-1]}"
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
        "platform  (Platform-level operations)", "top  (A full-screen live view of the platform)",
        "config  (View and manage CLI and workspace configuration)",
        "api  (Send a request to any platform endpoint)",
        "auth  (Store, check and remove the platform token)", "alias  (Name command lines of your own)",
        "plugin  (Commands of your own, as tarn-<name> executables on PATH)",
        "help  (Help about any command)",
        "completion  (Generate the autocompletion script for the specified shell)"}},
      {"tarn -o json workspace de",
       {"delete  (Delete a workspace (irreversible))",
        "delegate  (Delegate a task to another workspace (non-blocking))"}},
      {"tarn workspace create ", {"--name  (Workspace name (required))", "-n  (Workspace name (required))"}},
      {"tarn workspace create --na", {"--name"}},
      {"tarn --config ", {"<files>", ""}},
      {"tarn workspace inspect x --output ",
       {"table  (aligned text tables)", "json  (JSON)", "yaml  (the same JSON as json)"}},
      // A value after "=" replaces only what follows the "=".
      {"tarn workspace list --output=j", {"json"}},
      {"tarn -o=j", {"json"}},
      {"tarn -o=", {"table  (aligned text tables)", "json  (JSON)", "yaml  (the same JSON as json)"}},
      // Values that are not file names get none.
      {"tarn workspace create --name ", {""}},
      {"tarn --api-url=", {""}},
      // Arguments from the platform; nothing for free text or after the last argument.
      {"tarn workspace inspect ", {"ws-1  (alpha (running))", "op-2  (beta)"}},
      {"tarn workspace delegate ws-1 o", {"op-2"}},
      {"tarn workspace delegate ws-1 op-2 ", {""}},
      {"tarn agent inspect ", {"ag-1"}},
      {"tarn agent send ag-1 ", {""}},
      {"tarn agent peers ws-1 ", {""}},
      {"tarn workspace list ", {""}},
      {"tarn config get c",
       {"ca_file  (certificates trusted instead of the system's)",
        "client_cert  (client certificate shown to the platform)",
        "client_key  (private key of the client certificate)", "color  (colour on a terminal)",
        "current_context  (context used when none is named)"}},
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
  out = capture("bash --norc --noprofile " + singleQuoted(driver) + " " + singleQuoted(without) + " " +
                singleQuoted("tarn agent list "));
  EXPECT_EQ(lines(out), (std::set<std::string>{"ws-1", "op-2"})) << out;
  expectNothingWithoutAPlatform([&] {
    return capture("bash --norc --noprofile " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) +
                   " " + singleQuoted("tarn workspace inspect ") + " 2>&1 | tr -d '\\n'");
  });
}

// Readline inserts what the function offers as it stands, so a platform's name
// with blanks or shell syntax in it must come quoted, or it would split the line
// or run as a command.
TEST_F(ShellCompletion, BashQuotesWhatItInserts) {
  platform.on("GET", "/workspaces", {.body = R"json([{"id":"ws 1;touch x"},{"id":"ws-$(id)"}])json"});
  std::string driver = dir.path() + "/bash-driver";
  writeFile(driver, kBashDriver);
  std::string withDescriptions = script("bash");
  const Case cases[] = {
      {"tarn workspace inspect ", {"ws\\ 1\\;touch\\ x", "ws-\\$\\(id\\)"}},
      {"tarn workspace inspect ws-", {"ws-\\$\\(id\\)"}},
  };
  for (const Case& c : cases) {
    std::string out = capture("bash --norc --noprofile " + singleQuoted(driver) + " " +
                              singleQuoted(withDescriptions) + " " + singleQuoted(c.line));
    EXPECT_EQ(lines(out), c.want) << c.line << "\n" << out;
  }
}

// The script attaches descriptions only while two or more distinct words are
// left: equal words that differ by their descriptions alone would each be a
// match of their own, and the line would get what they share.
TEST_F(ShellCompletion, BashDescribesOnlyDistinctWords) {
  std::string driver = dir.path() + "/bash-driver";
  writeFile(driver, kBashDriver);
  const std::string loaded = script("bash");
  // A program that answers with repeated words, as no tarn does any more.
  const std::string fake = dir.path() + "/fake";
  std::filesystem::create_directory(fake);
  struct Answered {
    std::string answer;
    std::set<std::string> want;
  };
  const Answered cases[] = {
      {"ws-1\\talpha\\nws-1\\talpha\\n", {"ws-1"}},
      {"ws-1\\talpha\\nws-1\\tbeta\\nws-2\\tgamma\\n", {"ws-1  (alpha)", "ws-2  (gamma)"}},
  };
  for (const Answered& c : cases) {
    writeFile(fake + "/tarn", "#!/bin/sh\nprintf '" + c.answer + ":nofiles\\n'\n");
    std::filesystem::permissions(fake + "/tarn", std::filesystem::perms::owner_all);
    std::string out = capture("env PATH=" + singleQuoted(fake) + ":\"$PATH\" bash --norc --noprofile " +
                              singleQuoted(driver) + " " + singleQuoted(loaded) + " " +
                              singleQuoted("tarn workspace inspect "));
    EXPECT_EQ(lines(out), c.want) << c.answer << "\n" << out;
  }
}

// Types a line and a tab in an interactive bash or zsh (its first argument) that
// has loaded the script (the second), in a pseudo-terminal of zsh's zpty module,
// and prints the line as the completion left it ("LINE:..."); then runs the line
// with `tarn` a function that prints each argument it gets ("ARG:..."), and
// completes through the program. A line the completion left as it was typed is
// not run.
constexpr const char* kInsertDriver = R"(
zmodload zsh/zpty
if [[ $1 == bash ]]; then
  zpty z bash --norc --noprofile -i
  zpty -w z "PS1=''; source /usr/share/bash-completion/bash_completion; source ${(q)2}"
  zpty -w z 'bind -x '\''"\C-x": printf "<<LINE:%s==\n" "$READLINE_LINE"'\'
else
  zpty z zsh -f -i
  zpty -w z "PROMPT='' RPROMPT=''; autoload -U compinit; compinit -u -D; source ${(q)2}"
  zpty -w z 'show-line() { print -rn -- "<<LINE:$BUFFER=="$'"'\n'"'; }; zle -N show-line; bindkey "^X" show-line'
fi
zpty -w z 'tarn() { if [[ $1 == __complete* ]]; then command tarn "$@"; else printf "<<ARG:%s\n" "$@"; fi; }'
zpty -w z 'echo "==""READY=="'
zpty -r z out '*==READY==*'
zpty -w -n z "$3"$'\t'$'\C-x'
zpty -r z out '*<<LINE:*==*'
line=${${out##*<<LINE:}%%==*}
print -r -- "LINE:$line"
if [[ $line == "$3" ]]; then zpty -w -n z $'\C-u'; else zpty -w -n z $'\n'; fi
zpty -w z 'echo "==""END=="'
zpty -r z out '*==END==*'
print -r -- "$out" | tr -d '\r' | grep -a '^<<ARG:' | sed 's/^<<//'
zpty -d z
)";

// A platform's IDs that would run as commands, split the line or reopen a quote,
// completed after no quote, an opening single quote and an opening double
// quote: each is inserted as exactly one word with the ID's text, or not at all.
TEST_F(ShellCompletion, InsertsOneWordWithTheCandidatesTextOrNothing) {
  std::string driver = dir.path() + "/insert-driver";
  writeFile(driver, kInsertDriver);
  struct Hostile {
    std::string id;
    std::string typed;  // after the opening quote
  };
  const Hostile ids[] = {
      {"'x'$(touch canary)'y", ""},
      {"a\"b$(touch canary)\"", ""},
      {"`touch canary`", ""},
      {"ws 1;touch canary", ""},
      {"a\\b'c\\", ""},
      {"ws!1", ""},
      {"ws-plain", "ws-p"},
  };
  const std::string canary = dir.path() + "/canary";
  for (const char* shell : {"bash", "zsh"}) {
    std::string loaded = script(shell);
    for (const Hostile& h : ids) {
      std::string body = "[{\"id\":" + text::jsonText([&](text::JsonWriter& w) { w.string(h.id); }).value();
      platform.on("GET", "/workspaces", {.body = body + "}]"});
      for (std::string opening : {"", "'", "\""}) {
        std::string typed = "tarn workspace inspect " + opening + h.typed;
        std::string out = capture("zsh -f " + singleQuoted(driver) + " " + shell + " " +
                                  singleQuoted(loaded) + " " + singleQuoted(typed));
        SCOPED_TRACE(std::string(shell) + ": " + typed + " for " + h.id + "\n" + out);
        EXPECT_FALSE(std::filesystem::exists(canary));
        std::filesystem::remove(canary);
        ASSERT_TRUE(out.starts_with("LINE:"));
        // bash's history expansion acts on "!" inside double quotes: not offered there.
        if (std::string(shell) == "bash" && opening == "\"" && h.id.find('!') != std::string::npos) {
          EXPECT_EQ(out, "LINE:" + typed + "\n");
          continue;
        }
        EXPECT_NE(out, "LINE:" + typed + "\n");
        EXPECT_TRUE(out.ends_with("\nARG:workspace\nARG:inspect\nARG:" + h.id + "\n"));
      }
    }
  }
}

TEST_F(ShellCompletion, Fish) {
  std::string withDescriptions = script("fish"), without = script("fish", false);
  const Case cases[] = {
      {"tarn wo", {"workspace\tManage Tarnelle AI workspaces"}},
      {"tarn platform ",
       {"audit\tFull platform audit: workspaces, agents, delegation summary",
        "health\tCheck platform health and version"}},
      {"tarn workspace create ", {"--name\tWorkspace name (required)", "-n\tWorkspace name (required)"}},
      {"tarn workspace create -n x --ti",
       {"--tier\tTier value", "--timeout\tWith --wait, give up after this long"}},
      {"tarn --config files/", {"files/alpha.txt", "files/beta.txt"}},
      {"tarn workspace inspect ", {"ws-1\talpha (running)", "op-2\tbeta"}},
      {"tarn workspace inspect \"ws-", {"ws-1\talpha (running)"}},
      {"tarn workspace inspect 'o", {"op-2\tbeta"}},
      {"tarn agent send ", {"ag-1\tscout (workspace ws-1)"}},
      {"tarn agent send ag-1 ", {}},
      {"tarn workspace delegate ws-1 op-2 ", {}},
      {"tarn -o j", {"json\tJSON"}},
      {"tarn --output=t", {"--output=table\taligned text tables"}},
      {"tarn --config=files/a", {"--config=files/alpha.txt"}},
      {"tarn bogus ", {}},
      {"tarn completion ",
       {"bash\tGenerate the autocompletion script for bash",
        "zsh\tGenerate the autocompletion script for zsh",
        "fish\tGenerate the autocompletion script for fish",
        "powershell\tGenerate the autocompletion script for powershell"}},
      {"tarn completion fish ", {}},
      {"tarn help agent p", {"peers\tList peer workspaces reachable from a workspace"}},
      {"tarn agent list -h ", {}},
  };
  for (const Case& c : cases) {
    std::string out = capture(
        "fish --no-config -c " +
        singleQuoted("source " + singleQuoted(withDescriptions) + "; complete -C " + singleQuoted(c.line)));
    EXPECT_EQ(lines(out), c.want) << c.line << "\n" << out;
  }
  std::string out = capture("fish --no-config -c " +
                            singleQuoted("source " + singleQuoted(without) + "; complete -C 'tarn agent '"));
  EXPECT_EQ(lines(out), (std::set<std::string>{"list", "inspect", "send", "peers", "chat"})) << out;
  out = capture("fish --no-config -c " +
                singleQuoted("source " + singleQuoted(without) + "; complete -C 'tarn workspace restart '"));
  EXPECT_EQ(lines(out), (std::set<std::string>{"ws-1", "op-2"})) << out;
  expectNothingWithoutAPlatform([&] {
    return capture(
        "fish --no-config -c " +
        singleQuoted("source " + singleQuoted(withDescriptions) + "; complete -C 'tarn workspace inspect '") +
        " 2>&1");
  });
}

// Starts an interactive zsh in a pseudo-terminal, loads compinit and the script,
// and wraps compadd so that every match zsh would offer is also printed as a
// "<<word" line; the listing's description lines follow as "##" lines. The line
// is typed with a tab, then, once the completion function has returned (zsh
// would not list candidates while more keys are waiting), cleared.
constexpr const char* kZshDriver = R"(
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT='' RPROMPT=''; autoload -U compinit; compinit -u -D"
zpty -w z "source ${(q)1}"
zpty -w z 'compadd() { local -a m; builtin compadd -O m "$@"; (( $#m )) && print -rn -- "${(pj:\n:)${(@)m/#/<<}}"$'"'\n'"'; builtin compadd "$@"; }'
zpty -w z 'functions[_tarn_wrapped]=$functions[_tarn]; _tarn() { _tarn_wrapped "$@"; local r=$?; print -rn -- "==""DONE=="$'"'\n'"'; return r; }'
zpty -w z 'print -r -- "==""READY=="'
zpty -r z out '*==READY==*'
zpty -w -n z "$2"$'\t'
zpty -r z completed '*==DONE==*'
zpty -w z $'\C-u''print -r -- "==""END=="'
zpty -r z out '*==END==*'
out=$completed$out
print -r -- "$out" | tr -d '\r' | grep -a '^<<' | sed 's/^<<//'
print -r -- "$out" | tr -d '\r' | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | grep -a -o '[a-z0-9-]* *-- [A-Za-z].*' | sed 's/^/##/'
zpty -d z
)";

TEST_F(ShellCompletion, Zsh) {
  std::string driver = dir.path() + "/zsh-driver";
  writeFile(driver, kZshDriver);
  std::string withDescriptions = script("zsh");
  const Case cases[] = {
      {"tarn wo", {"workspace"}},
      {"tarn ",
       {"workspace", "agent", "platform", "top", "config", "api", "auth", "alias", "plugin", "help",
        "completion"}},
      {"tarn config ",
       {"list", "get", "set", "unset", "init", "view", "contexts", "use-context", "current-context",
        "set-context", "rename-context", "delete-context"}},
      {"tarn workspace create ", {"--name", "-n"}},
      {"tarn workspace create --name x --p", {"--parent-id"}},
      {"tarn --config files/", {"alpha.txt", "beta.txt"}},
      {"tarn workspace inspect ", {"ws-1", "op-2"}},
      {"tarn workspace inspect \"ws-", {"ws-1"}},
      {"tarn workspace inspect 'o", {"op-2"}},
      {"tarn agent inspect ", {"ag-1"}},
      {"tarn agent send ag-1 ", {}},
      {"tarn agent list ws-1 ", {}},
      {"tarn -o ", {"table", "json", "yaml"}},
      {"tarn config set o", {"output"}},
      {"tarn bogus ", {}},
      {"tarn completion z", {"zsh"}},
      {"tarn help config s", {"set", "set-context"}},
      {"tarn --version ", {}},
  };
  for (const Case& c : cases) {
    std::string out = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) + " " +
                              singleQuoted(c.line));
    std::set<std::string> got;
    for (const std::string& line : lines(out)) {
      if (!line.empty() && line.rfind("##", 0) != 0) got.insert(line);
    }
    EXPECT_EQ(got, c.want) << c.line << "\n" << out;
  }

  // zsh lists the candidates with their descriptions, unless they were left out.
  std::string listed = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) + " " +
                               singleQuoted("tarn agent "));
  EXPECT_NE(listed.find("##send     -- Send a one-shot message to an agent via A2A"), std::string::npos)
      << listed;
  std::string bare = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(script("zsh", false)) +
                             " " + singleQuoted("tarn agent "));
  EXPECT_NE(bare.find("\nsend\n"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("##"), std::string::npos) << bare;
  listed = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) + " " +
                   singleQuoted("tarn workspace inspect "));
  EXPECT_NE(listed.find("##ws-1  -- alpha (running)"), std::string::npos) << listed;
  bare = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(script("zsh", false)) + " " +
                 singleQuoted("tarn workspace inspect "));
  EXPECT_NE(bare.find("ws-1\n"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("alpha"), std::string::npos) << bare;
  expectNothingWithoutAPlatform([&] {
    std::string out = capture("zsh -f " + singleQuoted(driver) + " " + singleQuoted(withDescriptions) + " " +
                              singleQuoted("tarn workspace inspect "));
    std::string matches;
    for (const std::string& line : lines(out)) matches += line;
    return matches;
  });
}

}  // namespace
}  // namespace tarn::testing
