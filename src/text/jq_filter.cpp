#include "text/jq_filter.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "text/jq_library.h"
#include "text/json_writer.h"
#include "text/number.h"
#include "text/output.h"
#include "text/terminal.h"
#include "util/ascii.h"
#include "util/caught.h"
#include "util/sanitizers.h"
#ifdef TARN_ADDRESS_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace tarn::text {

namespace {

// jv.h's own jv_is_valid calls libjq as linked, which the program is not.
bool isValid(jv value) { return libjq().jv_get_kind(value) != JV_KIND_INVALID; }

// jq reports compile errors through a callback, one message at a time; what
// keeping one throws waits for jq to return.
struct Messages {
  std::vector<std::string> texts;
  Caught caught;
};

void collect(void* messages, jv message) noexcept {
  auto& m = *static_cast<Messages*>(messages);
  if (libjq().jv_get_kind(message) == JV_KIND_STRING) {
    m.caught.call(0, [&] {
      m.texts.emplace_back(libjq().jv_string_value(message));
      return 0;
    });
  }
  libjq().jv_free(message);
}

void discard(void*, jv message) noexcept { libjq().jv_free(message); }

std::string textOf(jv value) {  // consumes `value`
  jv text = libjq().jv_get_kind(value) == JV_KIND_STRING ? value : libjq().jv_dump_string(value, 0);
  std::string out(libjq().jv_string_value(text),
                  static_cast<size_t>(libjq().jv_string_length_bytes(libjq().jv_copy(text))));
  libjq().jv_free(text);
  return out;
}

// Results are many and mostly short: they are gathered into pieces of about
// this size before they reach the sink.
constexpr size_t pieceSize = 64 * 1024;

class Pieces : public Sink {
 public:
  explicit Pieces(Sink& out) : out_(out) {}
  Status write(std::string_view bytes) override {
    buf_.append(bytes);
    return buf_.size() >= pieceSize ? flush() : Status{};
  }
  bool terminal() const override { return out_.terminal(); }
  bool color() const override { return out_.color(); }
  Status flush() {
    if (buf_.empty()) return {};
    Status failed = out_.write(buf_);
    buf_.clear();
    return failed;
  }

 private:
  Sink& out_;
  std::string buf_;
};

void encode(JsonWriter& w, jv value) {  // borrows `value`
  switch (libjq().jv_get_kind(value)) {
    case JV_KIND_NULL: w.null(); break;
    case JV_KIND_TRUE: w.boolean(true); break;
    case JV_KIND_FALSE: w.boolean(false); break;
    case JV_KIND_NUMBER: {
      double x = libjq().jv_number_value(value);
      if (std::isnan(x)) {
        w.null();
      } else if (std::isinf(x)) {
        w.number(std::copysign(DBL_MAX, x));
      } else {
        w.number(x);
      }
      break;
    }
    case JV_KIND_STRING:
      w.string({libjq().jv_string_value(value),
                static_cast<size_t>(libjq().jv_string_length_bytes(libjq().jv_copy(value)))});
      break;
    case JV_KIND_ARRAY: {
      w.beginArray();
      int n = libjq().jv_array_length(libjq().jv_copy(value));
      for (int i = 0; i < n; ++i) {
        jv item = libjq().jv_array_get(libjq().jv_copy(value), i);
        encode(w, item);
        libjq().jv_free(item);
      }
      w.endArray();
      break;
    }
    case JV_KIND_OBJECT:
      w.beginObject();
      for (int it = libjq().jv_object_iter(value); libjq().jv_object_iter_valid(value, it);
           it = libjq().jv_object_iter_next(value, it)) {
        jv key = libjq().jv_object_iter_key(value, it);
        w.key({libjq().jv_string_value(key),
               static_cast<size_t>(libjq().jv_string_length_bytes(libjq().jv_copy(key)))});
        libjq().jv_free(key);
        jv member = libjq().jv_object_iter_value(value, it);
        encode(w, member);
        libjq().jv_free(member);
      }
      w.endObject();
      break;
    case JV_KIND_INVALID: break;
  }
}

// One result on its own line: a string as its raw text, anything else as JSON
// as the program prints it.
Status writeResult(Pieces& out, jv result) {  // borrows `result`
  if (libjq().jv_get_kind(result) != JV_KIND_STRING)
    return printJSON(out, [&](JsonWriter& w) { encode(w, result); });
  std::string_view raw(libjq().jv_string_value(result),
                       static_cast<size_t>(libjq().jv_string_length_bytes(libjq().jv_copy(result))));
  if (Status failed = out.write(out.terminal() ? terminalText(raw, true) : std::string(raw)); failed.failed())
    return failed;
  return out.write("\n");
}

// Why the program stopped early, or nothing when it simply ran out of results.
Status stopReason(jq_state* jq, jv last) {  // consumes `last`
  if (libjq().jv_invalid_has_msg(libjq().jv_copy(last))) {
    jv message = libjq().jv_invalid_get_msg(last);
    bool plain = libjq().jv_get_kind(message) == JV_KIND_STRING;
    return Error(std::string(plain ? "jq: error: " : "jq: error (not a string): ") + textOf(message));
  }
  libjq().jv_free(last);
  if (!libjq().jq_halted(jq)) return {};
  // `halt` ends the run as a success; `halt_error` as a failure with its message.
  jv code = libjq().jq_get_exit_code(jq);
  bool failed = isValid(code) &&
                !(libjq().jv_get_kind(code) == JV_KIND_NUMBER && libjq().jv_number_value(code) == 0);
  libjq().jv_free(code);
  jv message = libjq().jq_get_error_message(jq);
  if (!failed) {
    libjq().jv_free(message);
    return {};
  }
  std::string text;
  if (isValid(message)) {
    text = textOf(message);
  } else {
    libjq().jv_free(message);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return Error("jq: error: " + text);
}

// Whether the program is `.[]`, optionally followed by member names (`.id`),
// alone or before a pipe: everything after that pipe sees one element at a
// time. Anything else, a comment or a call of `error` (whose null message ends
// a whole run silently) included, is run on the whole array.
bool beginsByTakingElementsApart(std::string_view program) {
  if (program.find("error") != std::string_view::npos) return false;
  constexpr std::string_view blanks = " \t\r\n";
  auto isNameStart = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::string_view rest = trim(program, blanks);
  if (!rest.starts_with(".[]")) return false;
  rest.remove_prefix(3);
  while (rest.size() >= 2 && rest[0] == '.' && isNameStart(rest[1])) {
    size_t end = 2;
    while (end < rest.size() && (isNameStart(rest[end]) || (rest[end] >= '0' && rest[end] <= '9'))) ++end;
    rest.remove_prefix(end);
  }
  rest = trim(rest, blanks);
  return rest.empty() || (rest[0] == '|' && !rest.starts_with("|="));
}

// Runs the program on `input` (consumed) and writes its results to `pieces`;
// `halted` tells whether it ended by a halt.
Status drain(jq_state* jq, jv input, Pieces& pieces, bool& halted) {
  libjq().jq_start(jq, input, 0);
  jv result;
  while (isValid(result = libjq().jq_next(jq))) {
    Status failed = writeResult(pieces, result);
    libjq().jv_free(result);
    if (failed.failed()) return failed;
  }
  halted = libjq().jq_halted(jq) != 0;
  return stopReason(jq, result);
}

}  // namespace

// The values being built: the containers still open, each with the member name
// its parent will hold it under, and the name of the next member.
struct JqInput::Values {
  struct Open {
    jv container;
    jv key;
  };
  std::vector<Open> open;
  jv key = libjq().jv_invalid();
  jv root = libjq().jv_invalid();
  Status failure;

  Values() = default;
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values() {
    for (Open& o : open) {
      libjq().jv_free(o.container);
      libjq().jv_free(o.key);
    }
    libjq().jv_free(key);
    libjq().jv_free(root);
  }
  void add(jv value) {
    if (open.empty()) {
      libjq().jv_free(root);
      root = value;
    } else if (libjq().jv_get_kind(open.back().container) == JV_KIND_ARRAY) {
      open.back().container = libjq().jv_array_append(open.back().container, value);
    } else {
      open.back().container = libjq().jv_object_set(open.back().container, key, value);
      key = libjq().jv_invalid();
    }
  }
  void begin(jv container) {
    open.push_back({container, key});
    key = libjq().jv_invalid();
  }
  void end() {
    Open done = open.back();
    open.pop_back();
    key = done.key;
    add(done.container);
  }
  // The value built, or the failure met while building it.
  Result<jv> take() {
    if (failure.failed()) return std::move(*failure);
    jv value = root;
    root = libjq().jv_invalid();
    return value;
  }
};

JqInput::JqInput() : values_(std::make_unique<Values>()) {}
JqInput::~JqInput() = default;
void JqInput::beginObject() { values_->begin(libjq().jv_object()); }
void JqInput::endObject() { values_->end(); }
void JqInput::beginArray() { values_->begin(libjq().jv_array()); }
void JqInput::endArray() { values_->end(); }
void JqInput::key(std::string_view name) {
  libjq().jv_free(values_->key);
  values_->key = libjq().jv_string_sized(name.data(), static_cast<int>(name.size()));
}
void JqInput::string(std::string_view value) {
  values_->add(libjq().jv_string_sized(value.data(), static_cast<int>(value.size())));
}
void JqInput::integer(int64_t value) { values_->add(libjq().jv_number(static_cast<double>(value))); }
void JqInput::number(double value) {
  if (!std::isfinite(value)) {
    // As the JSON writer fails it, so that both forms of the output agree.
    if (!values_->failure.failed())
      values_->failure = Error("json: unsupported value: " + formatFloatGeneral(value));
    values_->add(libjq().jv_null());
    return;
  }
  values_->add(libjq().jv_number(value));
}
void JqInput::boolean(bool value) { values_->add(libjq().jv_bool(value)); }
void JqInput::null() { values_->add(libjq().jv_null()); }

void JqFilter::Teardown::operator()(jq_state* jq) const { libjq().jq_teardown(&jq); }

Result<JqFilter> JqFilter::compile(std::string_view expression) {
  if (Status unloaded = loadJq(); unloaded.failed()) return *std::move(unloaded);
  jq_state* jq = libjq().jq_init();
  if (jq == nullptr) return Error("cannot start jq");
  JqFilter filter(jq);
  Messages messages;
  libjq().jq_set_error_cb(jq, collect, &messages);
  int compiled = 0;
  {
#ifdef TARN_ADDRESS_SANITIZED
    // libjq 1.6 loses a few bytes when an expression ends inside a string
    // literal ("abc); a run ends soon after a failed compile, so only the leak
    // checker minds, and it is told to overlook what jq_compile allocates.
    __lsan::ScopedDisabler jqLosesBytesOnUnterminatedStrings;
#endif
    compiled = libjq().jq_compile(jq, std::string(expression).c_str());
  }
  libjq().jq_set_error_cb(jq, discard, nullptr);
  messages.caught.rethrow();
  if (compiled == 0) {
    std::string first = messages.texts.empty() ? "compile error" : messages.texts.front();
    constexpr std::string_view lead = "jq: error: ";
    if (first.starts_with(lead)) first.erase(0, lead.size());
    // jq pads the quoted line of the expression on the right.
    first.erase(first.find_last_not_of(" \n") + 1);
    return Error(first);
  }
  filter.elementwise_ = beginsByTakingElementsApart(expression);
  return filter;
}

Status JqFilter::run(std::string_view json, Sink& out) const {
  if (json.size() > INT_MAX) return Error("jq: error: the document is too large");
  jv input = libjq().jv_parse_sized(json.data(), static_cast<int>(json.size()));
  if (!isValid(input)) {
    // libjq quotes the whole text after its account, which could be megabytes.
    std::string why = textOf(libjq().jv_invalid_get_msg(input));
    why.erase(std::min(why.size(), why.find(" (while parsing '")));
    return Error("jq: error: the document is not JSON: " + why);
  }
  Pieces pieces(out);
  bool halted = false;
  Status stopped = drain(jq_.get(), input, pieces, halted);
  if (Status failed = pieces.flush(); failed.failed()) return failed;
  return stopped;
}

Status JqFilter::run(const std::function<void(JqInput&)>& build, Sink& out) const {
  JqInput in;
  build(in);
  Result<jv> input = in.values_->take();
  if (!input) return std::move(input).error();
  Pieces pieces(out);
  bool halted = false;
  Status stopped = drain(jq_.get(), *input, pieces, halted);
  if (Status failed = pieces.flush(); failed.failed()) return failed;
  return stopped;
}

Status JqFilter::runEach(size_t count, const std::function<void(size_t, JqInput&)>& element,
                         Sink& out) const {
  Pieces pieces(out);
  JqInput in;
  for (size_t i = 0; i < count; ++i) {
    in.beginArray();
    element(i, in);
    in.endArray();
    Result<jv> input = in.values_->take();
    if (!input) return std::move(input).error();
    bool halted = false;
    Status stopped = drain(jq_.get(), *input, pieces, halted);
    if (stopped.failed() || halted) {
      if (Status failed = pieces.flush(); failed.failed()) return failed;
      return stopped;
    }
  }
  return pieces.flush();
}

}  // namespace tarn::text
