/* The LED component: duty state, PWM channel and command group of one colour, for any instance. */
#include "LED.h"

#include "UTIL1.h"

namespace {

constexpr size_t NAME_MAX_LEN = 8U;
/* "Group of <name> commands\r\n" and its NUL. */
constexpr size_t HEADING_SIZE = sizeof("Group of ") - 1U + NAME_MAX_LEN + sizeof(" commands\r\n");

const unsigned char *Text(const char *str)
{
  return reinterpret_cast<const unsigned char *>(str);
}

constexpr bool IsDecDigit(unsigned char ch)
{
  return ch >= '0' && ch <= '9';
}

constexpr bool IsHexDigit(unsigned char ch)
{
  return IsDecDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

/* The text after "<name> " when cmd begins with the instance's name and a space, else NULL. */
const unsigned char *AfterName(const LED_Instance &led, const unsigned char *cmd)
{
  const size_t len = strlen(led.name);
  if (UTIL1_strncmp(cmd, led.name, len) != 0 || cmd[len] != ' ') {
    return nullptr;
  }
  return cmd + len + 1U;
}

bool Is(const unsigned char *text, const char *word)
{
  return text != nullptr && UTIL1_strcmp(text, word) == 0;
}

void PrintHelp(const LED_Instance &led, FSSH1_StdIO_OutErr_FctType out)
{
  uint8_t heading[HEADING_SIZE];
  UTIL1_strcpy(heading, sizeof heading, "Group of ");
  UTIL1_strcat(heading, sizeof heading, led.name);
  UTIL1_strcat(heading, sizeof heading, " commands\r\n");
  FSSH1_SendHelpStr(Text(led.name), heading, out);
  FSSH1_SendHelpStr("  help|status", "Print help or status information\r\n", out);
  FSSH1_SendHelpStr("  on|off|neg", "Turns it on, off or toggle it\r\n", out);
  FSSH1_SendHelpStr("  duty <value>", "Set duty value (unsigned, hex or % value)\r\n", out);
}

void PrintStatus(const LED_Instance &led, FSSH1_StdIO_OutErr_FctType out)
{
  FSSH1_SendStatusStr(led.name, "\r\n", out);
  FSSH1_SendStatusStr("  on", *led.currPWM != 0U ? "yes\r\n" : "no\r\n", out);
  FSSH1_SendStatusStr("  pwm", "0x", out);
  uint8_t buf[sizeof("FFFF\r\n")];
  buf[0] = '\0';
  UTIL1_strcatNum16Hex(buf, sizeof buf, *led.currPWM);
  UTIL1_strcat(buf, sizeof buf, "\r\n");
  FSSH1_SendStr(buf, out);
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
  /* A text without a digit is refused: the scanners would take it as 0, a ratio never asked for. */
  if (hex ? !IsHexDigit(p[2]) : !IsDecDigit(p[0])) {
    return ERR_FAILED;
  }
  uint16_t value = 0U;
  const byte res = hex ? UTIL1_ScanHex16uNumber(&p, &value) : UTIL1_ScanDecimal16uNumber(&p, &value);
  if (res != ERR_OK) {
    return ERR_FAILED;
  }
  if (*p == '%') {
    /* A percentage above 100 is refused rather than taken as a plain ratio. */
    if (value > 100U) {
      return ERR_FAILED;
    }
    value = static_cast<uint16_t>(static_cast<uint32_t>(value) * LED_RATIO_ON / 100U);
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

byte LED_ParseCommand(const LED_Instance &led, const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  const unsigned char *sub = AfterName(led, cmd);
  if (UTIL1_strcmp(cmd, FSSH1_CMD_HELP) == 0 || Is(sub, FSSH1_CMD_HELP)) {
    *handled = TRUE;
    PrintHelp(led, io->stdOut);
  } else if (UTIL1_strcmp(cmd, FSSH1_CMD_STATUS) == 0 || Is(sub, FSSH1_CMD_STATUS)) {
    *handled = TRUE;
    PrintStatus(led, io->stdOut);
  } else if (Is(sub, "on")) {
    *handled = TRUE;
    LED_SetRatio16(led, LED_RATIO_ON);
  } else if (Is(sub, "off")) {
    *handled = TRUE;
    LED_SetRatio16(led, 0U);
  } else if (Is(sub, "neg")) {
    *handled = TRUE;
    LED_SetRatio16(led, LED_Mirror(*led.currPWM));
  } else if (sub != nullptr && UTIL1_strncmp(sub, "duty ", sizeof("duty ") - 1U) == 0) {
    word ratio = 0U;
    if (ScanDuty(sub + sizeof("duty ") - 1U, &ratio) != ERR_OK) {
      FSSH1_SendStr("*** invalid number format! Try e.g. 10, 0x10 or 10%\r\n", io->stdErr);
      return ERR_FAILED;
    }
    *handled = TRUE;
    LED_SetRatio16(led, ratio);
  }
  return ERR_OK;
}
