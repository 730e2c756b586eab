/*
 * Turns YAML text into a settings tree by pulling events from libyaml one at a time and assembling
 * values on an explicit stack. Start events push a frame, scalars and aliases are placed in the
 * top frame, and end events pop a frame into the one below or make it the root. Unquoted scalars
 * are typed, while quoted ones and keys stay text. A second entry point walks the same events
 * without building anything, to tell whether the text goes on after its first document. The
 * library must be bound before a parser is constructed.
 */
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/readers.h"
#include "config/yaml_library.h"
#include "config/yaml_scalar.h"
#include "text/quote.h"

namespace tarn::config {
namespace {

// Files found in the working folder are read by every run, so a hostile one
// must not exhaust the stack or memory: nesting and alias expansion are capped.
constexpr size_t maxAliasNodes = 100000;

constexpr std::string_view strTag = "tag:yaml.org,2002:str";

struct Parser {
  yaml_parser_t p{};
  Parser() { libyaml().yaml_parser_initialize(&p); }
  ~Parser() { libyaml().yaml_parser_delete(&p); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

// Frees the event's memory at the end of each loop turn, so strings must be copied out before
// then; `filled` keeps the destructor off an event that no parse call completed.
struct Event {
  yaml_event_t e{};
  bool filled = false;
  ~Event() {
    if (filled) libyaml().yaml_event_delete(&e);
  }
};

// A collection being built, with the key waiting for its value.
struct Frame {
  Value value;
  std::optional<std::string> key;
  std::string anchor;
};

std::string at(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

Error parserError(const yaml_parser_t& p) {
  std::string text = "yaml: ";
  text += at(p.problem_mark) + ": ";
  text += p.problem != nullptr ? p.problem : "syntax error";
  if (p.context != nullptr) text += std::string(" ") + p.context;
  return Error(text);
}

// Counts containers as well as leaves, but not mapping keys: [1, 2, 3] is 4 nodes.
size_t countNodes(const Value& v) {
  size_t n = 1;
  if (const auto* l = std::get_if<List>(&v.data)) {
    for (const Value& item : *l) n += countNodes(item);
  } else if (const Mapping* m = v.mapping()) {
    for (const auto& [k, item] : *m) n += countNodes(item);
  }
  return n;
}

std::string anchorOf(const yaml_char_t* anchor) {
  return anchor != nullptr ? reinterpret_cast<const char*>(anchor) : "";
}

Value scalarValue(const yaml_event_t& e) {
  std::string text(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  const char* tag = reinterpret_cast<const char*>(e.data.scalar.tag);
  bool textTag = tag != nullptr && (std::string_view(tag) == "!" || std::string_view(tag) == strTag);
  // `8080` becomes an integer, while `"8080"` and `!!str 8080` stay text; any other tag on a plain
  // scalar is ignored.
  if (e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE || textTag) return text;
  return resolvePlainScalar(text);
}

struct Builder {
  std::vector<Frame> stack;
  // Finished values with their own aliases already expanded; a reused name replaces the earlier
  // value for later aliases.
  std::map<std::string, Value> anchors;
  std::optional<Value> root;
  size_t aliasNodes = 0;

  // Places a finished value in the collection on top, or makes it the root.
  Status place(Value v, const yaml_mark_t& mark) {
    if (stack.empty()) {
      root = std::move(v);
      return std::nullopt;
    }
    Frame& top = stack.back();
    if (auto* list = std::get_if<List>(&top.value.data)) {
      list->push_back(std::move(v));
      return std::nullopt;
    }
    Mapping& m = *top.value.mapping();
    // With no key waiting, the value is itself the key, and the next one placed here goes under
    // it. Duplicates are refused at this point, before their value is read, so the assignment
    // below never overwrites an entry.
    if (!top.key) {
      const auto* key = std::get_if<std::string>(&v.data);
      if (key == nullptr) return Error("yaml: " + at(mark) + ": mapping keys must be scalars");
      if (m.count(*key) != 0) {
        return Error("yaml: " + at(mark) + ": mapping key " + text::quote(*key) + " already defined");
      }
      top.key = *key;
      return std::nullopt;
    }
    m[*top.key] = std::move(v);
    top.key.reset();
    return std::nullopt;
  }

  // Keys stay as written: "true: x" has the key "true", not a boolean.
  Status scalar(const yaml_event_t& e) {
    bool keyPosition = !stack.empty() && stack.back().value.mapping() != nullptr &&
                       !stack.back().key.has_value();
    Value v = keyPosition ? Value(std::string(reinterpret_cast<const char*>(e.data.scalar.value),
                                              e.data.scalar.length))
                          : scalarValue(e);
    std::string anchor = anchorOf(e.data.scalar.anchor);
    if (!anchor.empty()) anchors[anchor] = v;
    return place(std::move(v), e.start_mark);
  }

  Status open(Value empty, const yaml_char_t* anchor, const yaml_mark_t& mark) {
    if (stack.size() >= maxNesting) return Error("yaml: " + at(mark) + ": nesting too deep");
    if (!stack.empty() && stack.back().value.mapping() != nullptr && !stack.back().key) {
      return Error("yaml: " + at(mark) + ": mapping keys must be scalars");
    }
    stack.push_back(Frame{std::move(empty), std::nullopt, anchorOf(anchor)});
    return std::nullopt;
  }

  Status close(const yaml_mark_t& mark) {
    // Popping first makes `place` see the parent, whose key is still waiting. The anchor is
    // recorded only now, so `&a [*a]` fails as unknown unless an earlier `a` exists, and no value
    // can contain itself.
    Frame done = std::move(stack.back());
    stack.pop_back();
    if (!done.anchor.empty()) anchors[done.anchor] = done.value;
    return place(std::move(done.value), mark);
  }

  Status alias(const yaml_event_t& e) {
    std::string name = anchorOf(e.data.alias.anchor);
    auto found = anchors.find(name);
    if (found == anchors.end()) {
      return Error("yaml: " + at(e.start_mark) + ": unknown anchor " + text::quote(name));
    }
    // The total runs over the whole document and is checked before the value is copied into the
    // tree. With `a` as [1, 2, 3] and `b` as [*a, *a], the two uses of `a` add 4 each and a later
    // `*b` adds 9, giving 17.
    aliasNodes += countNodes(found->second);
    if (aliasNodes > maxAliasNodes) {
      return Error("yaml: " + at(e.start_mark) + ": too many values expanded from aliases");
    }
    return place(found->second, e.start_mark);
  }
};

}  // namespace

Result<Mapping> readYAML(std::string_view bytes) {
  if (Status unloaded = loadYaml(); unloaded.failed()) return *std::move(unloaded);
  Parser parser;
  // libyaml keeps a pointer to the input rather than a copy, so `bytes` must outlive the parser.
  libyaml().yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size());
  Builder b;
  for (;;) {
    Event ev;
    if (!libyaml().yaml_parser_parse(&parser.p, &ev.e)) return parserError(parser.p);
    ev.filled = true;
    const yaml_event_t& e = ev.e;
    Status failed;
    switch (e.type) {
      case YAML_SCALAR_EVENT: failed = b.scalar(e); break;
      case YAML_SEQUENCE_START_EVENT:
        failed = b.open(List{}, e.data.sequence_start.anchor, e.start_mark);
        break;
      case YAML_MAPPING_START_EVENT:
        failed = b.open(Mapping{}, e.data.mapping_start.anchor, e.start_mark);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: failed = b.close(e.start_mark); break;
      case YAML_ALIAS_EVENT: failed = b.alias(e); break;
      default: break;
    }
    if (failed.failed()) return std::move(*failed);
    // Only the first document counts.
    if (e.type == YAML_DOCUMENT_END_EVENT || e.type == YAML_STREAM_END_EVENT) break;
  }
  // Empty text, or a document holding only null, counts as no settings; a top-level scalar or list
  // is an error.
  if (!b.root || b.root->isNull()) return Mapping{};
  if (Mapping* m = b.root->mapping()) return std::move(*m);
  return Error("yaml: the top level is not a mapping");
}

bool holdsSeveralYAMLDocuments(std::string_view bytes) {
  // Asked only of a text that was read, so the library is there.
  if (loadYaml().failed()) return false;
  Parser parser;
  libyaml().yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size());
  bool firstEnded = false;
  for (;;) {
    Event ev;
    // A syntax error after the first document still means that more text follows it, which
    // `readYAML` does not report; an error inside the first gives false.
    if (!libyaml().yaml_parser_parse(&parser.p, &ev.e)) return firstEnded;
    ev.filled = true;
    if (ev.e.type == YAML_STREAM_END_EVENT) return false;
    if (ev.e.type == YAML_DOCUMENT_START_EVENT && firstEnded) return true;
    if (ev.e.type == YAML_DOCUMENT_END_EVENT) firstEnded = true;
  }
}

}  // namespace tarn::config
