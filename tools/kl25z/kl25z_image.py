"""Reading the kl25z board's build output: the ELF image (sections, symbols, bytes at an address)
and the files beside it. Shared by the size report, the image check and the stack report."""

import os
import struct
import sys

IMAGE_NAME = "corvane-kl25z"
MISSING_TEXT = "build the kl25z board first (make check)"

SHT_SYMTAB = 2
SHT_NOBITS = 8
SHF_ALLOC = 0x2
STT_OBJECT = 1
STT_FUNC = 2
STT_FILE = 4


class Section:
    def __init__(self, name, kind, flags, addr, offset, size):
        self.name, self.kind, self.flags = name, kind, flags
        self.addr, self.offset, self.size = addr, offset, size

    @property
    def allocated(self):
        return bool(self.flags & SHF_ALLOC)


class Symbol:
    def __init__(self, name, value, size, kind, local, section, file):
        self.name, self.value, self.size, self.kind = name, value, size, kind
        self.local, self.section, self.file = local, section, file

    @property
    def address(self):
        """The address of the first byte (a Thumb function's value has bit 0 set)."""
        return self.value & ~1 if self.kind == STT_FUNC else self.value


class Elf:
    """A 32-bit little-endian ARM ELF file."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x7fELF" or self.data[4] != 1 or self.data[5] != 1:
            raise ValueError(f"{path}: not a 32-bit little-endian ELF file")
        (self.entry, shoff, shentsize, shnum, shstrndx) = (
            struct.unpack_from("<I", self.data, 0x18)[0],
            struct.unpack_from("<I", self.data, 0x20)[0],
            *struct.unpack_from("<HHH", self.data, 0x2E),
        )
        raw = [struct.unpack_from("<IIIIIIIIII", self.data, shoff + i * shentsize) for i in range(shnum)]
        names = raw[shstrndx][4]
        self.sections = [
            Section(self._string(names, r[0]), r[1], r[2], r[3], r[4], r[5]) for r in raw
        ]
        self.symbols = []
        for r in raw:
            if r[1] == SHT_SYMTAB:
                self._read_symbols(r[4], r[5], raw[r[6]][4])

    def _string(self, table_offset, index):
        end = self.data.index(b"\0", table_offset + index)
        return self.data[table_offset + index:end].decode()

    def _read_symbols(self, offset, size, strings):
        file = None
        for i in range(size // 16):
            name, value, sym_size, info, _other, shndx = struct.unpack_from("<IIIBBH", self.data, offset + i * 16)
            kind, local = info & 0xF, (info >> 4) == 0
            text = self._string(strings, name)
            if kind == STT_FILE:
                file = text
                continue
            section = self.sections[shndx].name if 0 < shndx < len(self.sections) else None
            self.symbols.append(Symbol(text, value, sym_size, kind, local, section, file if local else None))

    def section(self, name):
        return next((s for s in self.sections if s.name == name), None)

    def symbol(self, name):
        """The global symbol of that name, else the only local one; None when there is none."""
        found = [s for s in self.symbols if s.name == name]
        glob = [s for s in found if not s.local]
        return (glob or found or [None])[0]

    def functions(self):
        return [s for s in self.symbols if s.kind == STT_FUNC and s.size > 0]

    def read(self, address, size):
        """The bytes the image holds at an address (of an allocated section with contents)."""
        for s in self.sections:
            if s.allocated and s.kind != SHT_NOBITS and s.addr <= address and address + size <= s.addr + s.size:
                start = s.offset + address - s.addr
                return self.data[start:start + size]
        raise ValueError(f"no contents at 0x{address:08X}")

    def word(self, address):
        return struct.unpack("<I", self.read(address, 4))[0]


def open_build(build_dir):
    """The image of a kl25z build directory; stops with the missing-build text when it is not there."""
    path = os.path.join(build_dir, IMAGE_NAME + ".elf")
    if not os.path.isfile(path):
        sys.exit(f"{path} is missing: {MISSING_TEXT}")
    return Elf(path)
