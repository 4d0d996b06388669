/*
 * Turns an image file into the bytes of the simulated flash and a table of symbols sorted by
 * address. Load() tells an ELF from a raw binary by its magic number, fills flash_ from the
 * segments or through Set(), and accepts it only if Check() finds the expected configuration
 * field. ReadElf() serves both paths: with segments for an ELF that is run, without them for one
 * that only supplies names. FunctionAt() relies on the sort order it leaves behind.
 */
#include "image.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace chip {
namespace {

/* The flash configuration field at 0x400, as tools/armv6m/image_check.py requires it: backdoor key
 * and FPROT0-3 erased, FSEC 0xFE (unsecured, mass erase allowed), FOPT, FEPROT and FDPROT erased. Any
 * other FSEC can lock the chip for good, so the chip refuses the image with the check's words. */
constexpr uint32_t FLASH_CONFIG = 0x400U;
constexpr uint8_t FLASH_CONFIG_WANTED[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};

std::string Hex(const uint8_t *bytes, size_t n)
{
  std::string text;
  for (size_t i = 0U; i < n; ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%s%02X", i == 0U ? "" : " ", bytes[i]);
    text += two;
  }
  return text;
}

std::string Demangled(const char *name)
{
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence the deleter free; a name it cannot demangle is
  // returned as it was linked.
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

struct ElfFile {
  int fd = -1;
  Elf *elf = nullptr;
  // elf_end() comes before close() because libelf may still use the descriptor while the handle is
  // open. Both tests allow for a file that did not open, so ReadElf() can return at any point.
  ~ElfFile()
  {
    if (elf != nullptr) {
      elf_end(elf);
    }
    if (fd >= 0) {
      close(fd);
    }
  }
};

bool IsElf(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

} // namespace

bool Image::Check(std::string &error) const
{
  // The field ends at 0x400 + 16 = 0x410, so an image needs at least 1040 bytes; this test keeps
  // the comparison below inside flash_.
  if (flash_.size() < FLASH_CONFIG + sizeof FLASH_CONFIG_WANTED) {
    error = "the image ends before the flash configuration field at 0x400";
    return false;
  }
  const uint8_t *field = flash_.data() + FLASH_CONFIG;
  if (!std::equal(field, field + sizeof FLASH_CONFIG_WANTED, FLASH_CONFIG_WANTED)) {
    error = "flash configuration field " + Hex(field, sizeof FLASH_CONFIG_WANTED) + ", expected " +
            Hex(FLASH_CONFIG_WANTED, sizeof FLASH_CONFIG_WANTED);
    return false;
  }
  return true;
}

bool Image::Set(std::vector<uint8_t> bytes, std::string &error)
{
  // An oversized image is turned away before flash_ is touched; one that fails Check() has already
  // replaced the old contents.
  if (bytes.size() > FLASH_SIZE) {
    error =
        "the image has " + std::to_string(bytes.size()) + " bytes, the flash " + std::to_string(FLASH_SIZE);
    return false;
  }
  flash_ = std::move(bytes);
  return Check(error);
}

bool Image::Load(const std::string &path, std::string &error)
{
  symbols_.clear();
  if (IsElf(path)) {
    // ReadSegments() only grows flash_, so bytes of an earlier image would survive without this.
    flash_.clear();
    return ReadElf(path, true, error) && Check(error);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!Set(std::move(bytes), error)) {
    return false;
  }
  const size_t dot = path.rfind('.');
  // out/app.bin looks for out/app.elf; a path without a dot gets .elf appended.
  const std::string elf = (dot == std::string::npos ? path : path.substr(0, dot)) + ".elf";
  if (IsElf(elf)) {
    std::string ignored;
    ReadElf(elf, false, ignored); /* symbols only: the .bin is what runs */
  }
  return true;
}

bool Image::ReadSegments(Elf *elf, const std::string &path, std::string &error)
{
  size_t count = 0U;
  elf_getphdrnum(elf, &count);
  for (size_t i = 0U; i < count; ++i) {
    GElf_Phdr segment;
    // Segments with no bytes in the file, such as zeroed data, and those loaded beyond the flash
    // add nothing to the image. The physical address counts here because initialised data can be
    // stored in flash but linked to run in SRAM.
    if (gelf_getphdr(elf, static_cast<int>(i), &segment) == nullptr || segment.p_type != PT_LOAD ||
        segment.p_filesz == 0U || segment.p_paddr >= FLASH_SIZE) {
      continue;
    }
    if (segment.p_paddr + segment.p_filesz > FLASH_SIZE) {
      error = path + ": a segment at 0x" + std::to_string(segment.p_paddr) + " runs past the flash";
      return false;
    }
    Elf_Data *data =
        elf_getdata_rawchunk(elf, static_cast<int64_t>(segment.p_offset), segment.p_filesz, ELF_T_BYTE);
    if (data == nullptr) {
      error = path + ": " + elf_errmsg(-1);
      return false;
    }
    const size_t end = segment.p_paddr + segment.p_filesz;
    if (flash_.size() < end) {
      flash_.resize(end, 0xFFU); /* erased flash between the segments */
    }
    const auto *bytes = static_cast<const uint8_t *>(data->d_buf);
    std::copy(bytes, bytes + segment.p_filesz, flash_.begin() + static_cast<long>(segment.p_paddr));
  }
  return true;
}

void Image::ReadSymbols(Elf *elf)
{
  for (Elf_Scn *section = elf_nextscn(elf, nullptr); section != nullptr;
       section = elf_nextscn(elf, section)) {
    GElf_Shdr sh;
    if (gelf_getshdr(section, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) {
      continue;
    }
    Elf_Data *data = elf_getdata(section, nullptr);
    const size_t n = sh.sh_entsize == 0U ? 0U : sh.sh_size / sh.sh_entsize;
    for (size_t i = 0U; data != nullptr && i < n; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr ||
          (GELF_ST_TYPE(sym.st_info) != STT_FUNC && GELF_ST_TYPE(sym.st_info) != STT_OBJECT)) {
        continue;
      }
      const char *name = elf_strptr(elf, sh.sh_link, sym.st_name);
      if (name != nullptr) {
        // The low bit of a Thumb function's symbol value marks the instruction set and is not part
        // of the address: 0x411 is stored as 0x410.
        symbols_.push_back({static_cast<uint32_t>(sym.st_value & ~1U), static_cast<uint32_t>(sym.st_size),
                            Demangled(name), name, GELF_ST_TYPE(sym.st_info) == STT_FUNC});
      }
    }
  }
}

bool Image::ReadElf(const std::string &path, bool segments, std::string &error)
{
  // libelf requires elf_version() before elf_begin().
  elf_version(EV_CURRENT);
  ElfFile file;
  file.fd = open(path.c_str(), O_RDONLY);
  file.elf = file.fd < 0 ? nullptr : elf_begin(file.fd, ELF_C_READ, nullptr);
  GElf_Ehdr header;
  if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF || gelf_getehdr(file.elf, &header) == nullptr ||
      header.e_machine != EM_ARM) {
    error = path + ": not an ARM ELF file (" + elf_errmsg(-1) + ")";
    return false;
  }
  if (segments && !ReadSegments(file.elf, path, error)) {
    return false;
  }
  ReadSymbols(file.elf);
  std::sort(symbols_.begin(), symbols_.end(),
            [](const Symbol &a, const Symbol &b) { return a.address < b.address; });
  return true;
}

std::string Image::FunctionAt(uint32_t address) const
{
  // Finds the first symbol past the address; the loop then walks back from it to the nearest
  // function that can hold the address.
  auto after = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                                [](uint32_t a, const Symbol &s) { return a < s.address; });
  while (after != symbols_.begin()) {
    --after;
    if (!after->function) {
      continue;
    }
    // A function of size 0 matches its own address only, and the search goes on below it. One with
    // a size that ends before the address stops the search, so the address belongs to no function.
    if (address - after->address < std::max(after->size, 1U)) {
      if (address == after->address) {
        return after->name;
      }
      char offset[16];
      std::snprintf(offset, sizeof offset, "+0x%X", address - after->address);
      return after->name + offset;
    }
    if (after->size != 0U) {
      break;
    }
  }
  return "";
}

bool Image::InFunction(uint32_t address, const std::string &name) const
{
  return std::any_of(symbols_.begin(), symbols_.end(), [&](const Symbol &s) {
    // For an address below the symbol the unsigned difference wraps to a huge number and fails the
    // size test, so one comparison checks both ends. A function of size 0 matches nothing here,
    // unlike in FunctionAt().
    return s.function && address - s.address < s.size && (s.name == name || s.linked == name);
  });
}

bool Image::Find(const std::string &name, uint32_t &address) const
{
  for (const Symbol &s : symbols_) {
    if (s.name == name || s.linked == name) {
      address = s.address;
      return true;
    }
  }
  return false;
}

} // namespace chip
