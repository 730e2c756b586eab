#pragma once
// The root command, its global options and the program entry.

#include <string>

#include "cli/command.h"

namespace tarn::cmd {

// Process-wide option values, filled by the option parser.
extern std::string apiURL;
extern std::string outputFormat;
extern std::string configPath;
extern bool verbose;
extern const char* const Version;

// The built-in base URL used when neither --api-url, TARNELLE_API_URL nor the
// configuration file's api_url is set.
inline constexpr const char* defaultAPIURL = "http://127.0.0.1:8080";
// The output format when neither --output, TARN_OUTPUT nor the file names one.
inline constexpr const char* defaultOutputFormat = "table";

// The command tree, built on first use.
cli::Command& rootCmd();

// Runs the command tree on the process arguments and returns the run's failure.
Status Execute(int argc, char** argv);

// The program entry: runs `Execute`, reports a failure once on standard error and
// returns the exit status.
int main(int argc, char** argv);

}  // namespace tarn::cmd
