/* The shell in-process (fuzz-shell, the bad-input table): the firmware's shell, LED groups, parser
 * chain and utilities over this library's fakes of the board edge. */
#ifndef TEST_SUPPORT_SHELL_IN_PROCESS_H_
#define TEST_SUPPORT_SHELL_IN_PROCESS_H_

namespace shell_in_process {

/* Every fake reset (the PWM drivers' included), the kernel's answers as on a running board (three
 * tasks and their list, 1400 bytes of free heap); then the firmware's start-up as far as the shell
 * sees it (PE_low_level_init: clock at its default, LEDs dark) and the serial channel opened
 * (FSSH1_Init) as the shell task does. */
void Start();

} /* namespace shell_in_process */

#endif /* TEST_SUPPORT_SHELL_IN_PROCESS_H_ */
