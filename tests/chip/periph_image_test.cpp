/* The product image on the simulated chip with every peripheral model: what it prints, the LED it
 * drives, the registers it touches (each with its rule tested in periph_*_test.cpp), and what a
 * fault planted at a register does: the watchdog left on, a wrong baud divisor. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <tuple>

#include "chip/peripherals.h"
#include "core.h"

namespace {

using chip::Picoseconds;
constexpr Picoseconds MS = chip::PS_PER_SECOND / 1000U;

const char *g_image = nullptr; /* the kl25z ELF, from the command line */

/* A register touched: the model's name, the offset, read or write. */
using Access = std::tuple<std::string, uint32_t, char>;

/* A fault planted at a register: the value the image writes there replaced (or the write dropped). */
struct Plant {
  const char *model = nullptr;
  uint32_t offset = 0U;
  bool drop = false;
  uint32_t value = 0U;
};

/* Passes each access on to its model and notes it. */
class Noted final : public chip::Peripheral {
public:
  chip::Peripheral *model = nullptr;
  std::set<Access> *accesses = nullptr;
  const Plant *plant = nullptr;
  const char *Name() const override { return model->Name(); }
  uint32_t Base() const override { return model->Base(); }
  uint32_t Size() const override { return model->Size(); }
  void Reset() override { model->Reset(); }
  bool Read(uint32_t offset, unsigned size, uint32_t &value) override
  {
    accesses->emplace(model->Name(), offset, 'R');
    return model->Read(offset, size, value);
  }
  bool Write(uint32_t offset, unsigned size, uint32_t value) override
  {
    accesses->emplace(model->Name(), offset, 'W');
    if (plant->model != nullptr && strcmp(plant->model, model->Name()) == 0 && plant->offset == offset) {
      if (plant->drop) {
        return true;
      }
      value = plant->value;
    }
    return model->Write(offset, size, value);
  }
  chip::Picoseconds NextDeadline() const override { return model->NextDeadline(); }
  void Advance() override { model->Advance(); }
};

class NotedModels final : public chip::Models {
public:
  explicit NotedModels(chip::Peripherals &p) : p_(p)
  {
    for (size_t i = 0U; i < chip::Peripherals::COUNT; ++i) {
      noted_[i].model = p.Models()[i];
      noted_[i].accesses = &accesses;
      noted_[i].plant = &plant;
    }
  }
  chip::Peripheral *Find(uint32_t address) override
  {
    chip::Peripheral *model = p_.Find(address);
    for (Noted &n : noted_) {
      if (n.model == model) {
        return &n;
      }
    }
    return nullptr;
  }
  bool GateOn(uint32_t base) const override { return p_.GateOn(base); }
  const chip::Clocks &ClockTree() const override { return p_.ClockTree(); }
  chip::Picoseconds NextDeadline() const override { return p_.NextDeadline(); }
  void Advance() override { p_.Advance(); }
  void Reset() override { p_.Reset(); }
  std::set<Access> accesses;
  Plant plant;

private:
  chip::Peripherals &p_;
  Noted noted_[chip::Peripherals::COUNT];
};

struct Line final : chip::Listener {
  void Sent(const chip::LineByte &byte) override
  {
    text += static_cast<char>(byte.data);
    times.push_back(byte.at);
    errors |= byte.errors;
  }
  std::string text;
  std::vector<Picoseconds> times;
  unsigned errors = 0U;
};

class ImageTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_NE(g_image, nullptr) << "usage: chip_image_test IMAGE.elf";
    ASSERT_TRUE(image.Load(g_image, error)) << error;
    peripherals.SetListener(&line);
    core.Attach(&models);
    core.Load(image);
    core.PowerOn();
  }
  void RunFor(Picoseconds span)
  {
    until += span;
    chip::Outcome outcome = chip::Outcome::WAITING; /* Run ends at each sleep of the CPU too */
    while (outcome == chip::Outcome::WAITING) {
      outcome = core.Run(until);
    }
    ASSERT_EQ(outcome, chip::Outcome::REACHED) << core.Report();
  }
  void Type(const char *text) { peripherals.Inject(reinterpret_cast<const uint8_t *>(text), strlen(text)); }
  /* The share of a 2 ms PWM period the LED's pin is low, sampled 480 times. */
  double LowShare(unsigned led) const
  {
    unsigned low = 0U;
    for (unsigned i = 0U; i < 480U; ++i) {
      low += peripherals.PinLow(led, until + i * (2U * MS / 480U)) ? 1U : 0U;
    }
    return low / 480.0;
  }

  chip::Image image;
  chip::Core core;
  chip::Peripherals peripherals{core};
  NotedModels models{peripherals};
  Line line;
  Picoseconds until = 0U;
};

TEST_F(ImageTest, PrintsItsHelpScreenAtTheDivisorsBaudAndLightsTheLed)
{
  RunFor(500U * MS);
  EXPECT_EQ(line.text.rfind("--------------------------------------------------------------\r\n"
                            "Corvane Board Shell\r\n",
                            0U),
            0U)
      << line.text;
  EXPECT_EQ(line.text.substr(line.text.size() - 5U), "CMD> ");
  EXPECT_EQ(line.errors, 0U);
  /* back to back: 10 bits of 4 x 313 cycles of 48 MHz each */
  ASSERT_GT(line.times.size(), 100U);
  EXPECT_NEAR(static_cast<double>(line.times[100] - line.times[99]), 1e12 * 12520.0 / 48e6, 2.0);
  EXPECT_EQ(peripherals.ClockTree().core, 48000000U);

  for (unsigned led = 0U; led < chip::LED_COUNT; ++led) {
    EXPECT_EQ(LowShare(led), 0.0) << "LED " << led << " off at start";
  }
  line.text.clear();
  Type("LEDR duty 50%\r");
  RunFor(100U * MS);
  EXPECT_NEAR(LowShare(chip::LED_RED), 0.5, 1.0 / 480.0);
  EXPECT_EQ(LowShare(chip::LED_GREEN), 0.0);
  Type("status\r");
  RunFor(300U * MS);
  EXPECT_NE(line.text.find("pwm        : 0x7FFF"), std::string::npos) << line.text;
  EXPECT_EQ(core.Resets(), 0U) << "the watchdog is off: past its 1.024 s";
}

/* Every register the image touches at start and through these commands, each with its model's
 * rule tested in periph_*_test.cpp: a new one needs its rule and test first. */
const Access TOUCHED[] = {
    {"COP", 0x000U, 'W'},                                                  /* COPC: watchdog off */
    {"MCG", 0x000U, 'R'},                                                  /* C1 */
    {"MCG", 0x000U, 'W'},   {"MCG", 0x001U, 'W'},                          /* C2 */
    {"MCG", 0x004U, 'W'},                                                  /* C5 */
    {"MCG", 0x005U, 'W'},                                                  /* C6 */
    {"MCG", 0x006U, 'R'},                                                  /* S */
    {"OSC0", 0x000U, 'W'},                                                 /* CR */
    {"PMC", 0x000U, 'R'},   {"PMC", 0x000U, 'W'},                          /* LVDSC1 */
    {"PMC", 0x001U, 'R'},   {"PMC", 0x001U, 'W'},                          /* LVDSC2 */
    {"PMC", 0x002U, 'R'},   {"PMC", 0x002U, 'W'},                          /* REGSC */
    {"PORTA", 0x004U, 'R'}, {"PORTA", 0x004U, 'W'},                        /* PCR1: UART0_RX */
    {"PORTA", 0x008U, 'R'}, {"PORTA", 0x008U, 'W'},                        /* PCR2: UART0_TX */
    {"PORTA", 0x010U, 'R'}, {"PORTA", 0x010U, 'W'},                        /* PCR4: NMI_b */
    {"PORTA", 0x050U, 'R'}, {"PORTA", 0x050U, 'W'},                        /* PCR20: RESET_b */
    {"PORTB", 0x048U, 'R'}, {"PORTB", 0x048U, 'W'},                        /* PCR18: TPM2_CH0, red */
    {"PORTB", 0x04CU, 'R'}, {"PORTB", 0x04CU, 'W'},                        /* PCR19: TPM2_CH1, green */
    {"PORTC", 0x00CU, 'R'}, {"PORTC", 0x00CU, 'W'},                        /* PCR3: CLKOUT */
    {"PORTD", 0x004U, 'R'}, {"PORTD", 0x004U, 'W'},                        /* PCR1: TPM0_CH1, blue */
    {"RCM", 0x004U, 'R'},   {"RCM", 0x004U, 'W'},                          /* RPFC */
    {"RCM", 0x005U, 'R'},   {"RCM", 0x005U, 'W'},                          /* RPFW */
    {"SIM", 0x1004U, 'R'},  {"SIM", 0x1004U, 'W'},                         /* SOPT2 */
    {"SIM", 0x1034U, 'R'},  {"SIM", 0x1034U, 'W'},                         /* SCGC4 */
    {"SIM", 0x1038U, 'R'},  {"SIM", 0x1038U, 'W'},                         /* SCGC5 */
    {"SIM", 0x103CU, 'R'},  {"SIM", 0x103CU, 'W'},                         /* SCGC6 */
    {"SIM", 0x1044U, 'W'},                                                 /* CLKDIV1 */
    {"SMC", 0x000U, 'W'},                                                  /* PMPROT */
    {"TPM0", 0x000U, 'W'},  {"TPM0", 0x004U, 'W'},  {"TPM0", 0x008U, 'W'}, /* SC, CNT, MOD */
    {"TPM0", 0x014U, 'W'},  {"TPM0", 0x018U, 'W'},                         /* C1SC, C1V */
    {"TPM2", 0x000U, 'W'},  {"TPM2", 0x004U, 'W'},  {"TPM2", 0x008U, 'W'}, /* SC, CNT, MOD */
    {"TPM2", 0x00CU, 'W'},  {"TPM2", 0x010U, 'W'},                         /* C0SC, C0V */
    {"TPM2", 0x014U, 'W'},  {"TPM2", 0x018U, 'W'},                         /* C1SC, C1V */
    {"UART0", 0x000U, 'W'}, {"UART0", 0x001U, 'W'},                        /* BDH, BDL */
    {"UART0", 0x002U, 'W'},                                                /* C1 */
    {"UART0", 0x003U, 'R'}, {"UART0", 0x003U, 'W'},                        /* C2 */
    {"UART0", 0x004U, 'R'}, {"UART0", 0x004U, 'W'},                        /* S1 */
    {"UART0", 0x005U, 'W'},                                                /* S2 */
    {"UART0", 0x006U, 'W'},                                                /* C3 */
    {"UART0", 0x007U, 'R'}, {"UART0", 0x007U, 'W'},                        /* D */
    {"UART0", 0x00AU, 'W'},                                                /* C4 */
    {"UART0", 0x00BU, 'W'},                                                /* C5 */
};

TEST_F(ImageTest, TouchesTheseRegistersOnly)
{
  RunFor(500U * MS);
  Type("help\rLEDR duty 50%\rLEDG on\rLEDB neg\rstatus\rdate\rtime\r");
  RunFor(1000U * MS);
  const std::set<Access> expected(std::begin(TOUCHED), std::end(TOUCHED));
  for (const Access &a : models.accesses) {
    EXPECT_EQ(expected.count(a), 1U) << std::get<0>(a) << " +0x" << std::hex << std::get<1>(a) << " "
                                     << std::get<2>(a) << ": touched, not in the list";
  }
  for (const Access &a : expected) {
    EXPECT_EQ(models.accesses.count(a), 1U) << std::get<0>(a) << " +0x" << std::hex << std::get<1>(a) << " "
                                            << std::get<2>(a) << ": in the list, not touched";
  }
}

TEST_F(ImageTest, WithTheWatchdogLeftOnItIsResetAfterTheTimeout)
{
  models.plant = Plant{"COP", 0U, true}; /* the image's write of COPC never happens */
  core.PowerOn();                        /* again, with the fault planted */
  RunFor(1000U * MS);
  EXPECT_EQ(core.Resets(), 0U);
  const size_t once = line.text.size();
  EXPECT_NE(line.text.find("Corvane Board Shell"), std::string::npos);
  RunFor(100U * MS);
  ASSERT_EQ(core.Resets(), 1U) << "2^10 cycles of the 1 kHz LPO after the reset";
  uint32_t srs0 = 0U;
  chip::Peripheral *rcm = peripherals.Find(0x4007F000U);
  ASSERT_NE(rcm, nullptr);
  ASSERT_TRUE(rcm->Read(0U, 1U, srs0));
  EXPECT_EQ(srs0, 0x20U) << "RCM SRS0: the watchdog";
  RunFor(400U * MS);
  EXPECT_NE(line.text.find("Corvane Board Shell", once), std::string::npos) << "it starts again";
}

TEST_F(ImageTest, AWrongDivisorGarblesTheLine)
{
  models.plant = Plant{"UART0", 1U, false, 0x9CU}; /* BDL: SBR 0x19C instead of 0x139 (313) */
  core.PowerOn();                                  /* again, with the fault planted */
  RunFor(300U * MS);
  EXPECT_FALSE(line.text.empty()) << "the image still sends";
  EXPECT_EQ(line.text.find("Corvane"), std::string::npos) << line.text;
  EXPECT_NE(line.errors & chip::LINE_FE, 0U) << "frames that end without a stop bit at 38338.66 baud";
}

} // namespace

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  g_image = argc > 1 ? argv[1] : nullptr;
  return RUN_ALL_TESTS();
}
