#pragma once
// A generic command framework: a tree of commands with options, argument rules,
// help, usage, suggestions and the built-in `help` and `completion` commands.
// It knows nothing of the program it serves; commands are declared as data.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/error.h"
#include "util/sink.h"

namespace tarn::cli {

struct Command;
using Args = std::vector<std::string>;
using Action = std::function<Status(Command&, const Args&)>;
using ArgRule = std::function<Status(const Command&, const Args&)>;
// Turns an option-parsing failure into the failure the run reports.
using FlagErrorHook = std::function<Error(Command&, Error)>;

// One candidate for the word under the cursor in shell completion.
struct Candidate {
  std::string word;
  std::string description = {};  // one line; shown unless descriptions are off
};

// What a completion hook offers. The framework keeps the candidates that begin
// with the typed text; `files` lets the shell offer file names as well.
struct Completion {
  std::vector<Candidate> candidates = {};
  bool files = false;
};

// For an option's value: the text typed so far of it.
using ValueCompleter = std::function<Completion(std::string_view typed)>;
// For a positional argument of `cmd`, whose options the line has set: the
// positional arguments before it, and the text typed so far of it.
using ArgsCompleter =
    std::function<Completion(const Command& cmd, const Args& before, std::string_view typed)>;

struct Option {
  std::string name;    // long name, without the dashes
  char shorthand = 0;  // one-letter short form; 0 when there is none
  std::string usage;   // help text
  // Where the parsed value goes: text, boolean, signed 64-bit integer or duration.
  std::variant<std::string*, bool*, int64_t*, std::chrono::milliseconds*> target;
  std::string defaultText;  // the default as text, shown in help unless it is the zero value
  bool required = false;
  bool hidden = false;
  bool changed = false;  // set by the parser when the option was on the command line
  // Runs on each value the parser stores; its failure is the option's parse
  // failure, worded as it stands.
  std::function<Status(std::string_view value)> check = nullptr;
  // Completes the option's value; without one nothing is offered, not even file
  // names (a completer says when they fit).
  ValueCompleter completeValue = nullptr;
  // Integer options: a value outside [min, max] is refused like a malformed one.
  int64_t min = INT64_MIN;
  int64_t max = INT64_MAX;
};

// Parts of the program's manual pages that the tree cannot tell (the
// environment, files, exit statuses): a text laid out like a Long text, then
// tagged paragraphs, each a term and its text. An item only views its texts:
// they are the program's own and outlive the tree.
struct ManItem {
  std::string_view term;
  std::string_view text;
};
struct ManSection {
  std::string title;  // "ENVIRONMENT"
  std::string text;
  std::vector<ManItem> items;
  bool everyPage = false;  // false: on the root's page only
};

struct Command {
  std::string use;  // its first word is the command's name
  std::string shortText;
  std::string longText;
  std::string version;  // root only: enables --version
  Action action;        // empty for groups: they show their help
  ArgRule args;         // empty: any number of positional arguments
  bool hidden = false;
  // False: the use line never gets " [flags]", whatever options the command has.
  bool flagsInUseLine = true;
  // True: no option is parsed, help and beforeRun are skipped, and the words other
  // than the command words reach the action as they are (the completion requests).
  bool rawArgs = false;
  // Shell completion offers file names for the positional arguments of a leaf
  // unless this is false, or `completeArgs` decides instead.
  bool completeFiles = true;
  ArgsCompleter completeArgs;
  // The built-in `help` command: listed in help, but not available (never suggested).
  bool isHelpCommand = false;
  FlagErrorHook flagError;  // the nearest ancestor's applies
  // Root only: runs once the options are parsed and help or version are not
  // asked for, before the argument rule and required options are checked.
  std::function<void()> beforeRun;
  // Root only: the manual's own sections, after those drawn from the tree.
  std::vector<ManSection> manSections;
  // Root only: a first command word that names no command of the root may
  // still mean something to the program. `before` are the root's options in
  // front of it, parsed already; `after` the words behind it.
  //  - `unknownWord` says what the run is: the unknown-command failure
  //    (monostate), other words to run instead, or the outcome of the program's
  //    own handling;
  //  - `moreFirstWords` names the words completion offers beside the commands;
  //  - `completeAfterWord` completes the words after such a word, or names the
  //    words to complete instead.
  // Words are put instead once at most: a word the words put instead begin
  // with is not put instead again.
  std::function<std::variant<std::monostate, Args, Status>(Command& root, const Args& before,
                                                           const std::string& word, const Args& after)>
      unknownWord;
  std::function<std::vector<Candidate>()> moreFirstWords;
  std::function<std::variant<Completion, Args>(const Args& before, const std::string& word, const Args& after,
                                               std::string_view typed)>
      completeAfterWord;

  Command* parent = nullptr;
  std::vector<Command*> children;  // in registration order
  // Lists: options keep their address, and a command without options takes no
  // memory for them.
  std::list<Option> localOptions;
  std::list<Option> persistentOptions;  // inherited by every descendant

  std::string name() const;
  std::string path() const;  // names from the root down, joined by spaces
  void add(Command& child);

  Option& textOption(std::string name, char shorthand, std::string* target, std::string def,
                     std::string usage, bool persistent = false);
  Option& boolOption(std::string name, char shorthand, bool* target, bool def, std::string usage,
                     bool persistent = false);
  Option& intOption(std::string name, char shorthand, int64_t* target, int64_t def, std::string usage,
                    bool persistent = false);
  // Written as "90s", "5m", "1h30m" or "500ms"; negative ones are refused.
  Option& durationOption(std::string name, char shorthand, std::chrono::milliseconds* target,
                         std::chrono::milliseconds def, std::string usage, bool persistent = false);
};

// "accepts %d arg(s), received %d"
ArgRule exactArgs(int n);
// "accepts between %d and %d arg(s), received %d"
ArgRule rangeArgs(int min, int max);
// "requires at least %d arg(s), only received %d"
ArgRule minimumArgs(int min);

// Runs the tree on the process arguments (without the program's name). Help,
// version and completion output go to `out`, the unknown-help-topic notice to `err`.
// Returns the run's failure; the framework prints none itself.
Status execute(Command& root, const Args& args, Sink& out, Sink& err);

}  // namespace tarn::cli
