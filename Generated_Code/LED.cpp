/* The LED component: duty state, PWM channel and command group of one colour, for any instance. */
#include "LED.h"

#include "UTIL1.h"

namespace {

bool Is(const unsigned char *text, const char *word)
{
  return text != nullptr && UTIL1_strcmp(text, word) == 0;
}

void PrintHelp(const LED_Instance &led, FSSH1_StdIO_OutErr_FctType out)
{
  FSSH1_SendGroupHelpStr(led.name, out);
  FSSH1_SendHelpStr("  help|status", "Print help or status information\r\n", out);
  FSSH1_SendHelpStr("  on|off|neg", "Turns it on, off or toggle it\r\n", out);
  FSSH1_SendHelpStr("  duty <value>", "Set duty value (unsigned, hex or % value)\r\n", out);
}

void PrintStatus(const LED_Instance &led, FSSH1_StdIO_OutErr_FctType out)
{
  FSSH1_SendStatusStr(led.name, "\r\n", out);
  FSSH1_SendStatusStr("  on", *led.currPWM != 0U ? "yes\r\n" : "no\r\n", out);
  uint8_t buf[sizeof("0xFFFF\r\n")] = {'0', 'x', '\0'};
  UTIL1_strcatNum16Hex(buf, sizeof buf, *led.currPWM);
  UTIL1_strcat(buf, sizeof buf, "\r\n");
  FSSH1_SendStatusStr(reinterpret_cast<const unsigned char *>("  pwm"), buf, out);
}

/* Reads a duty value: a decimal ratio, "0x" and hex digits, or a decimal or hex percentage directly
 * followed by "%"; whatever follows is ignored. ERR_OK with *ratio, or ERR_FAILED. */
byte ScanDuty(const unsigned char *p, word *ratio)
{
  /* Blanks go before the scanner is chosen, so that " 0x10" is hex like "0x10". */
  while (*p == ' ') {
    p++;
  }
  const bool hex = p[0] == '0' && p[1] == 'x';
  const unsigned char *const digits = hex ? p + 2 : p;
  uint16_t value = 0U;
  const byte res = hex ? UTIL1_ScanHex16uNumber(&p, &value) : UTIL1_ScanDecimal16uNumber(&p, &value);
  /* A text without a digit is refused: the scanners take it as 0, a ratio never asked for. */
  if (res != ERR_OK || p == digits) {
    return ERR_FAILED;
  }
  if (*p == '%') {
    /* A percentage above 100 is refused rather than taken as a plain ratio. */
    if (value > 100U) {
      return ERR_FAILED;
    }
    value = static_cast<uint16_t>(UTIL1_Div10(UTIL1_Div10(static_cast<uint32_t>(value) * LED_RATIO_ON)));
  }
  *ratio = value;
  return ERR_OK;
}

} /* namespace */

void LED_SetRatio16(const LED_Instance &led, word ratio)
{
  *led.currPWM = ratio;
  (void)led.setRatio16(PE_LDD_DeviceDataList[led.deviceIndex], ratio);
}

byte LED_ParseCommand(const LED_Instance &led, const unsigned char *cmd, bool *handled,
                      FSSH1_ConstStdIOTypePtr io)
{
  const unsigned char *sub = nullptr;
  const FSSH1_GroupCommand general = FSSH1_ReadGroupCommand(cmd, led.name, &sub);
  if (general == FSSH1_GROUP_HELP) {
    PrintHelp(led, io->stdOut);
  } else if (general == FSSH1_GROUP_STATUS) {
    PrintStatus(led, io->stdOut);
  } else {
    word ratio = 0U;
    if (Is(sub, "on")) {
      ratio = LED_RATIO_ON;
    } else if (Is(sub, "off")) {
      ratio = 0U;
    } else if (Is(sub, "neg")) {
      ratio = LED_Mirror(*led.currPWM);
    } else if (sub != nullptr && UTIL1_strncmp(sub, "duty ", sizeof("duty ") - 1U) == 0) {
      if (ScanDuty(sub + sizeof("duty ") - 1U, &ratio) != ERR_OK) {
        FSSH1_SendStr("*** invalid number format! Try e.g. 10, 0x10 or 10%\r\n", io->stdErr);
        return ERR_FAILED;
      }
    } else {
      return ERR_OK; /* not a command of this group */
    }
    LED_SetRatio16(led, ratio);
  }
  *handled = TRUE;
  return ERR_OK;
}
