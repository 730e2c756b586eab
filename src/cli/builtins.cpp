/*
 * Links the built-in commands into a root's tree for as long as a Builtins object lives. The
 * constructor builds them in commands_ and attaches them through addTo; their actions run later
 * and reach the root through captured references. The shell subcommands of `completion` share one
 * flag, noDescriptions_. The destructor unlinks what was added directly to the root, so the object
 * has to outlive the run of the command found in that tree.
 */
#include "cli/builtins.h"

#include <algorithm>

#include "cli/complete.h"
#include "cli/find.h"
#include "cli/help.h"
#include "cli/man.h"
#include "cli/scripts.h"
#include "text/quote.h"

namespace tarn::cli {

namespace {

// "[`a` `b`]", as the unknown-help-topic notice lists the words.
std::string topicList(const Args& words) {
  std::string list = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += ' ';
    list += text::backquote(words[i]);
  }
  return list + "]";
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a-a" with "a" to "aa" gives "aa-aa". `from` must not be empty, as an empty match never
  // runs out.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

Command& Builtins::addTo(Command& parent) {
  // A deque leaves its elements in place as it grows. The child pointers rely on that, and so does
  // the `completion` reference held while its subcommands are added.
  Command& cmd = commands_.emplace_back();
  parent.add(cmd);
  return cmd;
}

Builtins::Builtins(Command& root, const Args& words, Sink& out, Sink& err) : root_(root) {
  // Without subcommands, a word such as "help" stays a plain argument of the root.
  if (root.children.empty()) return;
  const std::string rootName = root.name();

  if (childNamed(root, "help") == nullptr) {
    Command& help = addTo(root);
    help.use = "help [command]";
    help.shortText = "Help about any command";
    help.longText = "Help provides help for any command in the application.\nSimply type " + rootName +
                    " help [path to command] for full details.";
    help.isHelpCommand = true;
    help.action = [&root, &out, &err](Command&, const Args& topic) -> Status {
      // In topic mode a stray word after a group does not fail, so that group's help is shown;
      // only an unknown word at the root can end in the notice. An empty topic gives the root's
      // help.
      Result<Found> found = findCommand(root, topic, GroupWords::topic);
      if (found) return out.write(helpText(*found->command));
      (void)err.write("Unknown help topic " + topicList(topic) + "\n");
      (void)err.write(usageText(root));
      // An unknown topic still ends the run in success.
      return {};
    };
  }

  if (childNamed(root, "completion") == nullptr) {
    Command& completion = addTo(root);
    completion.use = "completion";
    completion.shortText = "Generate the autocompletion script for the specified shell";
    completion.longText = "Generate the autocompletion script for " + rootName +
                          " for the specified shell.\n"
                          "See each sub-command's help for details on how to use the generated script.\n";
    for (const ShellScript& shell : shellScripts()) {
      Command& sub = addTo(completion);
      sub.use = std::string(shell.name);
      sub.shortText = "Generate the autocompletion script for " + std::string(shell.name);
      sub.longText = replaceAll(std::string(shell.longText), "%[1]s", rootName);
      sub.flagsInUseLine = shell.name != "bash";
      sub.completeFiles = false;
      sub.boolOption("no-descriptions", 0, &noDescriptions_, false, "disable completion descriptions");
      // findCommand leaves extra words after a runnable leaf as arguments, so this rule rejects
      // them, in the wording used for unknown commands.
      sub.args = [](const Command& self, const Args& extra) -> Status {
        if (extra.empty()) return {};
        return Error("unknown command " + text::quote(extra[0]) + " for " + text::quote(self.path()));
      };
      // `shell` is captured by reference, so its entry must outlive the run. The flag is read when
      // the action runs, after parsing.
      sub.action = [&root, &out, &shell, this](Command&, const Args&) -> Status {
        return out.write(shell.script(root.name(), !noDescriptions_));
      };
    }
  }

  size_t first = firstCommandWord(root, words);
  // The hidden commands join the tree only when the first command word names one, and a command
  // the root declares under that name wins.
  if (first == std::string::npos || childNamed(root, words[first]) != nullptr) return;
  for (bool descriptions : {true, false}) {
    std::string name = descriptions ? completeCommand : completeNoDescCommand;
    if (words[first] != name) continue;
    Command& complete = addTo(root);
    complete.use = name;
    complete.hidden = true;
    complete.rawArgs = true;
    complete.action = [&root, &out, descriptions](Command&, const Args& line) -> Status {
      return out.write(completionAnswer(root, line, descriptions));
    };
  }
  if (words[first] == kManCommand) {
    Command& man = addTo(root);
    man.use = kManCommand;
    man.hidden = true;
    man.rawArgs = true;
    man.action = [&root](Command&, const Args& folder) -> Status {
      if (folder.size() != 1) return Error("usage: " + root.name() + " " + kManCommand + " <folder>");
      return writeManPages(root, folder[0]);
    };
  }
}

Builtins::~Builtins() {
  // Comparing addresses spares a command the root declared itself under the same name. It happens
  // before commands_ is destroyed, while the addresses are still valid.
  std::erase_if(root_.children, [this](const Command* c) {
    return std::any_of(commands_.begin(), commands_.end(), [c](const Command& own) { return &own == c; });
  });
}

}  // namespace tarn::cli
