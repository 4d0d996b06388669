"""The image under test: its loadable bytes, its functions (demangled) and objects, and the handler
entry of each exception vector, read from the ELF with pyelftools (Debian's python3-pyelftools)."""
import bisect
import subprocess


class Image:
    def __init__(self, path):
        from elftools.elf.elffile import ELFFile  # Debian's python3-pyelftools
        self.path = path
        with open(path, "rb") as f:
            elf = ELFFile(f)
            self.segments = []
            for seg in elf.iter_segments():
                if seg["p_type"] == "PT_LOAD" and seg["p_filesz"] > 0:
                    self.segments.append((seg["p_vaddr"], seg.data()))
            symtab = elf.get_section_by_name(".symtab")
            if symtab is None:
                raise SystemExit(f"{path}: no symbol table")
            funcs = {}
            self.objects = {}
            for sym in symtab.iter_symbols():
                kind = sym["st_info"]["type"]
                if kind == "STT_FUNC" and sym.name:
                    funcs.setdefault(sym["st_value"] & ~1, sym.name)
                elif kind == "STT_OBJECT" and sym.name:
                    self.objects[sym.name] = (sym["st_value"], sym["st_size"])
        names = demangle(list(funcs.values()))
        self.func_addrs = sorted(funcs)
        self.func_names = [names[funcs[a]] for a in self.func_addrs]
        self.func_starts = set(self.func_addrs)
        self.addr_of = {name: addr for addr, name in zip(self.func_addrs, self.func_names)}
        self.vectors = self._vectors()

    def read(self, addr, size):
        for base, data in self.segments:
            if base <= addr and addr + size <= base + len(data):
                return data[addr - base:addr + size - base]
        return None

    def function(self, pc):
        i = bisect.bisect_right(self.func_addrs, pc) - 1
        return self.func_names[i] if i >= 0 else f"0x{pc:x}"

    def function_start(self, pc):
        i = bisect.bisect_right(self.func_addrs, pc) - 1
        return self.func_addrs[i] if i >= 0 else None

    def object_address(self, name):
        """The address of a data object; a link-time optimised image may have renamed a file-local
        one (name.lto_priv.0)."""
        for candidate, (addr, _) in self.objects.items():
            if candidate == name or candidate.split(".")[0] == name:
                return addr
        return None

    def symbol(self, names):
        """The address of the first of the comma-separated functions that the image has."""
        for name in names.split(","):
            addr = self._symbol(name)
            if addr is not None:
                return addr
        raise SystemExit(f"{self.path}: none of the functions {names}")

    def _symbol(self, name):
        for candidate in (name, name.split("(")[0]):
            if candidate in self.addr_of:
                return self.addr_of[candidate]
        for addr, full in zip(self.func_addrs, self.func_names):
            base = full.split("(")[0].split("::")[-1]
            if base == name or base.split(".")[0] == name:  # name.lto_priv.0, name.part.0
                return addr
        return None

    def _vectors(self):
        """Exception number of each handler entry address (the vector table at address 0)."""
        words = self.read(0, 4 * 48)
        if words is None:
            raise SystemExit(f"{self.path}: no vector table at address 0")
        entries = {}
        for n in range(2, 48):  # not the stack top (0) nor reset (1): reset is not a return path
            target = int.from_bytes(words[4 * n:4 * n + 4], "little")
            if target & 1:
                entries.setdefault(target & ~1, n)
        return entries


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True)
        return dict(zip(names, out.stdout.split("\n")))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}

