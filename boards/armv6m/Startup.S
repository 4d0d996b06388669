/* C run-time start-up of the ARMv6-M boards: reset to main. Written in assembler since C++ may not
 * call main, and since nothing here may rely on RAM before it is set up. The symbols are the board's
 * linker script's (kl25z.ld, qemu.ld); every section boundary is word aligned. Its call-frame
 * information marks it as the outermost frame, where a debugger's backtrace ends. */
  .syntax unified
  .cfi_sections .debug_frame
  .thumb
  .text

  .global __thumb_startup
  .type __thumb_startup, %function
  .thumb_func
__thumb_startup:
  .cfi_startproc
  .cfi_undefined lr
  /* The core has loaded the stack pointer from word 0 of the vector table. */
  bl __init_hardware

  ldr r0, =__bss_start__
  ldr r1, =__bss_end__
  movs r2, #0
1:
  cmp r0, r1
  bhs 2f
  stmia r0!, {r2}
  b 1b
2:
  ldr r0, =__data_start__
  ldr r1, =__data_end__
  ldr r2, =__data_load__
3:
  cmp r0, r1
  bhs 4f
  ldmia r2!, {r3}
  stmia r0!, {r3}
  b 3b
4:
  ldr r4, =__init_array_start
  ldr r5, =__init_array_end
5:
  cmp r4, r5
  bhs 6f
  ldmia r4!, {r0}
  blx r0
  b 5b
6:
  bl main
7:
  b 7b
  .cfi_endproc
  .align 2
  .ltorg
  .size __thumb_startup, . - __thumb_startup
