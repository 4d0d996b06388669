/* The firmware image of the simulated board (sim/image.h): a relocatable link of the firmware and
 * the board layer that gathers all their writable data, initialised and zeroed, in one section:
 * every .data and .bss section, the per-variable ones of -fdata-sections, function-local statics
 * and template statics (.data.<name>, .bss.<name>, in their COMDAT groups) and common symbols. The
 * linker defines __start_corvane_image and __stop_corvane_image around it in the program.
 *
 * Constants that only need relocating (.data.rel.ro: tables of pointers, vtables) keep their own
 * section, made read-only once the program is loaded: the first rule takes them before the second
 * could. tests/sim/image_sections.py checks that no other writable section is left outside. */
SECTIONS
{
  .data.rel.ro : { *(.data.rel.ro .data.rel.ro.*) }
  corvane_image : { *(.data .data.* .bss .bss.* COMMON) }
}
