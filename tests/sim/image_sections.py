#!/usr/bin/env python3
"""The firmware image of the simulated board holds every writable section of the firmware object:
a variable left outside the section corvane_image would not come back at power-up. Checks the
tree's image objects, and shows on a scratch object that the check catches what the image's link
could leave out: a function-local static of an inline function and a template's static member (in
COMDAT groups of their own), linked once as the tree links an image and once with a script that
gathers only .data and .bss.

usage: image_sections.py CXX LD IMAGE_LD 'LD_FLAGS' IMAGE_OBJECT...
"""

import os
import subprocess
import sys
import tempfile
import unittest

try:
    from elftools.elf.constants import SH_FLAGS
    from elftools.elf.elffile import ELFFile
except ImportError:  # a Python of its own (pyenv, a venv) does not see the Debian package
    sys.path.append("/usr/lib/python3/dist-packages")
    from elftools.elf.constants import SH_FLAGS
    from elftools.elf.elffile import ELFFile

IMAGE_SECTION = "corvane_image"
# Writable only until the program is loaded and relocated: tables of constants, not variables.
RELOCATED_CONSTANTS = (".data.rel.ro", ".init_array", ".fini_array", ".preinit_array")

SCRATCH = """
inline int Calls() { static int calls = 0; return ++calls; }
template <typename T> struct Box { static T value; };
template <typename T> T Box<T>::value;
int Use() { return Calls() + ++Box<int>::value; }
"""
NARROW_SCRIPT = "SECTIONS { corvane_image : { *(.data .data.rel .data.rel.local .bss) } }\n"


def outside_sections(path):
    """The writable sections of the object at `path` that lie outside the image, by name."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        return sorted(s.name for s in elf.iter_sections()
                      if (s["sh_flags"] & SH_FLAGS.SHF_WRITE) and (s["sh_flags"] & SH_FLAGS.SHF_ALLOC)
                      and s.name != IMAGE_SECTION and not s.name.startswith(RELOCATED_CONSTANTS))


def section_of(path, symbol):
    """The name of the section that holds `symbol` in the object at `path`."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        for s in elf.get_section_by_name(".symtab").iter_symbols():
            if s.name == symbol:
                return elf.get_section(s["st_shndx"]).name
    raise AssertionError(symbol + " is not in " + path)


class ImageSections(unittest.TestCase):
    def test_the_tree_s_images_leave_no_writable_section_outside(self):
        for image in IMAGES:
            with self.subTest(image=os.path.basename(image)):
                self.assertEqual(outside_sections(image), [])

    def test_a_planted_local_and_template_static_are_caught_outside_and_gathered_by_the_image(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "scratch.cpp")
            with open(source, "w") as f:
                f.write(SCRATCH)
            narrow = os.path.join(folder, "narrow.ld")
            with open(narrow, "w") as f:
                f.write(NARROW_SCRIPT)
            scratch = os.path.join(folder, "scratch.o")
            subprocess.run([CXX, "-O2", "-c", source, "-o", scratch], check=True)
            linked = {}
            for name, script in (("tree", IMAGE_LD), ("narrow", narrow)):
                linked[name] = os.path.join(folder, name + ".o")
                subprocess.run([LD, "-r", "-T", script] + LD_FLAGS + ["-o", linked[name], scratch], check=True)
            planted = ("_ZZ5CallsvE5calls", "_ZN3BoxIiE5valueE")
            self.assertEqual(outside_sections(linked["narrow"]),
                             [".bss." + symbol for symbol in reversed(planted)], "the check sees them outside")
            self.assertEqual(outside_sections(linked["tree"]), [])
            for symbol in planted:
                self.assertEqual(section_of(linked["tree"], symbol), IMAGE_SECTION, symbol)


if __name__ == "__main__":
    CXX, LD, IMAGE_LD, flags = sys.argv[1:5]
    LD_FLAGS = flags.split()
    IMAGES = sys.argv[5:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
