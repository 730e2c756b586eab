#pragma once
// `TARN_LIFETIMEBOUND` marks a reference a function returns into the object it
// is called on, so that clang warns where that reference outlives the object.
// Compilers without the attribute see nothing.

#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define TARN_LIFETIMEBOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef TARN_LIFETIMEBOUND
#define TARN_LIFETIMEBOUND
#endif
