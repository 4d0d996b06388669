/* Resets every fake of tests/shell that a shell test links (stdio record, kernel, CPU layer, UART
 * driver), in the order they depend on each other. */
#ifndef SHELL_TEST_FAKES_H_
#define SHELL_TEST_FAKES_H_

void ResetFakes();

#endif /* SHELL_TEST_FAKES_H_ */
