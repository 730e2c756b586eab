#include "cmd/root.h"

namespace tarn::cmd {

std::string apiURL;
std::string outputFormat = "table";
std::string configPath;
bool verbose = false;
const char* const Version = TARN_VERSION;

Status Execute(int, char**) { return {}; }

int main(int argc, char** argv) {
  Status failed = Execute(argc, argv);
  return failed ? 1 : 0;
}

}  // namespace tarn::cmd
