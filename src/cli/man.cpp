/*
 * Writes the command tree as manual pages in roff, one for each command that listedCommands leads
 * to from the root. A page is put together from the command's texts, options and relatives and
 * from the root's own manual sections, and can then be written to a file of its own. Text from the
 * program goes through escape once, by way of roffText, bold or a direct call; what is roff
 * already is joined on as it is, since a second pass would spoil its backslashes.
 */
#include "cli/man.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/help.h"
#include "cli/options.h"
#include "cli/value.h"
#include "text/utf8.h"
#include "util/ascii.h"
#include "util/errno_text.h"
#include "util/sink.h"

namespace tarn::cli {

namespace {

bool isBlank(std::string_view line) { return trimEnd(line).empty(); }

// What indents an example; the rest of the blanks at its start are its own.
constexpr std::string_view indent = " \t";

// Reads the first byte, so the line must not be empty; roffText rules out blank lines before it
// asks.
bool isIndented(std::string_view line) { return indent.find(line[0]) != std::string_view::npos; }

// Text with "\" and the quote escaped, "-" written as the minus sign that options
// need (so that they can be copied from the page) and non-ASCII characters by
// their code points, which needs no input encoding.
std::string escape(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t rune = 0;
    size_t len = text::decodeRune(text, rune);
    // A byte that does not decode becomes the replacement character and is passed over alone, so
    // the loop moves on in every case.
    if (len == 0) {
      rune = 0xFFFD;
      len = 1;
    }
    text.remove_prefix(len);
    if (rune == '\\') {
      out += "\\e";
    } else if (rune == '-') {
      out += "\\-";
    } else if (rune == '"') {
      out += "\\(dq";
    } else if (rune >= 0x80) {
      char code[16];
      // U+00E9 becomes \[u00E9]; the longest form, \[u10FFFF], takes 10 characters and fits with
      // its closing zero.
      std::snprintf(code, sizeof code, "\\[u%04X]", static_cast<unsigned>(rune));
      out += code;
    } else {
      out += static_cast<char>(rune);
    }
  }
  return out;
}

// A whole input line of text: a leading "." or "'" would start a request.
std::string textLine(std::string_view text) {
  bool request = !text.empty() && (text[0] == '.' || text[0] == '\'');
  return (request ? "\\&" : "") + escape(text) + "\n";
}

std::string bold(std::string_view text) { return "\\fB" + escape(text) + "\\fR"; }

// The path "a b c" becomes a-b-c. The page title, the file name and the SEE ALSO entries share
// this form, so a reference matches the page it names.
std::string pageName(const Command& cmd) {
  std::string name = cmd.path();
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// .TP takes the one line after it as the tag, so term must be finished roff without a line break,
// while text is still raw and is escaped here.
std::string tagged(const std::string& term, std::string_view text) {
  return ".TP\n" + term + "\n" + roffText(text);
}

std::string optionTerm(const Option& o) {
  std::string term;
  if (o.shorthand != 0) term = bold(std::string("-") + o.shorthand) + ", ";
  term += bold("--" + o.name);
  std::string type = typeName(o);
  if (!type.empty()) term += " \\fI" + escape(type) + "\\fR";
  return term;
}

std::string optionSection(std::string_view title, const std::vector<Option*>& options) {
  std::vector<Option*> shown = shownOptions(options);
  if (shown.empty()) return "";
  std::string text = ".SH " + std::string(title) + "\n";
  for (const Option* o : shown) text += tagged(optionTerm(*o), o->usage + defaultNote(*o));
  return text;
}

// The Short text for the NAME line, which names the command already: without a
// leading "<name> — " or "<name> - ", by the command's name or its path.
std::string_view nameLineText(const Command& cmd) {
  std::string_view text = cmd.shortText;
  for (const std::string& own : {cmd.path(), std::string(cmd.name())}) {
    for (std::string_view dash : {" \u2014 ", " - "}) {
      if (text.starts_with(own) && text.substr(own.size()).starts_with(dash)) {
        // For a command named add, "add - Put a file in" leaves "Put a file in". The result is a
        // view into cmd.shortText and lasts no longer than that string.
        return text.substr(own.size() + dash.size());
      }
    }
  }
  return text;
}

const Command& rootOf(const Command& cmd) {
  const Command* c = &cmd;
  while (c->parent != nullptr) c = c->parent;
  return *c;
}

void collect(Command& cmd, std::vector<ManPage>& pages) {
  pages.push_back(manPage(cmd));
  for (Command* child : listedCommands(cmd)) collect(*child, pages);
}

}  // namespace

// The text "a\nb\n\n  c" gives a, .br, b, .PP, and then c as an example block. A blank line only
// notes that a paragraph is due; .PP is written when more text follows, so blank lines at the
// start or the end leave no trace.
std::string roffText(std::string_view text) {
  std::string out;
  bool paragraphDue = false;
  // The lines of a paragraph are its author's: each keeps a line of its own, as in help.
  bool lineDue = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (isBlank(line)) {
      paragraphDue = !out.empty();
      lineDue = false;
      continue;
    }
    if (paragraphDue) out += ".PP\n";
    paragraphDue = false;
    if (!isIndented(line)) {
      if (lineDue) out += ".br\n";
      out += textLine(trimEnd(line));
      lineDue = true;
      continue;
    }
    lineDue = false;
    // Indented lines are examples: kept line by line, a little further in.
    out += ".RS 4\n.nf\n" + textLine(trimStart(trimEnd(line), indent));
    // The block takes its lines from text itself, so the outer loop resumes at the first line that
    // is blank or not indented. A blank line therefore splits an example into two blocks.
    while (!text.empty() && !isBlank(text.substr(0, text.find('\n'))) && isIndented(text)) {
      end = text.find('\n');
      out += textLine(trimStart(trimEnd(text.substr(0, end)), indent));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    out += ".fi\n.RE\n";
  }
  return out;
}

ManPage manPage(Command& cmd) {
  const Command& root = rootOf(cmd);
  const std::string name = pageName(cmd);
  std::string source = root.name();
  if (!root.version.empty()) source += " " + root.version;

  // Upper case has to come before the escapes: done after them, it would turn \(dq into \(DQ,
  // which is a different name to roff.
  std::string text = ".TH \"" + escape(upper(name)) + "\" 1 \"\" \"" + escape(source) +
                     "\" \"User Commands\"\n";
  // Command lines and option names read badly hyphenated or stretched.
  text += ".nh\n.ad l\n";
  text += ".SH NAME\n" + escape(name);
  // Tools such as whatis look for the \- between the name and its text, so it is written as roff
  // and kept out of escape.
  if (!cmd.shortText.empty()) text += " \\- " + escape(nameLineText(cmd));
  text += "\n";

  std::vector<std::string> uses = useLines(cmd);
  if (!uses.empty()) {
    text += ".SH SYNOPSIS\n.nf\n";
    const std::string path = cmd.path();
    for (const std::string& use : uses) {
      // Only the path is set in bold; a use line that does not begin with it is written plain.
      text += use.starts_with(path) ? bold(path) + escape(use.substr(path.size())) : escape(use);
      text += "\n";
    }
    text += ".fi\n";
  }

  const std::string& about = cmd.longText.empty() ? cmd.shortText : cmd.longText;
  if (!isBlank(about)) text += ".SH DESCRIPTION\n" + roffText(about);

  std::vector<Command*> children = listedCommands(cmd);
  if (!children.empty()) {
    text += ".SH COMMANDS\n";
    for (const Command* child : children) text += tagged(bold(child->name()), child->shortText);
  }

  OptionView view(cmd);
  text += optionSection("OPTIONS", view.local());
  text += optionSection("GLOBAL OPTIONS", view.inherited());

  for (const ManSection& section : root.manSections) {
    if (&cmd != &root && !section.everyPage) continue;
    text += ".SH " + escape(section.title) + "\n" + roffText(section.text);
    for (const ManItem& item : section.items) text += tagged(bold(item.term), item.text);
  }

  // Direct relatives only, the parent first and then the listed subcommands. Each entry but the
  // last ends in a comma.
  std::vector<const Command*> related;
  if (cmd.parent != nullptr) related.push_back(cmd.parent);
  related.insert(related.end(), children.begin(), children.end());
  if (!related.empty()) {
    text += ".SH SEE ALSO\n";
    for (size_t i = 0; i < related.size(); ++i) {
      text += bold(pageName(*related[i])) + "(1)" + (i + 1 < related.size() ? ",\n" : "\n");
    }
  }
  return ManPage{name, std::move(text)};
}

std::vector<ManPage> manPages(Command& root) {
  std::vector<ManPage> pages;
  collect(root, pages);
  return pages;
}

// Stops at the first failure and leaves the pages written before it in place. The folder must
// exist already, as open creates the file but no folders.
Status writeManPages(Command& root, const std::string& folder) {
  for (const ManPage& page : manPages(root)) {
    const std::string path = folder + "/" + page.name + ".1";
    // Truncating matters when a page has become shorter: the tail of the older file would
    // otherwise remain. The umask may narrow the mode 0644.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Error("open " + path + ": " + errnoText(errno));
    Status failed = FdSink(fd, path).write(page.text);
    // The close comes first in the condition so that it also runs after a failed write and no
    // descriptor stays open. Its own failure is reported only when the write went well, so the
    // earlier cause is kept.
    if (::close(fd) != 0 && !failed.failed()) failed = Error("close " + path + ": " + errnoText(errno));
    if (failed.failed()) return failed;
  }
  return {};
}

}  // namespace tarn::cli
