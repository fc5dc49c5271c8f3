#pragma once
// Whether this test program runs under a sanitizer. Their runtimes need
// descriptors and address space of their own, which some tests take away
// on purpose. g++ tells of its sanitizers through macros, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZV_TEST_SANITIZED 1
#endif
#endif
