/* The chip's faults on copies of the product image (its .bin with the ELF beside it, from the command
 * line), each patched where the ELF's symbols and the chip's own report point: a watchdog left on
 * resets the chip, a locking FSEC is refused, a wrong baud divisor garbles the line. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "chip/peripherals.h"
#include "core.h"

namespace {

using chip::Picoseconds;
constexpr Picoseconds MS = chip::PS_PER_SECOND / 1000U;
constexpr uint16_t NOP = 0x46C0U; /* mov r8, r8 */
const char *g_image = nullptr;

uint16_t Halfword(const std::vector<uint8_t> &flash, uint32_t at)
{
  return flash[at] | (flash[at + 1U] << 8U);
}
void Plant(std::vector<uint8_t> &flash, uint32_t at, uint16_t h)
{
  flash[at] = static_cast<uint8_t>(h);
  flash[at + 1U] = static_cast<uint8_t>(h >> 8U);
}

/* Refuses the write of one register, so that the chip's report names the instruction that makes it. */
class Refusing final : public chip::Models {
public:
  explicit Refusing(chip::Peripherals &p) : p_(p) {}
  uint32_t refused = 0U; /* the register's address; 0: none */
  chip::Peripheral *Find(uint32_t address) override
  {
    if (address == refused) {
      return &wall_;
    }
    return p_.Find(address);
  }
  bool GateOn(uint32_t base) const override { return base == refused || p_.GateOn(base); }
  const chip::Clocks &ClockTree() const override { return p_.ClockTree(); }
  Picoseconds NextDeadline() const override { return p_.NextDeadline(); }
  void Advance() override { p_.Advance(); }
  void Reset() override { p_.Reset(); }

private:
  struct Wall final : chip::Peripheral {
    uint32_t base = 0U;
    const char *Name() const override { return "the refused register"; }
    uint32_t Base() const override { return base; }
    uint32_t Size() const override { return 1U; }
    void Reset() override {}
    bool Read(uint32_t, unsigned, uint32_t &) override { return false; }
    bool Write(uint32_t, unsigned, uint32_t) override { return false; }
  } wall_;
  chip::Peripherals &p_;

public:
  void Refuse(uint32_t address)
  {
    refused = address;
    wall_.base = address;
  }
};

struct Line final : chip::Listener {
  void Sent(const chip::LineByte &byte) override { text += static_cast<char>(byte.data); }
  std::string text;
};

class ProductImage : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_NE(g_image, nullptr) << "usage: chip_product_test IMAGE.bin";
    ASSERT_TRUE(image.Load(g_image, error)) << error;
    ASSERT_TRUE(image.HasSymbols()) << "no ELF beside " << g_image;
    flash = image.Flash();
  }
  /* A run of the flash `bytes` on a fresh chip for `span`; false if it halted. */
  bool RunCopy(const std::vector<uint8_t> &bytes, Picoseconds span, chip::Models *models = nullptr)
  {
    std::string error;
    EXPECT_TRUE(copy.Set(bytes, error)) << error;
    core.Attach(models != nullptr ? models : &all);
    peripherals.SetListener(&line);
    core.Load(copy);
    core.PowerOn();
    chip::Outcome outcome = chip::Outcome::WAITING;
    while (outcome != chip::Outcome::HALTED && core.Now() < span) {
      outcome = core.Run(span);
    }
    return outcome != chip::Outcome::HALTED;
  }
  uint32_t Symbol(const char *name) const
  {
    uint32_t address = 0U;
    EXPECT_TRUE(image.Find(name, address)) << name;
    return address;
  }

  chip::Image image, copy;
  std::vector<uint8_t> flash;
  chip::Core core;
  chip::Peripherals peripherals{core};
  chip::ModelsOf<chip::Peripherals> all{peripherals};
  Line line;
};

/* The start-up's first store (in __init_hardware) is its COPC write that turns the watchdog off:
 * without it the COP's reset timeout (2^10 cycles of the 1 kHz LPO) resets the chip, again and
 * again, and the help screen starts over each time. */
TEST_F(ProductImage, WatchdogLeftOnResetsTheChip)
{
  const uint32_t start = Symbol("__init_hardware");
  uint32_t store = 0U;
  for (uint32_t at = start; at < start + 0x40U && store == 0U; at += 2U) {
    const uint16_t h = Halfword(flash, at);
    if ((h & 0xFE00U) == 0x5000U || (h & 0xF800U) == 0x6000U) { /* STR (register), STR (immediate) */
      store = at;
    }
  }
  ASSERT_NE(store, 0U);
  ASSERT_TRUE(RunCopy(flash, 1500U * MS)) << core.Report();
  EXPECT_EQ(core.Resets(), 0U) << "the image as built keeps running";
  std::vector<uint8_t> patched = flash;
  Plant(patched, store, NOP);
  ASSERT_TRUE(RunCopy(patched, 2500U * MS)) << core.Report();
  EXPECT_EQ(core.Resets(), 2U) << "a reset at 1.024 s and at 2.048 s";
  EXPECT_EQ(core.LastReset(), "COP watchdog timeout");
  EXPECT_NE(line.text.find("Corvane Board Shell"), line.text.rfind("Corvane Board Shell")) << "started over";
}

TEST_F(ProductImage, LockingFsecRefused)
{
  std::vector<uint8_t> patched = flash;
  patched[0x40C] = 0x64U; /* SEC secured, MEEN mass erase disabled: the chip could never be erased */
  std::string error;
  EXPECT_FALSE(copy.Set(patched, error));
  EXPECT_EQ(error, "flash configuration field FF FF FF FF FF FF FF FF FF FF FF FF 64 FF FF FF, expected "
                   "FF FF FF FF FF FF FF FF FF FF FF FF FE FF FF FF");
}

/* The store of UART0's BDL (SBR's low byte, 0x39 of 313) is found by refusing it: the chip's report
 * names it. Planted to store its base register's low byte instead (0x00: SBR 256, 22 % fast), the
 * line the outside end reads at 38338.66 baud is garbage. */
TEST_F(ProductImage, WrongBaudDivisorGarblesTheLine)
{
  constexpr uint32_t UART0_BDL = 0x4006A001U;
  Refusing refusing(peripherals);
  refusing.Refuse(UART0_BDL);
  ASSERT_FALSE(RunCopy(flash, 100U * MS, &refusing));
  const std::string report = core.Report();
  const size_t pc = report.find("at PC 0x");
  ASSERT_NE(pc, std::string::npos) << report;
  const auto site = static_cast<uint32_t>(strtoul(report.c_str() + pc + 8U, nullptr, 16));
  const uint16_t h = Halfword(flash, site);
  ASSERT_EQ(h & 0xFFC0U, 0x7040U) << "STRB Rt, [Rn, #1] at the site: " << report;
  ASSERT_TRUE(RunCopy(flash, 500U * MS)) << core.Report();
  EXPECT_NE(line.text.find("Corvane Board Shell"), std::string::npos) << "the image as built";
  std::vector<uint8_t> patched = flash;
  const unsigned rn = (h >> 3U) & 7U;
  Plant(patched, site, static_cast<uint16_t>((h & ~7U) | rn));
  line.text.clear();
  ASSERT_TRUE(RunCopy(patched, 500U * MS)) << core.Report();
  EXPECT_FALSE(line.text.empty()) << "bytes still leave";
  EXPECT_EQ(line.text.find("Corvane"), std::string::npos) << line.text;
}

} // namespace

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  g_image = argc > 1 ? argv[1] : nullptr;
  return RUN_ALL_TESTS();
}
