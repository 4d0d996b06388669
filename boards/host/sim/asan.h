/* SIM_ASAN is defined when this compile runs under AddressSanitizer (GCC or clang), whose interface
 * the simulator then tells about stack switches and restored memory. */
#ifndef SIM_ASAN_H_
#define SIM_ASAN_H_

#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif

#endif /* SIM_ASAN_H_ */
