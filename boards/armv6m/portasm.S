/* The context switch of the ARMv6-M port. Tasks run in thread mode on the process stack (PSP);
 * handlers on the main stack (MSP). A task's saved context, from its saved stack pointer upwards:
 * r4-r11, then the exception frame the core stacked (r0-r3, r12, lr, pc, xPSR). ARMv6-M cannot
 * store or load r8-r11 with stm/ldm, so they pass through r4-r7. The saved stack pointer is the
 * first member of the task control block: pxCurrentTCB->pxTopOfStack is at offset 0.
 *
 * Call-frame information for debuggers: a handler's return address is the EXC_RETURN value the core
 * put in lr, which tells a debugger that the exception frame comes next; vPortStartFirstTask is
 * the outermost frame (the main stack is reset there and it never returns). */
  .syntax unified
  .cfi_sections .debug_frame
  .thumb
  .text

/* Exception return to thread mode on the process stack. */
  .equ EXC_RETURN_THREAD_PSP, 0xFFFFFFFD

/* void vPortStartFirstTask(void): thread mode, main stack, interrupts masked by the kernel. */
  .global vPortStartFirstTask
  .type vPortStartFirstTask, %function
  .thumb_func
vPortStartFirstTask:
  .cfi_startproc
  .cfi_undefined lr
  /* Back to the top of the main stack: from now on it serves handlers only. Word 0 of the vector
   * table, which the core fetches from address 0 (the table is not relocated), is that top. */
  movs r0, #0
  ldr r0, [r0]
  msr msp, r0
  /* SVC with interrupts masked would escalate to HardFault. */
  cpsie i
  dsb
  isb
  svc 0
  nop
  .cfi_endproc
  .size vPortStartFirstTask, . - vPortStartFirstTask

/* SVCall: loads the context of pxCurrentTCB and returns into it. */
  .global vPortSVCHandler
  .type vPortSVCHandler, %function
  .thumb_func
vPortSVCHandler:
  .cfi_startproc
  ldr r3, =pxCurrentTCB
  ldr r1, [r3]
  ldr r0, [r1]            /* pxTopOfStack */
  adds r0, r0, #16
  ldmia r0!, {r4-r7}      /* the saved r8-r11 */
  mov r8, r4
  mov r9, r5
  mov r10, r6
  mov r11, r7
  msr psp, r0             /* the exception frame */
  subs r0, r0, #32
  ldmia r0!, {r4-r7}
  ldr r0, =EXC_RETURN_THREAD_PSP
  bx r0
  .cfi_endproc
  .align 2
  .ltorg
  .size vPortSVCHandler, . - vPortSVCHandler

/* PendSV: lets the kernel choose the next task with interrupts masked, then switches to it. The
 * running task's would-be saved stack pointer (the process stack less r4-r11) is stored first, so
 * the kernel's stack check sees what a save would leave; when the kernel keeps the running task,
 * nothing is saved or loaded. */
  .global vPortPendSVHandler
  .type vPortPendSVHandler, %function
  .thumb_func
vPortPendSVHandler:
  .cfi_startproc
  mrs r0, psp
  subs r0, r0, #32
  ldr r3, =pxCurrentTCB
  ldr r2, [r3]
  str r0, [r2]            /* pxCurrentTCB->pxTopOfStack */
  push {r2, lr}           /* the running task and EXC_RETURN; keeps the main stack 8-byte aligned */
  .cfi_adjust_cfa_offset 8
  .cfi_offset lr, -4
  cpsid i
  bl vTaskSwitchContext
  cpsie i
  pop {r2, r3}
  .cfi_adjust_cfa_offset -8
  .cfi_register lr, r3    /* EXC_RETURN, until the return */
  ldr r1, =pxCurrentTCB
  ldr r1, [r1]            /* the chosen task */
  cmp r1, r2
  beq 1f
  ldr r0, [r2]            /* save the task left: r4-r11 where its saved stack pointer says */
  stmia r0!, {r4-r7}
  mov r4, r8
  mov r5, r9
  mov r6, r10
  mov r7, r11
  stmia r0!, {r4-r7}
  ldr r0, [r1]            /* load the chosen task */
  adds r0, r0, #16
  ldmia r0!, {r4-r7}      /* its saved r8-r11 */
  mov r8, r4
  mov r9, r5
  mov r10, r6
  mov r11, r7
  msr psp, r0             /* the exception frame */
  subs r0, r0, #32
  ldmia r0!, {r4-r7}
1:
  bx r3
  .cfi_endproc
  .align 2
  .ltorg
  .size vPortPendSVHandler, . - vPortPendSVHandler
