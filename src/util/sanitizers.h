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

// `TARN_SANITIZED` is defined under any sanitizer that sets shadow memory
// aside: the address, thread and memory sanitizers.
#if defined(TARN_ADDRESS_SANITIZED) || defined(__SANITIZE_THREAD__)
#define TARN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define TARN_SANITIZED 1
#endif
#endif
