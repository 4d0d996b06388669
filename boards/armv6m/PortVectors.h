/* What a board's vector table takes from the ARMv6-M port. */
#ifndef PORTVECTORS_H_
#define PORTVECTORS_H_

extern "C" {
void vPortSVCHandler(void);        /* SVCall (vector 11): starts the first task, once */
void vPortPendSVHandler(void);     /* PendSV (vector 14): the context switch */
void RTOSTICKLDD1_Interrupt(void); /* SysTick (vector 15): the RTOS tick */

/* Called once by xPortStartScheduler: resets the main stack pointer to word 0 of the vector table
 * at address 0 and starts the task in pxCurrentTCB through SVCall. Does not return. */
void vPortStartFirstTask(void);
}

#endif /* PORTVECTORS_H_ */
