/*
 * Gathers the options a command accepts and reads them out of a run's words. An `OptionView` holds
 * pointers into the option lists of the command and its ancestors, so those lists must stay in
 * place while the view is used. `parseOptions` walks the words with one index, `next`, which
 * `parseLong` and `parseShortGroup` advance when a value is a word of its own. Both store through
 * `setOption`, and the first failure ends the parse, leaving earlier options already set.
 */
#include "cli/options.h"

#include "cli/value.h"
#include "text/quote.h"

namespace tarn::cli {

namespace {

Option builtinFlag(std::string name, char shorthand, std::string usage, bool* target) {
  *target = false;
  // The option keeps `target`, a member of the view, so a copied view would have flags writing
  // into the first one.
  return Option{std::move(name), shorthand, std::move(usage), target, "false"};
}

// One word that begins with a single dash: a group of letters, where a letter that
// takes a value ends the group with the rest of the word, or else the next word.
Status parseShortGroup(const OptionView& view, std::string_view word, const Args& words, size_t& next) {
  std::string_view letters = word.substr(1);
  while (!letters.empty()) {
    char letter = letters[0];
    Option* option = view.findShort(letter);
    if (option == nullptr) {
      return Error("unknown shorthand flag: " + text::quoteRune(static_cast<unsigned char>(letter)) +
                   " in -" + std::string(letters));
    }
    std::string_view value;
    // Tested before `isBool`, so `-a=false` can turn a flag off. If `a` is boolean and `n` takes a
    // value, `-an5` sets `a` to true and `n` to "5".
    if (letters.size() > 1 && letters[1] == '=') {
      value = letters.substr(2);
      letters = {};
    } else if (isBool(*option)) {
      value = "true";
      letters.remove_prefix(1);
    } else if (letters.size() > 1) {
      value = letters.substr(1);
      letters = {};
    } else if (next < words.size()) {
      // The next word is taken whatever it looks like, even if it begins with a dash.
      value = words[next++];
      letters = {};
    } else {
      return Error("flag needs an argument: " + text::quoteRune(static_cast<unsigned char>(letter)) +
                   " in -" + std::string(letters));
    }
    if (Status failed = setOption(*option, value); failed.failed()) return failed;
  }
  return {};
}

Status parseLong(const OptionView& view, std::string_view word, const Args& words, size_t& next) {
  std::string_view name = word.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Error("bad flag syntax: " + std::string(word));
  }
  size_t eq = name.find('=');
  Option* option = view.find(name.substr(0, eq));
  if (option == nullptr) return Error("unknown flag: --" + std::string(name.substr(0, eq)));
  std::string_view value;
  // The first "=" splits the word: `--set=a=b` gives "set" the value "a=b".
  if (eq != std::string_view::npos) {
    value = name.substr(eq + 1);
  } else if (isBool(*option)) {
    // A boolean never takes the next word: in `--flag false`, "false" stays positional.
    value = "true";
  } else if (next < words.size()) {
    value = words[next++];
  } else {
    return Error("flag needs an argument: " + std::string(word));
  }
  return setOption(*option, value);
}

}  // namespace

OptionView::OptionView(Command& cmd) {
  for (Option& o : cmd.localOptions) local_.push_back(&o);
  for (Option& o : cmd.persistentOptions) local_.push_back(&o);
  // The built-ins step aside for options of the same name or letter.
  if (find("help") == nullptr) {
    builtins_.push_back(builtinFlag("help", findShort('h') ? 0 : 'h', "help for " + cmd.name(), &help_));
    // A deque keeps its elements in place as it grows at the end, so this pointer survives adding
    // "version".
    local_.push_back(&builtins_.back());
  }
  if (cmd.parent == nullptr && !cmd.version.empty() && find("version") == nullptr) {
    builtins_.push_back(
        builtinFlag("version", findShort('v') ? 0 : 'v', "version for " + cmd.name(), &version_));
    local_.push_back(&builtins_.back());
  }
  for (Command* up = cmd.parent; up != nullptr; up = up->parent) {
    for (Option& o : up->persistentOptions) {
      // `find` also sees what this loop has added, so a parent's option hides a grandparent's of
      // the same name.
      if (find(o.name) == nullptr) inherited_.push_back(&o);
    }
  }
}

Option* OptionView::find(std::string_view name) const {
  for (const auto* list : {&local_, &inherited_}) {
    for (Option* o : *list) {
      if (o->name == name) return o;
    }
  }
  return nullptr;
}

Option* OptionView::findShort(char letter) const {
  // Zero marks an option without a letter and must not match one.
  if (letter == 0) return nullptr;
  for (const auto* list : {&local_, &inherited_}) {
    for (Option* o : *list) {
      if (o->shorthand == letter) return o;
    }
  }
  return nullptr;
}

bool OptionView::takesNextWord(std::string_view word) const {
  if (word.size() < 2 || word[0] != '-' || word == "--") return false;
  if (word[1] == '-') {
    if (word.find('=') != std::string_view::npos) return false;
    Option* option = find(word.substr(2));
    return option == nullptr || !isBool(*option);
  }
  std::string_view letters = word.substr(1);
  for (size_t i = 0; i < letters.size(); ++i) {
    bool last = i + 1 == letters.size();
    if (!last && letters[i + 1] == '=') return false;
    Option* option = findShort(letters[i]);
    // The first letter that is not a known boolean decides: `-an` needs the next word, `-n5` has
    // its value already.
    if (option == nullptr || !isBool(*option)) return last;
  }
  return false;
}

Result<Args> parseOptions(const OptionView& view, const Args& words) {
  for (const auto* list : {&view.local(), &view.inherited()}) {
    // Only the marks are cleared; the targets keep their values until an option is given.
    for (Option* o : *list) o->changed = false;
  }
  Args positional;
  size_t next = 0;
  while (next < words.size()) {
    const std::string& word = words[next++];
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      // `next` is already past the "--", so the marker itself is dropped.
      positional.insert(positional.end(), words.begin() + static_cast<ptrdiff_t>(next), words.end());
      break;
    }
    Status failed = word[1] == '-' ? parseLong(view, word, words, next)
                                   : parseShortGroup(view, word, words, next);
    if (failed.failed()) return *failed;
  }
  return positional;
}

}  // namespace tarn::cli
