#include <gtest/gtest.h>

#include "client/http.h"

namespace tarn::client {
namespace {

TEST(RedactedURL, HidesOnlyAPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://u:p@h:1/x?y=1", "http://u:xxxxx@h:1/x?y=1"},
      {"https://u:p:q@h", "https://u:xxxxx@h"},
      {"http://u@h/x", "http://u@h/x"},
      {"http://h/a:b@c", "http://h/a:b@c"},
      {"http://h?q=a:b@c", "http://h?q=a:b@c"},
      {"u:p@h", "u:xxxxx@h"},
      {"user:secret@127.0.0.1:1/health", "user:xxxxx@127.0.0.1:1/health"},
      {"u:p@h/next?to=http://v:q@g", "u:xxxxx@h/next?to=http://v:q@g"},
      {"127.0.0.1:8080/x@y", "127.0.0.1:8080/x@y"},
      {"h:1", "h:1"},
      {"u@h", "u@h"},
      {"write to ops:team@example.org", "write to ops:team@example.org"},
      {"", ""},
      // Spellings libcurl takes credentials from: any run of slashes, or a
      // backslash among them, after the scheme.
      {"http:/u:p@h/x", "http:/u:xxxxx@h/x"},
      {"https:/u:p@h", "https:/u:xxxxx@h"},
      {"http:///u:p@h/x", "http:///u:xxxxx@h/x"},
      {"http:/\\u:p@h", "http:/\\u:xxxxx@h"},
      {"HTTP:\\\\u:p@h", "HTTP:\\\\u:xxxxx@h"},
      {"http:u:p@h", "http:xxxxx@h"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redactedURL(in), out) << in;
}

}  // namespace
}  // namespace tarn::client
