#pragma once
// Secrets as tarn writes them anywhere. In messages, trace lines and help texts
// a password in a URL's user information becomes "xxxxx"; where a person reads
// their own settings back (`config list`, `config view`, `config set`'s echo) a
// secret is masked but for its last letters ("****abcd"), enough to tell which
// one is set.

#include <string>
#include <string_view>

namespace tarn::text {

std::string redactedURL(std::string_view url);

// "****" and, for a secret long enough to keep the rest hidden, its last four
// bytes.
std::string maskedSecret(std::string_view secret);

// `url` with the password in its user information masked.
std::string maskedURL(std::string_view url);

// `text` (a configuration file, say) with the password of every URL in it
// masked: each run of bytes from a scheme and ":/" to a blank or a quote.
std::string maskedURLsIn(std::string_view text);

}  // namespace tarn::text
