/* QEMU's microbit machine: an nRF51822 with 256 KB of flash at 0 and 16 KB of RAM at 0x20000000.
 * The vector table sits at the start of flash, where the core takes the initial stack pointer and
 * the reset vector from. The main stack (start-up, then every exception handler) tops the RAM. The
 * sections and their symbols are those of kl25z.ld, which the shared start-up (boards/armv6m) uses. */
ENTRY(__thumb_startup)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}

/* The main stack: start-up and main, then the interrupt handlers only. */
__main_stack_size = 0x400;
__StackTop = ORIGIN(RAM) + LENGTH(RAM);
__StackLimit = __StackTop - __main_stack_size;

SECTIONS
{
  .vectors :
  {
    KEEP(*(.vectors))
  } > FLASH

  .text :
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

  /* Unwind tables of library code; nothing in this firmware unwinds. */
  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  .init_array :
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  .data :
  {
    . = ALIGN(4);
    __data_start__ = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end__ = .;
  } > RAM AT > FLASH
  __data_load__ = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start__ = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > RAM

  .stack __StackLimit (NOLOAD) :
  {
    . += __main_stack_size;
  } > RAM
}

ASSERT(ADDR(.vectors) == 0 && SIZEOF(.vectors) == 48 * 4, "the vector table is 48 words at address 0")
ASSERT(__bss_end__ <= __StackLimit, "data and bss run into the main stack")
