"""Reading an ARM board's image: its sections, symbols and the bytes at an address, through
pyelftools (Debian's python3-pyelftools, which `tools/deps.sh check` installs). Shared by the image
check of both ARM boards and by the kl25z size and stack reports."""

import io
import os
import sys

try:
    from elftools.elf.constants import SH_FLAGS
    from elftools.elf.elffile import ELFFile
except ImportError:  # a Python of its own (pyenv, a venv) does not see the Debian package
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        from elftools.elf.constants import SH_FLAGS
        from elftools.elf.elffile import ELFFile
    except ImportError:
        sys.exit("python3-pyelftools is missing: tools/deps.sh check installs it")

# The boards' images, and what to say when one is not built yet.
IMAGES = {"kl25z": "corvane-kl25z", "qemu": "corvane-qemu"}
MISSING_TEXT = "build the {board} board first (make check)"


class Section:
    def __init__(self, raw):
        self.name = raw.name
        self.addr, self.offset, self.size = raw["sh_addr"], raw["sh_offset"], raw["sh_size"]
        self.allocated = bool(raw["sh_flags"] & SH_FLAGS.SHF_ALLOC)
        self.loaded = self.allocated and raw["sh_type"] != "SHT_NOBITS"  # has bytes in the image
        self.data = raw.data() if self.loaded else b""


class Symbol:
    def __init__(self, raw, section, file):
        self.name, self.value, self.size = raw.name, raw["st_value"], raw["st_size"]
        self.function = raw["st_info"]["type"] == "STT_FUNC"
        self.local = raw["st_info"]["bind"] == "STB_LOCAL"
        self.section = section
        self.file = file if self.local else None  # the source file a local symbol belongs to

    @property
    def address(self):
        """The address of the first byte (a Thumb function's value has bit 0 set)."""
        return self.value & ~1 if self.function else self.value


class Elf:
    """A 32-bit little-endian ARM executable."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        elf = ELFFile(io.BytesIO(self.data))
        if elf["e_machine"] != "EM_ARM" or elf.elfclass != 32 or not elf.little_endian:
            raise ValueError(f"{path}: not a 32-bit little-endian ARM ELF file")
        self.entry = elf["e_entry"]
        raw_sections = list(elf.iter_sections())
        self.sections = [Section(s) for s in raw_sections]
        self.symbols = []
        file = None
        for raw in elf.get_section_by_name(".symtab").iter_symbols():
            kind = raw["st_info"]["type"]
            if kind == "STT_FILE":
                file = raw.name
                continue
            if kind not in ("STT_FUNC", "STT_OBJECT", "STT_NOTYPE") or not raw.name:
                continue
            index = raw["st_shndx"]
            section = raw_sections[index].name if isinstance(index, int) and 0 < index < len(raw_sections) else None
            self.symbols.append(Symbol(raw, section, file))

    def section(self, name):
        return next((s for s in self.sections if s.name == name), None)

    def symbol(self, name):
        """The global symbol of that name, else the only local one; None when there is none."""
        found = [s for s in self.symbols if s.name == name]
        glob = [s for s in found if not s.local]
        return (glob or found or [None])[0]

    def functions(self):
        return [s for s in self.symbols if s.function and s.size > 0]

    def read(self, address, size):
        """The bytes the image holds at an address (of a section with contents)."""
        for s in self.sections:
            if s.loaded and s.addr <= address and address + size <= s.addr + s.size:
                return s.data[address - s.addr:address - s.addr + size]
        raise ValueError(f"no contents at 0x{address:08X}")

    def word(self, address):
        return int.from_bytes(self.read(address, 4), "little")


def image_path(build_dir, board):
    return os.path.join(build_dir, IMAGES[board] + ".elf")


def open_build(build_dir, board="kl25z"):
    """The image of a board's build directory; stops with the missing-build text when it is not there."""
    path = image_path(build_dir, board)
    if not os.path.isfile(path):
        sys.exit(f"{path} is missing: {MISSING_TEXT.format(board=board)}")
    return Elf(path)
