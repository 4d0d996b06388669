/* The firmware image of the simulated board (sim/image.h): a relocatable link of the firmware and
 * the board layer that gathers their writable data, initialised and zeroed, in one section. The
 * linker defines __start_corvane_image and __stop_corvane_image around it in the program. */
SECTIONS
{
  corvane_image : { *(.data .data.rel .data.rel.local .bss) }
}
