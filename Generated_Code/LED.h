/* The LED component, written once: one colour of the RGB LED, dimmed by one PWM channel, with its
 * shell command group. An instance (LEDR, LEDG, LEDB) is a record of its name, its duty variable and
 * its PWM driver; its header binds the component's names to it. All of it runs in the "Shell" task,
 * or at start-up before the scheduler; no interrupt touches an LED. */
#ifndef LED_H_
#define LED_H_

#include "FSSH1.h"
#include "PE_LDD.h"
#include "PE_Error.h"
#include "PE_Types.h"

/* Ratio of a fully lit colour; 0 is dark. */
#define LED_RATIO_ON 0xFFFFU

typedef LDD_TError (*LED_SetRatio16FctType)(LDD_TDeviceData *DeviceDataPtr, word Ratio);

typedef struct {
  const char *name;                 /* group name and command prefix, at most 8 characters: "LEDR" */
  uint16_t *currPWM;                /* the instance's ratio, as last given to its channel */
  LED_SetRatio16FctType setRatio16; /* the PWM driver's SetRatio16 */
  uint8_t deviceIndex;              /* the driver's record in PE_LDD_DeviceDataList */
} LED_Instance;

/* Stores ratio in the instance's variable, then sets its PWM channel (the driver's result is not
 * needed: it always succeeds). */
void LED_SetRatio16(const LED_Instance &led, word ratio);

/* The instance's command group (see FSSH1_ParseCommandCallback): "help" and "<name> help", "status"
 * and "<name> status", "<name> on", "<name> off", "<name> neg" (mirrors the ratio), and
 * "<name> duty <value>" with a decimal ratio 0 to 65535, "0x" and one to four hex digits, or 0 to
 * 100 directly followed by "%". A duty value that is not one of these gets an error text on
 * io->stdErr and ERR_FAILED, the ratio unchanged. */
[[nodiscard]] byte LED_ParseCommand(const LED_Instance &led, const unsigned char *cmd, bool *handled,
                                    FSSH1_ConstStdIOTypePtr io);

/* The 16-bit complement: an intermediate duty is mirrored, 0 and full swap. */
static inline word LED_Mirror(word ratio)
{
  return static_cast<word>(LED_RATIO_ON - ratio);
}

/* The operations an instance header binds to its names (inst is LEDR, LEDG or LEDB; pwm its PWM
 * driver, PwmLdd1 to PwmLdd3). */
#define LED_ON(inst) inst##_SetRatio16(LED_RATIO_ON)
#define LED_OFF(inst) inst##_SetRatio16(0U)
#define LED_NEG(inst) inst##_SetRatio16(LED_Mirror(inst##_currPWM))
#define LED_GET(inst) (inst##_currPWM != 0U)
#define LED_PUT(inst, val) ((val) ? LED_ON(inst) : LED_OFF(inst))
/* Sets the channel alone; the instance's variable keeps its value. */
#define LED_SET_CHANNEL(pwm, ratio)                                                                          \
  ((void)pwm##_SetRatio16(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_##pwm##_ID], (ratio)))
/* The pin is always the PWM output: switching its direction does nothing. */
#define LED_NO_OPERATION() ((void)0)

#endif /* LED_H_ */
