#include "cli/complete.h"

#include <algorithm>

#include "cli/find.h"
#include "cli/options.h"

namespace tarn::cli {

namespace {

using Answer = Completion;

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Descriptions travel on one line after a tab, and may come from anywhere: no
// control character reaches the terminal.
std::string oneLine(std::string text) {
  text = text.substr(0, text.find('\n'));
  std::replace_if(text.begin(), text.end(), isControl, ' ');
  return text;
}

// What a hook offers that begins with `typed`, each written after `lead` (an
// option and its "=" when the value is attached to it). A word that holds a
// control character could not be typed, nor travel on its line: it is dropped.
void addOffered(Answer& answer, Completion offered, std::string_view typed, std::string_view lead = "") {
  for (Candidate& c : offered.candidates) {
    if (!std::string_view(c.word).starts_with(typed) || std::any_of(c.word.begin(), c.word.end(), isControl))
      continue;
    answer.candidates.push_back({std::string(lead) + c.word, oneLine(std::move(c.description))});
  }
  answer.files = offered.files;
}

// The option named by an option word that takes a value: "--name", or the last
// letter of "-abc".
const Option* optionOf(const OptionView& view, std::string_view word) {
  if (std::string_view(word).starts_with("--")) return view.find(word.substr(2));
  return word.size() >= 2 ? view.findShort(word.back()) : nullptr;
}

// The value of `option`, typed as `typed` after `lead`: what its own completer
// offers, else nothing.
void addValues(Answer& answer, const Option* option, std::string_view typed, std::string_view lead = "") {
  if (option == nullptr || !option->completeValue) return;
  addOffered(answer, option->completeValue(typed), typed, lead);
}

void addOptionForms(Answer& answer, const Option& o, std::string_view typed) {
  std::string forms[] = {"--" + o.name, o.shorthand != 0 ? std::string("-") + o.shorthand : ""};
  for (const std::string& form : forms) {
    if (!form.empty() && std::string_view(form).starts_with(typed))
      answer.candidates.push_back({form, oneLine(o.usage)});
  }
}

// The options not yet on the line whose forms begin with `typed`, by name.
std::vector<const Option*> openOptions(const OptionView& view, bool requiredOnly, std::string_view typed) {
  std::vector<const Option*> open;
  for (const auto* list : {&view.local(), &view.inherited()}) {
    for (const Option* o : *list) {
      if (o->hidden || o->changed || (requiredOnly && !o->required)) continue;
      bool fits = ("--" + o->name).starts_with(typed) ||
                  (o->shorthand != 0 && (std::string("-") + o->shorthand).starts_with(typed));
      if (fits) open.push_back(o);
    }
  }
  std::sort(open.begin(), open.end(), [](const Option* a, const Option* b) { return a->name < b->name; });
  return open;
}

void addSubcommands(Answer& answer, const Command& cmd, std::string_view typed) {
  for (const Command* child : cmd.children) {
    if ((isAvailable(*child) || child->isHelpCommand) && child->name().starts_with(typed)) {
      answer.candidates.push_back({child->name(), oneLine(child->shortText)});
    }
  }
}

Answer answerFor(Command& root, const Args& typed, const std::string& current) {
  Answer answer;
  Result<Found> found = findCommand(root, typed);
  if (!found || found->command->hidden) return answer;
  Command& cmd = *found->command;
  Args rest = found->rest;
  bool afterDashes = std::find(rest.begin(), rest.end(), "--") != rest.end();

  OptionView view(cmd);
  // The word before the cursor is an option waiting for its value: a stand-in
  // value that text and integer options both accept lets the line be checked whole.
  bool optionValue = !afterDashes && !rest.empty() && view.takesNextWord(rest.back());
  std::string optionWord = optionValue ? rest.back() : "";
  if (optionValue) rest.push_back("0");
  Result<Args> positional = parseOptions(view, rest);
  if (!positional || view.helpAsked() || view.versionAsked()) return answer;
  if (optionValue) {
    addValues(answer, optionOf(view, optionWord), current);
    return answer;
  }

  if (!afterDashes && std::string_view(current).starts_with("-")) {
    if (size_t eq = current.find('='); eq != std::string::npos) {
      std::string_view word(current);
      addValues(answer, optionOf(view, word.substr(0, eq)), word.substr(eq + 1), word.substr(0, eq + 1));
      return answer;
    }
    std::vector<const Option*> open = openOptions(view, true, current);
    if (open.empty()) open = openOptions(view, false, current);
    for (const Option* o : open) addOptionForms(answer, *o, current);
    return answer;
  }

  if (cmd.isHelpCommand) {
    const Command* reached = &root;
    for (const std::string& word : *positional) {
      reached = childNamed(*reached, word);
      if (reached == nullptr) return answer;
    }
    addSubcommands(answer, *reached, current);
    return answer;
  }
  if (!cmd.children.empty()) {
    // A group's words after its name lead nowhere, so they get nothing.
    if (!positional->empty()) return answer;
    addSubcommands(answer, cmd, current);
  } else if (cmd.completeArgs) {
    addOffered(answer, cmd.completeArgs(cmd, *positional, current), current);
  } else {
    answer.files = cmd.completeFiles;
  }
  if (!afterDashes) {
    for (const Option* o : openOptions(view, true, current)) addOptionForms(answer, *o, current);
  }
  return answer;
}

}  // namespace

std::string completionAnswer(Command& root, const Args& line, bool descriptions) {
  Args typed = line;
  std::string current;
  if (!typed.empty()) {
    current = typed.back();
    typed.pop_back();
  }
  Answer answer = answerFor(root, typed, current);
  std::string text;
  for (const auto& [word, about] : answer.candidates) {
    text += word;
    if (descriptions && !about.empty()) text += "\t" + about;
    text += "\n";
  }
  return text + (answer.files ? ":files\n" : ":nofiles\n");
}

}  // namespace tarn::cli
