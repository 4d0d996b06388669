/* A small Cortex-M0+ image for the core's tests: its reset handler runs the scenario whose number
 * the test left in SCENARIO (with its argument in ARG) and ends with BKPT 0x10; the handlers log what
 * they see in LOG (LOGP: the next free word). The flash configuration field is the unsecured one. */
  .syntax unified
  .cpu cortex-m0plus
  .thumb

  .equ SCENARIO, 0x20000000
  .equ ARG, 0x20000004
  .equ LOGP, 0x20000008
  .equ FLAG, 0x2000000C
  .equ BOOTS, 0x20000010
  .equ TICKFN, 0x20000014
  .equ RESULT, 0x20000040
  .equ LOG, 0x20000100

  .equ SYST_CSR, 0xE000E010
  .equ SYST_RVR, 0xE000E014
  .equ SYST_CVR, 0xE000E018
  .equ NVIC_ISER, 0xE000E100
  .equ NVIC_ISPR, 0xE000E200
  .equ NVIC_IPR1, 0xE000E404
  .equ SCB_ICSR, 0xE000ED04
  .equ SCB_AIRCR, 0xE000ED0C
  .equ SCB_SHPR3, 0xE000ED20

  .macro function name
  .global \name
  .type \name, %function
  .thumb_func
\name:
  .endm

  .text
  .word 0x20003000
  .word reset
  .word nmi_handler
  .word hardfault_handler
  .rept 7
  .word unused
  .endr
  .word svc_handler
  .word unused, unused
  .word pendsv_handler
  .word systick_handler
  .rept 5
  .word unused
  .endr
  .word irq5_handler
  .rept 26
  .word unused
  .endr

  .org 0x400
  .byte 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF

function reset
  ldr r0, =BOOTS
  ldr r1, [r0]
  adds r1, #1
  str r1, [r0]
  ldr r0, =LOGP
  ldr r1, =LOG
  str r1, [r0]
  ldr r0, =SCENARIO
  ldr r0, [r0]
  lsls r0, #2
  ldr r1, =scenarios
  ldr r1, [r1, r0]
  bx r1

  .align 2
scenarios:
  .word s_svc, s_pendsv, s_nesting, s_systick, s_flash_write, s_unmapped, s_peripheral, s_scs_byte
  .word s_udf, s_unused_vector, s_reset, s_nmi

/* log_r0: appends r0 to the log (clobbers r1, r2). */
function log_r0
  ldr r1, =LOGP
  ldr r2, [r1]
  str r0, [r2]
  adds r2, #4
  str r2, [r1]
  bx lr

/* SVC from thread mode: ARG is the process stack, or 0 to stay on the main stack. */
function s_svc
  ldr r0, =ARG
  ldr r0, [r0]
  cmp r0, #0
  beq 1f
  msr psp, r0
  movs r0, #2
  msr control, r0
  isb
1:
  movs r0, #10
  movs r1, #11
  movs r2, #12
  movs r3, #13
  movs r4, #14
  mov r12, r4
  mov r7, sp
  svc 1
function after_svc
  ldr r4, =RESULT
  stm r4!, {r0-r3}
  mov r0, r12
  mrs r1, ipsr
  mov r2, sp
  subs r2, r7
  stm r4!, {r0-r2}
  bkpt 0x10

/* The SVC handler: RESULT+32 gets EXC_RETURN, the frame's address and the frame. */
function svc_handler
  ldr r1, =RESULT + 32
  mov r0, lr
  str r0, [r1]
  movs r2, #4
  tst r0, r2
  beq 1f
  mrs r0, psp
  b 2f
1:
  mrs r0, msp
2:
  str r0, [r1, #4]
  adds r1, #8
  ldm r0!, {r2, r3}
  stm r1!, {r2, r3}
  ldm r0!, {r2, r3}
  stm r1!, {r2, r3}
  ldm r0!, {r2, r3}
  stm r1!, {r2, r3}
  ldm r0!, {r2, r3}
  stm r1!, {r2, r3}
  movs r0, #0
  movs r1, #0
  movs r2, #0
  movs r3, #0
  mov r12, r0
  bx lr

/* PendSV set three times with interrupts masked (ARG 1) or not: the log shows when it ran. */
function s_pendsv
  ldr r0, =ARG
  ldr r0, [r0]
  cmp r0, #0
  beq 1f
  cpsid i
1:
  movs r4, #3
2:
  bl pend_sv
  movs r0, #1
  bl log_r0
  subs r4, #1
  bne 2b
  cpsie i
  movs r0, #2
  bl log_r0
  bkpt 0x10

/* Sets PENDSVSET as a kernel's yield does: the exception comes after the ISB, and the return
 * goes on after it (the store is not made twice). */
function pend_sv
  movs r2, #128
  ldr r3, =SCB_ICSR
  lsls r2, r2, #21
  str r2, [r3]
  dsb
  isb
  bx lr

function pendsv_handler
  push {lr}
  movs r0, #0x50
  bl log_r0
  pop {pc}

/* SysTick at priority 0xC0 pends IRQ 5 at priority ARG: the log shows whether it preempted. */
function s_nesting
  ldr r0, =TICKFN
  ldr r1, =tick_nesting
  str r1, [r0]
  ldr r0, =SCB_SHPR3
  ldr r1, =0xC0000000
  str r1, [r0]
  ldr r0, =ARG
  ldr r1, [r0]
  lsls r1, #8
  ldr r0, =NVIC_IPR1
  str r1, [r0]
  ldr r0, =NVIC_ISER
  movs r1, #0x20
  str r1, [r0]
  ldr r0, =SYST_RVR
  ldr r1, =999
  str r1, [r0]
  ldr r0, =SYST_CVR
  str r1, [r0]
  ldr r0, =SYST_CSR
  movs r1, #7
  str r1, [r0]
1:
  wfi
  ldr r0, =FLAG
  ldr r0, [r0]
  cmp r0, #2
  bne 1b
  bkpt 0x10

function tick_nesting
  push {lr}
  movs r0, #0x53
  bl log_r0
  ldr r0, =NVIC_ISPR
  movs r1, #0x20
  str r1, [r0]
  dsb
  isb
  movs r0, #0x73
  bl log_r0
  ldr r0, =SYST_CSR
  movs r1, #0
  str r1, [r0]
  ldr r0, =FLAG
  ldr r1, [r0]
  adds r1, #1
  str r1, [r0]
  pop {pc}

function irq5_handler
  mov r0, lr
  push {lr}
  bl log_r0
  movs r0, #0x49
  bl log_r0
  ldr r0, =FLAG
  ldr r1, [r0]
  adds r1, #1
  str r1, [r0]
  pop {pc}

function systick_handler
  ldr r0, =TICKFN
  ldr r0, [r0]
  bx r0

/* SysTick with CSR = ARG and a 48000-tick period, asleep until five interrupts; RESULT: CSR read
 * twice (COUNTFLAG is read-to-clear). */
function s_systick
  ldr r0, =TICKFN
  ldr r1, =tick_count
  str r1, [r0]
  ldr r0, =SYST_RVR
  ldr r1, =47999
  str r1, [r0]
  ldr r0, =SYST_CVR
  str r1, [r0]
  ldr r0, =ARG
  ldr r1, [r0]
  ldr r0, =SYST_CSR
  str r1, [r0]
1:
  wfi
  ldr r1, =FLAG
  ldr r1, [r1]
  cmp r1, #5
  bne 1b
  ldr r2, =RESULT
  ldr r1, [r0]
  str r1, [r2]
  ldr r1, [r0]
  str r1, [r2, #4]
  bkpt 0x10

function tick_count
  ldr r0, =FLAG
  ldr r1, [r0]
  adds r1, #1
  str r1, [r0]
  bx lr

function s_flash_write
  ldr r0, =0x100
  nop
function flash_store
  str r0, [r0]
  bkpt 0x10

function s_unmapped
  ldr r0, =0x60000000
  movs r1, #1
function unmapped_load
  ldr r1, [r0, #8]
  bkpt 0x10

/* A byte read of UART0's C2. */
function s_peripheral
  ldr r0, =0x4006A000
function peripheral_load
  ldrb r1, [r0, #3]
  bkpt 0x10

function s_scs_byte
  ldr r0, =SCB_ICSR
function scs_load
  ldrb r1, [r0]
  bkpt 0x10

/* An undefined instruction: the HardFault handler logs, then faults itself. */
function s_udf
  movs r0, #1
function udf_site
  udf 0
  bkpt 0x10

function hardfault_handler
  movs r0, #0x48
  bl log_r0
  mrs r0, ipsr
  bl log_r0
  ldr r0, =0x104
function hardfault_store
  str r0, [r0]
  bkpt 0x11

function s_unused_vector
  ldr r0, =NVIC_ISER
  movs r1, #0x80
  str r1, [r0]
  ldr r0, =NVIC_ISPR
  str r1, [r0]
  dsb
  isb
  bkpt 0x10

/* SYSRESETREQ: a write without VECTKEY is ignored, the keyed one resets; the second boot stops. */
function s_reset
  ldr r0, =BOOTS
  ldr r0, [r0]
  cmp r0, #1
  bne 1f
  ldr r0, =SCB_AIRCR
  movs r1, #4
  str r1, [r0]
  dsb
  movs r0, #0x55
  bl log_r0
  ldr r0, =SCB_AIRCR
  ldr r1, =0x05FA0004
  str r1, [r0]
  dsb
2:
  b 2b
1:
  bkpt 0x10

/* Interrupts masked, asleep until the NMI (which PRIMASK does not mask) sets FLAG. */
function s_nmi
  cpsid i
1:
  wfi
  ldr r0, =FLAG
  ldr r0, [r0]
  cmp r0, #0
  beq 1b
  bkpt 0x10

function nmi_handler
  push {lr}
  movs r0, #0x4E
  bl log_r0
  ldr r0, =FLAG
  movs r1, #1
  str r1, [r0]
  pop {pc}

function unused
  bkpt 0xFF
  bx lr
  .ltorg
