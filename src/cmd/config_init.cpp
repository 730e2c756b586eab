/*
 * Writes a starter tarn.yaml into the current folder, its settings all commented out so that it
 * sets no value until edited. The action refuses if the name is taken, creates the file from a
 * fixed template and then tells the user how to put it to use.
 */
#include <sys/stat.h>

#include "cmd/common.h"
#include "cmd/config_actions.h"
#include "cmd/context.h"
#include "config/file_io.h"

namespace tarn::cmd {
namespace {

constexpr const char* sourceRepository = "https://github.com/tarnelle/tarn";

std::string scaffoldTemplate() {
  return std::string("# tarn CLI config — ") + sourceRepository +
         "\n"
         "#\n"
         "# All values can be overridden by environment variables:\n"
         "#   TARNELLE_API_URL, TARN_OUTPUT, TARN_VERBOSE, etc.\n"
         "\n"
         "# Platform API base URL (env: TARNELLE_API_URL)\n"
         "# api_url: " +
         defaultAPIURL +
         "\n"
         "\n"
         "# Output format: table | json | yaml  (env: TARN_OUTPUT)\n"
         "# output: table\n"
         "\n"
         "# Verbose logging: true | false  (env: TARN_VERBOSE)\n"
         "# verbose: false\n";
}

}  // namespace

Status runConfigInit(RunContext& ctx, const cli::Args&) {
  struct stat st {};
  // lstat does not follow links, so even a symbolic link that points nowhere counts as existing.
  // If it fails for another reason, createFile goes ahead and reports its own error.
  if (::lstat("tarn.yaml", &st) == 0) {
    return Error("config init: tarn.yaml already exists (not overwriting)");
  }
  if (config::WriteStatus failed = config::createFile("tarn.yaml", scaffoldTemplate(), 0644);
      failed.failed()) {
    return wrap("config init: write tarn.yaml: ", std::move(failed->error));
  }
  say(ctx,
      "Scaffolded tarn.yaml — edit it and run tarn --config tarn.yaml, or move it to "
      "~/.config/tarn.yaml\n");
  return {};
}

}  // namespace tarn::cmd
