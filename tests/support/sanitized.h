#ifndef QUORBEL_TESTS_SUPPORT_SANITIZED_H_
#define QUORBEL_TESTS_SUPPORT_SANITIZED_H_

namespace quorbel::testing {

// Whether this build runs under AddressSanitizer (g++ says so with a macro,
// clang through __has_feature). Its leak checker needs /proc itself (it
// reads even its options from there), and it makes memory figures
// meaningless.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_SANITIZED_H_
