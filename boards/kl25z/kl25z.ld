/* Memory map of the MKL25Z128VLK4: 128 KB flash at 0, 16 KB RAM at 0x1FFFF000-0x20003000 (SRAM_L
 * below 0x20000000, SRAM_U above; word accesses never straddle the boundary). The vector table is
 * at 0, the flash configuration field at 0x400-0x40F, the main stack at the top of RAM. */
ENTRY(__thumb_startup)

MEMORY
{
  VECTORS (rx)   : ORIGIN = 0x00000000, LENGTH = 0x000000C0
  FLASH_LOW (rx) : ORIGIN = 0x000000C0, LENGTH = 0x00000400 - 0x000000C0
  CFMCONFIG (rx) : ORIGIN = 0x00000400, LENGTH = 0x00000010
  FLASH (rx)     : ORIGIN = 0x00000410, LENGTH = 0x00020000 - 0x00000410
  RAM (rwx)      : ORIGIN = 0x1FFFF000, LENGTH = 0x00004000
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
  } > VECTORS

  /* Code fills the 832 bytes between the vector table and the flash configuration field: the
   * functions' sections go here in link order until one does not fit, and from that one on to
   * .text (the link runs with --enable-non-contiguous-regions). Constants stay in .text: the linker
   * merges their strings, which that option does not allow across two output sections. */
  .text_low :
  {
    *(.text .text.*)
  } > FLASH_LOW

  .cfmconfig :
  {
    KEEP(*(.cfmconfig))
  } > CFMCONFIG

  .text :
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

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
ASSERT(ADDR(.cfmconfig) == 0x400 && SIZEOF(.cfmconfig) == 16, "the flash configuration field is 16 bytes at 0x400")
ASSERT(__bss_end__ <= __StackLimit, "data and bss run into the main stack")
ASSERT(__StackTop == 0x20003000, "the main stack starts at the top of RAM")
