/*
 * Composes the help and usage texts from the command tree. helpText puts the description before
 * usageText, which joins the use lines, the subcommand list and the two option lists. Hidden
 * options are left out throughout, and names are sorted in copies, so the registration order in
 * the tree stays as it was.
 */
#include "cli/help.h"

#include <algorithm>

#include "cli/find.h"
#include "cli/options.h"
#include "cli/value.h"
#include "text/quote.h"
#include "text/redact.h"
#include "util/ascii.h"

namespace tarn::cli {

namespace {

std::string useLine(const Command& cmd, bool hasOptions) {
  std::string line = cmd.parent != nullptr ? cmd.parent->path() + " " + cmd.use : cmd.use;
  // A `use` that already places "[flags]" itself does not get a second one.
  if (cmd.flagsInUseLine && hasOptions && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string commandLines(const Command& cmd) {
  std::vector<Command*> listed = listedCommands(cmd);
  // Names are padded to at least 11 columns, more when a longer one is listed, so the subtraction
  // below cannot go under zero. "help" gets seven spaces of padding and one separator before its
  // text.
  size_t width = 11;
  for (const Command* c : listed) width = std::max(width, c->name().size());
  std::string lines;
  for (const Command* c : listed) {
    std::string name = c->name();
    lines += "\n  " + name + std::string(width - name.size(), ' ') + " " + c->shortText;
  }
  return lines;
}

bool anyVisible(const std::vector<Option*>& options) {
  return std::any_of(options.begin(), options.end(), [](const Option* o) { return !o->hidden; });
}

// The built-in `help` does not count here, though listedCommands includes it: a command with no
// other subcommand gets no command section.
bool hasAvailableCommands(const Command& cmd) {
  return std::any_of(cmd.children.begin(), cmd.children.end(),
                     [](const Command* c) { return isAvailable(*c); });
}

}  // namespace

std::vector<Command*> listedCommands(const Command& cmd) {
  std::vector<Command*> listed;
  for (Command* child : cmd.children) {
    if (isAvailable(*child) || child->isHelpCommand) listed.push_back(child);
  }
  std::sort(listed.begin(), listed.end(),
            [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return listed;
}

// A command that both runs and has available subcommands gets two lines; a group gets only the
// "[command]" one.
std::vector<std::string> useLines(Command& cmd) {
  std::vector<std::string> lines;
  if (cmd.action) {
    OptionView view(cmd);
    lines.push_back(useLine(cmd, anyVisible(view.local()) || anyVisible(view.inherited())));
  }
  if (hasAvailableCommands(cmd)) lines.push_back(cmd.path() + " [command]");
  return lines;
}

// Begins with a space so it can be appended straight to the usage text: an integer default of 5
// gives " (default 5)". A zero default gives an empty string.
std::string defaultNote(const Option& option) {
  if (defaultIsZero(option)) return "";
  // A default can come from the environment, and a URL there can hold a password.
  return std::holds_alternative<std::string*>(option.target)
             ? " (default " + text::quote(text::redactedURL(option.defaultText)) + ")"
             : " (default " + option.defaultText + ")";
}

std::vector<Option*> shownOptions(std::vector<Option*> options) {
  std::erase_if(options, [](const Option* o) { return o->hidden; });
  std::sort(options.begin(), options.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });
  return options;
}

// Works in two passes, since the column where usage texts start depends on the longest prefix.
// With a longest prefix of 20 the column is 23, and a prefix of 15 gets eight spaces.
std::string optionLines(std::vector<Option*> options) {
  options = shownOptions(std::move(options));
  std::vector<std::string> prefixes;
  size_t longest = 0;
  for (const Option* o : options) {
    // The six spaces take the width of "  -x, ", so long names line up with or without a short
    // form.
    std::string prefix = o->shorthand != 0 ? std::string("  -") + o->shorthand + ", --" + o->name
                                           : "      --" + o->name;
    std::string type = typeName(*o);
    if (!type.empty()) prefix += " " + type;
    longest = std::max(longest, prefix.size());
    prefixes.push_back(std::move(prefix));
  }
  size_t column = longest + 3;
  std::string lines;
  for (size_t i = 0; i < options.size(); ++i) {
    const Option& o = *options[i];
    std::string usage = o.usage;
    for (size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1)) {
      // Continuation lines are indented to the usage column. The search then resumes just past the
      // newline, so the inserted spaces cause no further match.
      usage.insert(at + 1, std::string(column, ' '));
    }
    usage += defaultNote(o);
    if (i > 0) lines += "\n";
    lines += prefixes[i] + std::string(column - prefixes[i].size(), ' ') + usage;
  }
  return std::string(trimEnd(lines));
}

std::string usageText(Command& cmd) {
  OptionView view(cmd);
  bool hasCommands = hasAvailableCommands(cmd);
  std::string text = "Usage:";
  for (const std::string& line : useLines(cmd)) text += "\n  " + line;
  if (hasCommands) text += "\n\nAvailable Commands:" + commandLines(cmd);
  // The check keeps the heading from standing over an empty list when the options are all hidden.
  // Each section brings its own blank line in front, so a skipped one leaves no gap.
  if (anyVisible(view.local())) text += "\n\nFlags:\n" + optionLines(view.local());
  if (anyVisible(view.inherited())) text += "\n\nGlobal Flags:\n" + optionLines(view.inherited());
  if (hasCommands) {
    text += "\n\nUse \"" + cmd.path() + " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::string helpText(Command& cmd) {
  std::string text;
  std::string about(trimEnd(cmd.longText.empty() ? cmd.shortText : cmd.longText));
  if (!about.empty()) text = about + "\n\n";
  // A command with neither an action nor subcommands has no usage to show, so its help is the
  // description alone, or empty when it has none.
  if (cmd.action || !cmd.children.empty()) text += usageText(cmd);
  return text;
}

}  // namespace tarn::cli
