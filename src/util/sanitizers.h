#pragma once
// `TARN_ADDRESS_SANITIZED` is defined when the build runs under the address
// sanitizer (and so its leak checker), with GCC's or Clang's way of saying so.

#if defined(__SANITIZE_ADDRESS__)
#define TARN_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_ADDRESS_SANITIZED 1
#endif
#endif
