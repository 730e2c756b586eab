#pragma once
// The configuration store: settings from one file, consulted together with the
// environment, answering case-insensitive dotted keys ("server.port") and
// written back as YAML. Layers, highest first: values given to `set`, then the
// environment variable named by the upper-cased key (when lookup is on), then
// the file.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/value.h"
#include "util/error.h"

namespace tarn::config {

// The permission bits a file that `Store::write` creates gets, as reduced by the
// file-creation mask.
inline constexpr mode_t newFileMode = 0644;
// For a new file that holds a credential.
inline constexpr mode_t privateFileMode = 0600;

class Store {
 public:
  // A non-empty path becomes the file in use, exactly as given.
  void useFile(std::string path);
  // A non-empty name becomes the base name the search looks for and clears the
  // file in use.
  void setName(std::string name);
  // "$HOME", $NAME and ${NAME} are expanded from the environment, the result is
  // made absolute and cleaned; empty folders and repeats are ignored.
  // `shared`: a folder others may put files in (the working folder): a file
  // there is passed over unless it belongs to this user or to root and no
  // one else may write it. A folder already added unshared stays unshared.
  void addSearchFolder(std::string_view folder, bool shared = false);
  void enableEnvironmentLookup();

  // Without a file in use, the first `<name>.<ext>` that exists and is not a
  // folder, trying every extension in one folder before the next, becomes the
  // file in use; then that file is read, its format taken from its extension
  // (exact case). On failure the file settings are left as they were.
  Status read();

  const std::string& fileInUse() const { return file_; }
  // Whether the search found the file in use in a shared folder: a file that
  // came with the folder (a cloned repository, say) rather than from the user.
  bool fileIsShared() const { return fileIsShared_; }
  // The files the search passed over, each with why: "<path> belongs to another user".
  const std::vector<std::string>& passedOver() const { return passedOver_; }

  // Every leaf key of the set values and the file with its looked-up value,
  // nested again at the dots. The environment adds no keys.
  Mapping allSettings() const;
  bool isInFile(std::string_view key) const;
  bool isSet(std::string_view key) const;
  // The looked-up value as text: floats never in exponent form; lists,
  // mappings and absent keys as "".
  std::string textOf(std::string_view key) const;
  std::optional<Value> lookup(std::string_view key) const;
  // The environment variable the lookup of `key` consults (the upper-cased key),
  // if any: none when lookup is off or no variable can have that name.
  std::optional<std::string> variableOf(std::string_view key) const;
  // The file's own value at the key, whatever the environment or `set` say.
  std::optional<Value> fileValue(std::string_view key) const;
  // The file's values that another key of the same mapping took the place of
  // when their keys were folded (`TOKEN:` beside `token:`), each with its
  // folded, dotted key: the file still holds them, though no lookup finds them.
  const std::vector<std::pair<std::string, Value>>& foldedAway() const { return foldedAway_; }

  void set(std::string_view key, Value value);
  // Removes the key from the set values and the file's settings, so that a
  // write leaves it out; true when either held it.
  bool remove(std::string_view key);

  // Why writing the file back would lose what it holds, if it would: a YAML
  // file of several documents keeps only the first when rewritten.
  Status rewriteLoss() const;
  // Writes all settings to the file in use as YAML, replacing any file there
  // atomically (its permission bits, owner and group kept; a new file gets
  // `mode`, and with `privateFileMode` an existing one too); refuses with
  // `rewriteLoss`.
  Status write(mode_t mode = newFileMode) const;
  // The same text, but only into a file that does not exist yet.
  Status writeNew(mode_t mode = newFileMode) const;

 private:
  Result<std::string> yamlText() const;

  std::string file_;
  std::string name_ = "config";
  std::vector<std::string> folders_;
  std::vector<std::string> sharedFolders_;
  std::vector<std::string> passedOver_;
  bool environment_ = false;
  bool severalDocuments_ = false;
  bool fileIsShared_ = false;
  Mapping fileSettings_;
  std::vector<std::pair<std::string, Value>> foldedAway_;
  Mapping explicit_;
};

// The extensions the search tries, in order; also the formats `read` knows
// (only json, toml, yaml, yml, dotenv and env decode).
const std::vector<std::string>& knownExtensions();

// Keys are case-insensitive: ASCII letters folded to lower case.
std::string foldKey(std::string_view key);

}  // namespace tarn::config
