/* The firmware's own data on the simulated board: its initialised and zeroed variables, as a real
 * board's RAM holds them after the start-up code has copied .data and cleared .bss.
 *
 * The firmware and the board layer are linked into one relocatable object (corvane_host_image() in
 * boards/host/CMakeLists.txt) whose .data and .bss lie in one section, corvane_image. The first
 * power-up saves that section, before any firmware code has run; every later power-up copies the
 * saved bytes back, so each boot of the process starts from the variables' load-time values. A
 * program without an image (the model tests) has an empty section. */
#ifndef SIM_IMAGE_H_
#define SIM_IMAGE_H_

#include <stddef.h>

namespace sim {
namespace image {

/* Saves the firmware's data at the first call; restores the saved data at every later one. */
void Restore();
/* The bytes of the firmware's data (0 without an image). */
size_t Bytes();
/* The firmware's data as it is now, into `to` (Bytes() long), and back from it. */
void SaveTo(unsigned char *to);
void LoadFrom(const unsigned char *from);

/* Copies memory that may hold the sanitizers' redzones (the image, the stacks of suspended
 * contexts) without checking it. */
void CopyUnchecked(void *to, const void *from, size_t bytes);
/* Under AddressSanitizer, marks the memory as free of redzones (a stack to be used afresh). */
void Unpoison(void *memory, size_t bytes);

} // namespace image
} // namespace sim

#endif /* SIM_IMAGE_H_ */
