/* The product image as the chip's flash holds it: from the .bin (erased flash beyond it) or from the
 * ELF's loadable segments at their load addresses, checked as the board's image check checks it, and
 * the ELF's function symbols for reports. */
#ifndef CHIP_IMAGE_H_
#define CHIP_IMAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

struct Elf;

namespace chip {

constexpr uint32_t FLASH_SIZE = 128U * 1024U;

class Image {
public:
  /* Reads `path` (an ELF, or a .bin with its ELF beside it for the symbols if there is one). False
   * with `error` set when it cannot be read or the chip would refuse it. */
  bool Load(const std::string &path, std::string &error);
  /* Takes `bytes` as the flash from address 0, with no symbols; the same checks as Load(). */
  bool Set(std::vector<uint8_t> bytes, std::string &error);

  const std::vector<uint8_t> &Flash() const { return flash_; }
  /* "name" or "name+0x12" of the function holding `address`, "" without symbols or outside them. */
  std::string FunctionAt(uint32_t address) const;
  /* The address of symbol `name` (demangled or as linked), false when absent. */
  bool Find(const std::string &name, uint32_t &address) const;
  /* Whether `address` lies in the function `name` (false without it). */
  bool InFunction(uint32_t address, const std::string &name) const;
  bool HasSymbols() const { return !symbols_.empty(); }

private:
  struct Symbol {
    uint32_t address;
    uint32_t size;
    std::string name;
    std::string linked;
    bool function;
  };
  bool ReadElf(const std::string &path, bool segments, std::string &error);
  bool ReadSegments(Elf *elf, const std::string &path, std::string &error);
  void ReadSymbols(Elf *elf);
  bool Check(std::string &error) const;

  std::vector<uint8_t> flash_;
  std::vector<Symbol> symbols_; /* functions and data objects, by address */
};

} // namespace chip

#endif /* CHIP_IMAGE_H_ */
