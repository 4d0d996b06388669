/* The simulated KL25Z behind the simulated board's face (sim/board.h): the product image on the
 * chip's core and its peripheral models, the LED on the TPM pins, the serial line on UART0's outside
 * end. It has no probe and no checkpoints: only what the chip's pins show. */
#ifndef CHIP_BOARD_H_
#define CHIP_BOARD_H_

#include <string>

#include "sim/board.h"

namespace chip {

/* A board running the image in `path` (an ELF, or a .bin with its ELF beside it for the reports);
 * nullptr with `error` set when the chip refuses it. One per process. */
sim::Board *ChipBoard(const std::string &path, std::string &error);

} // namespace chip

#endif /* CHIP_BOARD_H_ */
