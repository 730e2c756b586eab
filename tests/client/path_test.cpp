// Identifiers as path segments: which bytes travel as they are.

#include "client/path.h"

#include <gtest/gtest.h>

namespace tarn::client {
namespace {

// Checks how an identifier becomes part of a request path: pathSegment() escapes it, and idPath()
// sets it between a prefix and a suffix, once readable and once escaped, or refuses an empty one.
TEST(PathSegment, EveryByteOutsideTheUnreservedSetIsEscaped) {
  const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", b);
    const std::string want = unreserved.find(c) != std::string::npos ? std::string(1, c) : escaped;
    // The added x keeps "." from being the whole segment, which is escaped by a rule of its own.
    EXPECT_EQ(pathSegment(std::string(1, c) + "x"), want + "x") << b;
  }
  // A segment of one or two dots would be resolved as a step in the path, so its dots are escaped
  // although they are unreserved.
  EXPECT_EQ(pathSegment("."), "%2E");
  EXPECT_EQ(pathSegment(".."), "%2E%2E");
  EXPECT_EQ(pathSegment("..."), "...");
  EXPECT_EQ(pathSegment("../a"), "..%2Fa");
}

TEST(PathSegment, IdPathKeepsBothForms) {
  Result<RequestPath> p = idPath("/workspaces/", "workspace-id", "a/b?c", "?confirm=true");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->shown, "/workspaces/a/b?c?confirm=true");
  EXPECT_EQ(p->sent, "/workspaces/a%2Fb%3Fc?confirm=true");
  Result<RequestPath> empty = idPath("/agents/", "agent-id", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "agent-id must not be empty");
}

}  // namespace
}  // namespace tarn::client
