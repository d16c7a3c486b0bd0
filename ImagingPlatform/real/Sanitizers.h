#pragma once

// IMAGING_SANITIZED is defined in builds with AddressSanitizer.

#if defined(__SANITIZE_ADDRESS__)
#define IMAGING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGING_SANITIZED 1
#endif
#endif
