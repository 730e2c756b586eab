// tarn against a platform that sends more than it should.

#include <string>

#include "e2e/e2e.h"

namespace tarn::testing {
namespace {

TEST(HostilePlatform, ResponseCeilingIsSetThroughTheEnvironment) {
  FakePlatform p;
  p.on("GET", "/workspaces", {.body = "[" + std::string(2000, ' ') + "]", .gzip = true});
  const std::string url = p.url() + "/workspaces";
  expectErr(tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "1K"}}}), 1,
            "workspace list: GET " + url + ": Get \"" + url + "\": response body larger than 1 KiB\n");
  expectOut(tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "2K"}}}),
            "No workspaces found.\n");
  expectErr(tarnAt(p, {"workspace", "list"}, {.env = {{"TARN_MAX_RESPONSE_BODY", "big"}}}), 1,
            "workspace list: GET " + url + ": Get \"" + url +
                "\": TARN_MAX_RESPONSE_BODY \"big\" is not a size (a byte count such as 1500000, or 512M, 4G)\n");
}

}  // namespace
}  // namespace tarn::testing
