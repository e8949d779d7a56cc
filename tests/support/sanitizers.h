// Which sanitizer a test is built with, for tests that measure memory or processes in
// ways a sanitizer changes (its quarantine keeps freed memory, its shadow maps count
// against address-space limits): TOV_TEST_ASAN under AddressSanitizer,
// TOV_TEST_SANITIZED under it or ThreadSanitizer; 0 or 1 each, for gcc and clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TOV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOV_TEST_ASAN 1
#endif
#endif
#ifndef TOV_TEST_ASAN
#define TOV_TEST_ASAN 0
#endif

#if TOV_TEST_ASAN || defined(__SANITIZE_THREAD__)
#define TOV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOV_TEST_SANITIZED 1
#endif
#endif
#ifndef TOV_TEST_SANITIZED
#define TOV_TEST_SANITIZED 0
#endif
