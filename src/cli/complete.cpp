#include "cli/complete.h"

#include <algorithm>
#include <unordered_set>

#include "cli/find.h"
#include "cli/options.h"
#include "text/terminal.h"
#include "text/utf8.h"

namespace tarn::cli {

namespace {

struct Answer : Completion {
  size_t leftOut = 0;                     // candidates that fit but were not offered, past the bound
  std::unordered_set<std::string> words;  // those offered or left out
};

// Bounds on what a shell is handed: a word longer than any name a person
// types, or thousands of them, would freeze or crash the shell that lists them.
constexpr size_t mostWordBytes = 256;
constexpr size_t mostCandidates = 1000;
constexpr size_t mostDescriptionBytes = 80;

// A word the shell can insert and show as it is: no byte that is not UTF-8,
// nothing a terminal would obey or hide. Such a word could not be typed, nor
// travel on its line, nor be told apart from another on the screen.
bool insertable(std::string_view word) {
  if (word.size() > mostWordBytes) return false;
  for (size_t i = 0; i < word.size();) {
    char32_t rune = 0;
    size_t n = text::decodeRune(word.substr(i), rune);
    if (n == 0 || text::hiddenOnTerminal(rune)) return false;
    i += n;
  }
  return true;
}

// Descriptions travel on one line after a tab, and may come from anywhere:
// what a terminal would not show is blanked, and a description is cut to about
// a terminal line.
std::string oneLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (out.size() >= mostDescriptionBytes) return out + "…";
    char32_t rune = 0;
    size_t n = text::decodeRune(text.substr(i), rune);
    if (n == 0 || text::hiddenOnTerminal(rune)) {
      out += ' ';
      i += n == 0 ? 1 : n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Each word once, with the description it came with first: a shell takes two
// equal words for one match, and would insert what tells them apart, their
// descriptions, into the line.
void add(Answer& answer, std::string word, std::string_view description) {
  if (!answer.words.insert(word).second) return;
  if (answer.candidates.size() == mostCandidates) {
    ++answer.leftOut;
    return;
  }
  answer.candidates.push_back({std::move(word), oneLine(description)});
}

// What a hook offers that begins with `typed`, each written after `lead` (an
// option and its "=" when the value is attached to it). Where an argument goes,
// a word that begins with a dash would be read as an option.
void addOffered(Answer& answer, const Completion& offered, std::string_view typed, std::string_view lead = "",
                bool argument = false) {
  for (const Candidate& c : offered.candidates) {
    if (!std::string_view(c.word).starts_with(typed) || !insertable(c.word) ||
        (argument && c.word.starts_with('-')))
      continue;
    add(answer, std::string(lead) + c.word, c.description);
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
    if (!form.empty() && std::string_view(form).starts_with(typed)) add(answer, form, o.usage);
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
      add(answer, child->name(), child->shortText);
    }
  }
  if (cmd.parent == nullptr && cmd.moreFirstWords) addOffered(answer, {cmd.moreFirstWords()}, typed);
}

Answer answerFor(Command& root, const Args& typed, const std::string& current, bool putInstead = false);

// The words after a first word the program takes although it names no command.
Answer answerAfterUnknown(Command& root, const Args& typed, const std::string& current, bool putInstead) {
  Answer answer;
  std::optional<UnknownFirstWord> unknown = unknownFirstWord(root, typed);
  if (!unknown || !root.completeAfterWord) return answer;
  OptionView view(root);
  Result<Args> ignored = parseOptions(view, unknown->before);
  if (!ignored || view.helpAsked() || view.versionAsked()) return answer;
  auto meant = root.completeAfterWord(unknown->before, unknown->word, unknown->after, current);
  if (auto* words = std::get_if<Args>(&meant))
    return putInstead ? answer : answerFor(root, *words, current, true);
  addOffered(answer, std::get<Completion>(meant), current);
  return answer;
}

Answer answerFor(Command& root, const Args& typed, const std::string& current, bool putInstead) {
  Answer answer;
  Result<Found> found = findCommand(root, typed);
  if (!found) return answerAfterUnknown(root, typed, current, putInstead);
  if (found->command->hidden) return answer;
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
    addOffered(answer, cmd.completeArgs(cmd, *positional, current), current, "", !afterDashes);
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
  text += answer.files ? ":files" : ":nofiles";
  if (answer.leftOut > 0) text += " " + std::to_string(answer.leftOut);
  return text + "\n";
}

}  // namespace tarn::cli
