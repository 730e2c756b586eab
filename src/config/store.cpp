/*
 * Keeps settings in layers and answers each key from the first one that holds it: values set by
 * the program, then environment variables when enabled, then one configuration file. read() takes
 * the file named outright or searches the folders for one, decodes it by its extension and stores
 * the result with folded keys and no nulls. Keys passed in are folded the same way and split at
 * dots. Writing runs the other way: allSettings merges the layers, yamlText renders them, and the
 * file at file_ is replaced or created. Folders and name must be given before read(), which alone
 * does the search.
 */
#include "config/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "config/file_io.h"
#include "config/path.h"
#include "config/readers.h"
#include "config/yaml_writer.h"
#include "text/quote.h"
#include "util/ascii.h"
#include "util/env.h"

namespace tarn::config {
namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// $NAME and ${NAME} from the environment; a "$" that starts neither stays.
std::string expandVariables(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '$' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    if (s[i + 1] == '{') {
      size_t close = s.find('}', i + 2);
      // Without a closing brace the "$" is copied as text and the scan goes on at the brace.
      if (close == std::string_view::npos) {
        out += s[i];
        continue;
      }
      out += envOr(std::string(s.substr(i + 2, close - i - 2)).c_str(), "");
      i = close;
      continue;
    }
    size_t end = i + 1;
    while (end < s.size() && isNameChar(s[end])) ++end;
    if (end == i + 1) {
      out += s[i];
      continue;
    }
    out += envOr(std::string(s.substr(i + 1, end - i - 1)).c_str(), "");
    // The loop's own increment then lands on the character after the name. In "a$HOME/x" the name
    // ends before index 6, so i becomes 5 and the "/" at 6 is copied next. Text put in from a
    // variable goes straight to `out` and is not expanded again.
    i = end - 1;
  }
  return out;
}

// Empty segments are kept: "a..b" gives "a", "", "b", and "" gives one empty segment. The result
// therefore has at least one element, which storeAt and eraseAt rely on when they index the path.
std::vector<std::string> splitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    // For the last segment `dot` is npos, and the huge count that results is cut by substr to what
    // is left.
    parts.push_back(key.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

std::string upperKey(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The text after the last "." of the last path element, or "" when none.
std::string formatOf(const std::string& path) {
  // Only the last element counts, so "/etc/app.d/config" has no format while ".env" has "env".
  // Case is kept, so "YAML" does not match "yaml".
  size_t slash = path.rfind('/');
  std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(base.substr(dot + 1));
}

// Keys folded at every depth (inside lists too), null entries dropped. When two
// keys fold to one, the later in byte order of the originals wins; the value
// of the other goes to `lost` under its folded, dotted key (`at` leads it).
Value normalise(Value v, std::vector<std::pair<std::string, Value>>& lost, const std::string& at = "") {
  if (auto* list = std::get_if<List>(&v.data)) {
    // List items share the path of their list, without an index, in the keys reported to `lost`.
    for (Value& item : *list) item = normalise(std::move(item), lost, at);
    return v;
  }
  if (Mapping* m = v.mapping()) {
    Mapping folded;
    for (auto& [key, item] : *m) {
      const std::string name = foldKey(key);
      Value kept = normalise(std::move(item), lost, at + name + ".");
      auto [place, added] = folded.try_emplace(name, std::move(kept));
      if (added) continue;
      // try_emplace leaves `kept` unmoved when the name is already there, so it can still replace
      // the older value. With "Port: 1" and "port: 2", "P" sorts first, so 1 goes to `lost` under
      // "port" and 2 stays.
      lost.emplace_back(at + name, std::move(place->second));
      place->second = std::move(kept);
    }
    // Nulls go only after the loop, so a null that wins over an earlier duplicate removes the key
    // instead of letting the earlier value back in.
    std::erase_if(folded, [](const auto& entry) { return entry.second.isNull(); });
    return folded;
  }
  return v;
}

// knownExtensions names more formats than are decoded here, so an "ini" file passes the check in
// read() and is refused at the end of this function.
Result<Mapping> decode(const std::string& format, std::string_view bytes) {
  if (format == "json") return readJSON(bytes);
  if (format == "toml") return readTOML(bytes);
  if (format == "yaml" || format == "yml") return readYAML(bytes);
  if (format == "dotenv" || format == "env") return readDotenv(bytes);
  return Error("no reader for the " + text::quote(format) + " format");
}

const Value* findPath(const Mapping& m, const std::vector<std::string>& path) {
  const Mapping* level = &m;
  for (size_t i = 0; i < path.size(); ++i) {
    auto found = level->find(path[i]);
    // A null counts as absent, so a key set to null lets lookup go on to the environment and the
    // file.
    if (found == level->end() || found->second.isNull()) return nullptr;
    if (i + 1 == path.size()) return &found->second;
    level = found->second.mapping();
    if (level == nullptr) return nullptr;
  }
  return nullptr;
}

// Like `findPath`, but a key holding dots matches several segments at once,
// the longest such key tried first (a.b.c, then a.b, then a).
const Value* findWithDottedKeys(const Mapping& m, const std::vector<std::string>& path, size_t start) {
  for (size_t end = path.size(); end > start; --end) {
    std::string key = path[start];
    for (size_t i = start + 1; i < end; ++i) key += "." + path[i];
    auto found = m.find(key);
    if (found == m.end() || found->second.isNull()) continue;
    if (end == path.size()) return &found->second;
    if (const Mapping* sub = found->second.mapping()) {
      // A miss below this key does not end the search; the loop goes on with a shorter key, which
      // may lead to the value by another route.
      if (const Value* v = findWithDottedKeys(*sub, path, end)) return v;
    }
  }
  return nullptr;
}

// The dotted paths of the leaves below `m`; a mapping whose own path is already
// a key is not descended, so a set value hides what the file holds below it.
void collectLeaves(const Mapping& m, const std::string& prefix, std::vector<std::string>& keys,
                   std::set<std::string>& seen) {
  // `seen` carries over between calls, so the layer collected first hides the later one: with "a"
  // set by the program, the file's "a.b" is left out.
  if (!prefix.empty() && seen.count(prefix) != 0) return;
  for (const auto& [key, item] : m) {
    if (item.isNull()) continue;
    std::string path = prefix.empty() ? key : prefix + "." + key;
    if (const Mapping* sub = item.mapping()) {
      collectLeaves(*sub, path, keys, seen);
    } else if (seen.insert(path).second) {
      keys.push_back(path);
    }
  }
}

// Stores `v` at `path`, making mappings along the way and replacing any other
// value that stands in the way.
void storeAt(Mapping& m, const std::vector<std::string>& path, Value v) {
  Mapping* level = &m;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Value& next = (*level)[path[i]];
    if (next.mapping() == nullptr) next = Mapping{};
    level = next.mapping();
  }
  (*level)[path.back()] = std::move(v);
}

}  // namespace

// The order is the preference within one folder: where both a json and a yaml file exist, read()
// takes the json one.
const std::vector<std::string>& knownExtensions() {
  static const std::vector<std::string> extensions = {
      "json", "toml", "yaml", "yml", "properties", "props", "prop", "hcl", "tfvars", "dotenv", "env", "ini"};
  return extensions;
}

std::string foldKey(std::string_view key) { return asciiLower(key); }

// A path given here makes read() skip the folder search and the ownership check that belongs to
// it. An empty path keeps the earlier choice.
void Store::useFile(std::string path) {
  if (path.empty()) return;
  file_ = std::move(path);
  fileIsShared_ = false;
}

void Store::setName(std::string name) {
  if (name.empty()) return;
  name_ = std::move(name);
  // Forgetting the file makes the next read() search again under the new name.
  file_.clear();
  fileIsShared_ = false;
}

void Store::addSearchFolder(std::string_view folder, bool shared) {
  if (folder.empty()) return;
  std::string expanded(folder);
  if (folder == "$HOME" || folder.substr(0, 6) == "$HOME/") {
    expanded = envOr("HOME", "") + std::string(folder.substr(5));
  }
  expanded = absolutePath(expandVariables(expanded));
  // A folder added again changes nothing: it keeps its place in the search order and the `shared`
  // it was first given.
  if (std::find(folders_.begin(), folders_.end(), expanded) != folders_.end()) return;
  if (shared) sharedFolders_.push_back(expanded);
  folders_.push_back(std::move(expanded));
}

namespace {

// Why a file in a folder others may write to is not to be trusted, if it is
// not: another user could have planted it or could change it. A file of the
// user's own group counts as the user's, as with user private groups.
std::string plantedBy(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return "it belongs to another user";
  // Mode 0664 passes when the file's group is the process's effective group and fails for another
  // group; 0666 fails whatever the group.
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid()))
    return "others may write it";
  return "";
}

}  // namespace

void Store::enableEnvironmentLookup() { environment_ = true; }

Status Store::read() {
  if (file_.empty()) {
    for (const std::string& folder : folders_) {
      for (const std::string& ext : knownExtensions()) {
        std::string candidate = joinPath(folder, name_ + "." + ext);
        struct stat st {};
        // Only folders are skipped here; a FIFO or device can still be picked, and readWholeFile
        // then refuses it.
        if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        bool shared = std::find(sharedFolders_.begin(), sharedFolders_.end(), folder) != sharedFolders_.end();
        if (std::string why = shared ? plantedBy(st) : ""; !why.empty()) {
          // The reason is recorded and the search goes on with the next extension, then the next
          // folder.
          passedOver_.push_back(candidate + " is not used: " + why);
          continue;
        }
        // The path stays in `file_`, so a later read() loads the same file without searching, and
        // the write methods use it too.
        file_ = std::move(candidate);
        fileIsShared_ = shared;
        break;
      }
      if (!file_.empty()) break;
    }
    if (file_.empty()) {
      std::string where;
      for (const std::string& folder : folders_) where += (where.empty() ? "" : " ") + folder;
      return Error("no configuration file named " + text::quote(name_) + " in [" + where + "]");
    }
  }
  std::string format = formatOf(file_);
  const auto& known = knownExtensions();
  // Checked before the file is opened; only a path given to useFile can fail this, as the search
  // builds its names from the same list.
  if (std::find(known.begin(), known.end(), format) == known.end()) {
    return Error("decode " + file_ + ": no reader for the " + text::quote(format) + " format");
  }
  Result<std::string> bytes = readWholeFile(file_);
  if (!bytes) return bytes.error();
  Result<Mapping> decoded = decode(format, *bytes);
  if (!decoded) return wrap("decode " + file_ + ": ", decoded.error());
  // Reached only after decoding succeeded, so a failed read() leaves the settings of the earlier
  // one in place.
  foldedAway_.clear();
  fileSettings_ = std::move(*normalise(std::move(*decoded), foldedAway_).mapping());
  severalDocuments_ = (format == "yaml" || format == "yml") && holdsSeveralYAMLDocuments(*bytes);
  return std::nullopt;
}

std::optional<Value> Store::lookup(std::string_view key) const {
  std::string folded = foldKey(key);
  std::vector<std::string> path = splitKey(folded);
  if (const Value* v = findPath(explicit_, path)) return *v;
  if (std::optional<std::string> variable = variableOf(folded)) {
    std::string fromEnv = envOr(variable->c_str(), "");
    // A variable that is set but empty counts as unset, and the file's value is used.
    if (!fromEnv.empty()) return Value(std::move(fromEnv));
  }
  if (const Value* v = findWithDottedKeys(fileSettings_, path, 0)) return *v;
  return std::nullopt;
}

std::optional<std::string> Store::variableOf(std::string_view key) const {
  // No variable has "=" or NUL in its name; asking for one would match
  // another variable's name and value instead.
  if (!environment_ || key.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return {};
  // Dots stay as they are, so "db.host" is looked up as the variable "DB.HOST".
  return upperKey(std::string(key));
}

std::optional<Value> Store::fileValue(std::string_view key) const {
  if (const Value* v = findWithDottedKeys(fileSettings_, splitKey(foldKey(key)), 0)) return *v;
  return std::nullopt;
}

bool Store::isInFile(std::string_view key) const { return fileValue(key).has_value(); }

bool Store::isSet(std::string_view key) const { return lookup(key).has_value(); }

// An unset key gives the same "" as an empty text; isSet tells them apart.
std::string Store::textOf(std::string_view key) const {
  std::optional<Value> v = lookup(key);
  return v ? valueText(*v) : "";
}

// The explicit and file layers supply the keys, and lookup supplies each value. A variable can
// thus override a listed key, but one that matches no listed key does not appear.
Mapping Store::allSettings() const {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  collectLeaves(explicit_, "", keys, seen);
  collectLeaves(fileSettings_, "", keys, seen);
  Mapping all;
  for (const std::string& key : keys) {
    // Splitting the path again turns a file key written as "a.b" into a mapping "a" that holds
    // "b".
    if (std::optional<Value> v = lookup(key)) storeAt(all, splitKey(key), std::move(*v));
  }
  return all;
}

void Store::set(std::string_view key, Value value) {
  storeAt(explicit_, splitKey(foldKey(key)), std::move(value));
}

namespace {

bool eraseAt(Mapping& m, const std::vector<std::string>& path, size_t at = 0) {
  auto found = m.find(path[at]);
  if (found == m.end()) return false;
  if (at + 1 == path.size()) {
    m.erase(found);
    return true;
  }
  Mapping* inner = found->second.mapping();
  return inner != nullptr && eraseAt(*inner, path, at + 1);
}

}  // namespace

bool Store::remove(std::string_view key) {
  std::vector<std::string> path = splitKey(foldKey(key));
  bool fromSet = eraseAt(explicit_, path);
  // The file layer is erased before `fromSet` is tested; the other way round, a hit in the
  // explicit layer would skip it. Neither the environment nor the file on disk changes here.
  return eraseAt(fileSettings_, path) || fromSet;
}

Result<std::string> Store::yamlText() const {
  std::string format = formatOf(file_);
  if (format != "yaml" && format != "yml") {
    return Error("no writer for the " + text::quote(format) + " format; use a .yaml file");
  }
  // The text holds the values in force, those from variables included, under their folded keys.
  Result<std::string> text = writeYAML(allSettings());
  if (!text) return wrap("While marshaling config: ", text.error());
  return text;
}

namespace {

Status writeFailure(WriteStatus failed) {
  if (!failed.failed()) return std::nullopt;
  // Only a failed write step gets the marshaling prefix; failures to open, sync or finish keep
  // their own wording.
  if (failed->step == WriteFailure::Step::write) {
    return wrap("While marshaling config: ", std::move(failed->error));
  }
  return std::move(failed->error);
}

}  // namespace

Status Store::rewriteLoss() const {
  if (!severalDocuments_) return std::nullopt;
  return Error(file_ + " holds more than one YAML document, and writing it back would keep only the first");
}

Status Store::write(mode_t mode) const {
  // This check and the rendering come before replaceFile, so a failure in either leaves the file
  // on disk as it was.
  if (Status lost = rewriteLoss(); lost.failed()) return lost;
  Result<std::string> text = yamlText();
  if (!text) return text.error();
  // A file written private is private whatever it was before: it holds a credential.
  return writeFailure(replaceFile(file_, *text, mode, mode == privateFileMode));
}

// Needs no rewriteLoss check: createFile refuses a name already taken, so no existing documents
// can be overwritten.
Status Store::writeNew(mode_t mode) const {
  Result<std::string> text = yamlText();
  if (!text) return text.error();
  return writeFailure(createFile(file_, *text, mode));
}

}  // namespace tarn::config
