/* Shared types of the firmware: fixed-width integers under their component names, the boolean
 * constants, and the types of the logical device drivers. */
#ifndef PE_TYPES_H_
#define PE_TYPES_H_

#include <stddef.h>
#include <stdint.h>

typedef uint8_t byte;   /* unsigned 8 bits */
typedef uint16_t word;  /* unsigned 16 bits */
typedef uint32_t dword; /* unsigned 32 bits */

/* C++'s own bool is the one-byte boolean; TRUE and FALSE are its values under their usual names. */
static_assert(sizeof(bool) == 1, "bool must be one byte");
#ifndef TRUE
#define TRUE 1U
#endif
#ifndef FALSE
#define FALSE 0U
#endif

/* Logical device driver types: a driver's private record, the user's data handed back in its
 * events, the data a block request moves, and the driver's error code (see PE_Error.h). */
typedef void LDD_TDeviceData;
typedef void LDD_TUserData;
typedef uint8_t LDD_TData;
typedef uint8_t LDD_TError;

/* On a function definition: the function stays one of its own in the image, under its own name,
 * called where its callers call it, also where cross-file optimisation of the ARM images would
 * inline it into its one caller or specialise it for constant arguments. For the functions of the
 * documented call chains (the tick chain, the built-in commands, the text operations they use),
 * which a debugger and the image checks find by name. GCC has noclone; the host's clang does not
 * optimise across files. */
#if __has_attribute(noclone)
#define PE_NAMED_FUNCTION __attribute__((noinline, noclone))
#else
#define PE_NAMED_FUNCTION __attribute__((noinline))
#endif

#endif /* PE_TYPES_H_ */
