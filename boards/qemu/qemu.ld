/* QEMU's microbit machine: an nRF51822 with 256 KB of flash at 0 and 16 KB of RAM at 0x20000000.
 * The vector table sits at the start of flash, where the core takes the initial stack pointer and
 * the reset vector from. The main stack (start-up, then every exception handler) tops the RAM. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}

ENTRY(Reset_Handler)

__main_stack_size__ = 1K;
__stack_top__ = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .vectors ORIGIN(FLASH) :
  {
    KEEP(*(.vectors))
  } > FLASH

  .text :
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    . = ALIGN(4);
  } > FLASH

  /* Unwind tables of library code; nothing in this firmware unwinds. */
  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  .data : ALIGN(4)
  {
    __data_start__ = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end__ = .;
  } > RAM AT > FLASH
  __data_load__ = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start__ = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > RAM
  end = .; /* newlib's idea of where a heap would start; the firmware has none outside the RTOS heap */

  .main_stack (NOLOAD) : ALIGN(8)
  {
    . = . + __main_stack_size__;
  } > RAM
  ASSERT(ADDR(.main_stack) + SIZEOF(.main_stack) <= __stack_top__, "RAM overflow: no room left for the main stack")

}
