/* The shell task and the application parser chain. */
#include "Shell.h"

#include "Cpu.h"
#include "FreeRTOS.h"
#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"
#include "task.h"

namespace {

constexpr size_t CMD_BUF_SIZE = 32U; /* a line of at most 30 characters and its line end */
constexpr unsigned short SHELL_STACK_WORDS = 500U;
constexpr unsigned portBASE_TYPE SHELL_PRIORITY = tskIDLE_PRIORITY + 1U;
constexpr portTickType SHELL_POLL_MS = 50U;
constexpr portTickType SHELL_POLL_TICKS = SHELL_POLL_MS / portTICK_RATE_MS;
static_assert(SHELL_POLL_TICKS * portTICK_RATE_MS == SHELL_POLL_MS, "the poll period is whole ticks");

} /* namespace */

const FSSH1_ParseCommandCallback ShellParsers[4] = {LEDR_ParseCommand, LEDG_ParseCommand, LEDB_ParseCommand,
                                                    SHELL_ParseCommand};

/* The parser callback's signature fixes the parameters; no command of this group uses them yet.
 * NOLINTNEXTLINE(readability-non-const-parameter) */
byte SHELL_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  (void)cmd;
  (void)handled;
  (void)io;
  return ERR_OK;
}

byte ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  for (const FSSH1_ParseCommandCallback parser : ShellParsers) {
    if (parser(cmd, handled, io) != ERR_OK) {
      return ERR_FAILED;
    }
  }
  return ERR_OK;
}

void ShellTask(void *pvParameters)
{
  (void)pvParameters;
  unsigned char cmd_buf[CMD_BUF_SIZE];
  cmd_buf[0] = '\0';
  FSSH1_Init();
  (void)FSSH1_ParseCommand(reinterpret_cast<const unsigned char *>(FSSH1_CMD_HELP), FSSH1_GetStdio(),
                           ParseCommand);
  for (;;) {
    (void)FSSH1_ReadAndParseLine(cmd_buf, sizeof cmd_buf, FSSH1_GetStdio(), ParseCommand);
    /* The poll period a tick at a time, cut short at the tick of a silence that ends a loss. */
    for (portTickType ticks = 0U; ticks < SHELL_POLL_TICKS && !FSSH1_ReaderDue(); ticks++) {
      vTaskDelay(1U);
    }
  }
}

void SHELL_Init(void)
{
  if (xTaskCreate(ShellTask, reinterpret_cast<const signed char *>("Shell"), SHELL_STACK_WORDS, nullptr,
                  SHELL_PRIORITY, nullptr) != pdPASS) {
    for (;;) {
      Cpu_BusyWait();
    }
  }
}
