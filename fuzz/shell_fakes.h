// The board edge of the shell, faked by hand for running the shell in-process (fuzz-shell and the
// bad-input table): the CPU layer, the UART and PWM drivers, and the few kernel calls the shell makes.
// Everything else (FSSH1, the LED groups, the parser chain, UTIL1, TmDt1, RxBuf3, Cpu's start-up) is
// the firmware's own code.
#ifndef FUZZ_SHELL_FAKES_H_
#define FUZZ_SHELL_FAKES_H_

#include <cstddef>
#include <cstdint>

namespace fakes {

// The ratio each PWM channel (PwmLdd1 to PwmLdd3) was last given, or -1 before its first one.
extern long pwmRatio[3];
// Bytes handed to the serial driver (AS1_SendBlock): the shell must send nothing there when it is
// given a stdio record of its own.
extern size_t serialBytesSent;
// Task list lines vTaskList writes (the text of the status report's table).
extern const char kTaskList[];
extern const size_t kFreeHeap;

// The firmware's start-up as far as the shell sees it (PE_low_level_init: clock at its default,
// LEDs dark), then the serial channel opened (FSSH1_Init) as the shell task does.
void StartShell();

} // namespace fakes

#endif // FUZZ_SHELL_FAKES_H_
