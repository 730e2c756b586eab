#include "text/line_editor.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "text/edit_library.h"
#include "util/errno_text.h"

namespace tarn::text {

namespace {

// What a terminal that brackets pastes sends around the pasted text, and how
// it is asked to.
constexpr std::wstring_view pasteEnd = L"\x1b[201~";
constexpr char markPastes[] = "\x1b[?2004h", stopMarking[] = "\x1b[?2004l";

void writeOut(std::string_view bytes) { (void)!::write(STDOUT_FILENO, bytes.data(), bytes.size()); }

}  // namespace

struct LineEditor::Library {
  EditLine* el = nullptr;
  History* hist = nullptr;
  std::string prompt;
  int interruptFd = -1;
  bool interrupted = false;
  // The character classes libedit reads UTF-8 with, put back when it is done.
  std::string localeBefore;

  static const char* promptOf(EditLine* el) { return of(el).prompt.c_str(); }

  static Library& of(EditLine* el) {
    void* self = nullptr;
    libedit().el_get(el, EL_CLIENTDATA, &self);
    return *static_cast<Library*>(self);
  }

  // Reads one character for libedit, as its own reading would, but gives the
  // line up as an interrupted read as soon as an interrupt is told of, even
  // one that came after the prompt was drawn and before the wait began. A
  // byte that is not UTF-8 is taken as it is.
  static int readChar(EditLine* el, wchar_t* out) {
    Library& self = of(el);
    std::mbstate_t state{};
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {self.interruptFd, POLLIN, 0}};
      if (::poll(fds, self.interruptFd >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        self.interrupted = true;
        errno = EINTR;
        return -1;
      }
      char c;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return static_cast<int>(n);
      wchar_t wc;
      size_t used = std::mbrtowc(&wc, &c, 1, &state);
      if (used == static_cast<size_t>(-2)) continue;
      if (used == static_cast<size_t>(-1)) {
        state = {};
        wc = static_cast<unsigned char>(c);
      }
      *out = wc;
      return 1;
    }
  }

  // Bound to the start of a bracketed paste: takes what comes up to its end
  // into the line as it is, line ends included, where Enter would have sent
  // the line.
  static unsigned char paste(EditLine* el, int) {
    std::wstring text;
    bool afterCR = false;
    for (wchar_t c; libedit().el_wgetc(el, &c) == 1;) {
      // A terminal sends a pasted line end as CR; one copied as CR LF is one too.
      if (!(afterCR && c == L'\n')) text += c == L'\r' ? L'\n' : c;
      afterCR = c == L'\r';
      if (text.ends_with(pasteEnd)) {
        text.resize(text.size() - pasteEnd.size());
        break;
      }
    }
    if (!text.empty() && libedit().el_winsertstr(el, text.c_str()) != 0) return CC_ERROR;
    return CC_REFRESH;
  }
};

LineEditor::LineEditor(bool bracketPastes, int interruptFd)
    : lib_(std::make_unique<Library>()), bracketPastes_(bracketPastes) {
  lib_->interruptFd = interruptFd;
  if (const char* now = std::setlocale(LC_CTYPE, nullptr)) lib_->localeBefore = now;
  // Typed text is UTF-8 whatever the locale says, as messages are.
  if (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  lib_->hist = libedit().history_init();
  HistEvent ev;
  libedit().history(lib_->hist, &ev, H_SETSIZE, static_cast<int>(historyEntries));
  libedit().history(lib_->hist, &ev, H_SETUNIQUE, 1);
  EditLine* el = libedit().el_init("tarn", stdin, stdout, stderr);
  lib_->el = el;
  libedit().el_set(el, EL_CLIENTDATA, lib_.get());
  libedit().el_set(el, EL_EDITOR, "emacs");
  // Signals stay the run's: Ctrl-C reaches it while a line is typed.
  libedit().el_set(el, EL_SIGNAL, 0);
  libedit().el_set(el, EL_PROMPT_ESC, &Library::promptOf, '\1');
  libedit().el_set(el, EL_GETCFN, &Library::readChar);
  libedit().el_set(el, EL_HIST, libedit().history, lib_->hist);
  // Named in wide text: the narrow form copies the names and never frees them.
  libedit().el_wset(el, EL_ADDFN, L"tarn-paste", L"Take a bracketed paste as it is", &Library::paste);
  libedit().el_set(el, EL_BIND, "\033[200~", "tarn-paste", nullptr);
  libedit().el_source(el, nullptr);
}

LineEditor::~LineEditor() {
  libedit().el_end(lib_->el);
  libedit().history_end(lib_->hist);
  std::setlocale(LC_CTYPE, lib_->localeBefore.c_str());
}

LineEditor::Typed LineEditor::read(std::string_view prompt, std::string_view more) {
  std::string message;
  lib_->prompt = prompt;
  for (;;) {
    libedit().el_resize(lib_->el);
    if (bracketPastes_) writeOut(markPastes);
    int count = 0;
    lib_->interrupted = false;
    const char* line = libedit().el_gets(lib_->el, &count);
    if (bracketPastes_) writeOut(stopMarking);
    if (line == nullptr || count <= 0) {
      if (lib_->interrupted) {
        const LineInfo* typed = libedit().el_line(lib_->el);
        message.append(typed->buffer, static_cast<size_t>(typed->lastchar - typed->buffer));
        return {Outcome::interrupted, std::move(message)};
      }
      return {Outcome::ended, std::move(message)};
    }
    std::string_view got(line, static_cast<size_t>(count));
    if (got.ends_with('\n')) got.remove_suffix(1);
    if (!got.ends_with('\\')) {
      message.append(got);
      return {Outcome::text, std::move(message)};
    }
    got.remove_suffix(1);
    message.append(got);
    message += '\n';
    lib_->prompt = more;
  }
}

Status LineEditor::keepHistoryIn(const std::string& path) {
  // A file it cannot read is left as it is: it may be what someone else keeps there.
  if (::access(path.c_str(), F_OK) != 0) {
    if (errno != ENOENT) return Error("read " + path + ": " + errnoText(errno));
  } else {
    HistEvent ev;
    errno = 0;
    if (libedit().history(lib_->hist, &ev, H_LOAD, path.c_str()) < 0)
      return Error("read " + path + ": " +
                   (errno != 0 ? errnoText(errno) : std::string("not a history file")));
  }
  historyPath_ = path;
  return {};
}

Status LineEditor::remember(std::string_view text) {
  if (text.size() > longestRemembered || text.find('\0') != std::string_view::npos) return {};
  HistEvent ev;
  libedit().history(lib_->hist, &ev, H_ENTER, std::string(text).c_str());
  if (historyPath_.empty()) return {};
  // Written beside the file and put in its place, so that the file is always
  // whole, and made readable by its owner only from the start.
  std::string fresh = historyPath_ + ".XXXXXX";
  int fd = ::mkostemp(fresh.data(), O_CLOEXEC);
  if (fd < 0) return Error("write " + historyPath_ + ": " + errnoText(errno));
  FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    int err = errno;
    ::close(fd);
    ::unlink(fresh.c_str());
    return Error("write " + historyPath_ + ": " + errnoText(err));
  }
  bool saved = libedit().history(lib_->hist, &ev, H_SAVE_FP, file) >= 0;
  saved = std::fflush(file) == 0 && saved;
  int err = errno;
  saved = std::fclose(file) == 0 && saved;
  if (saved && ::rename(fresh.c_str(), historyPath_.c_str()) == 0) return {};
  if (err == 0) err = errno;
  ::unlink(fresh.c_str());
  return Error("write " + historyPath_ + ": " + errnoText(err));
}

}  // namespace tarn::text
