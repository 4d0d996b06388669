/* Resets the fakes of the shell's boundary (stdio record, task calls, heap, CPU layer, UART driver)
 * in the order they depend on each other. The PWM drivers' fake is reset on its own (fake_pwm),
 * by the tests that link the LED groups. */
#ifndef TEST_SUPPORT_FAKES_H_
#define TEST_SUPPORT_FAKES_H_

void ResetFakes();

#endif /* TEST_SUPPORT_FAKES_H_ */
