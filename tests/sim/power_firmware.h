/* The power tests' firmware (power_firmware.cpp), in the board's image. */
#ifndef TESTS_SIM_POWER_FIRMWARE_H_
#define TESTS_SIM_POWER_FIRMWARE_H_

struct FirmwareState {
  int initialised;
  unsigned zeroed;
  char tableHead;
  bool pointerIntact;
  unsigned boots; /* a function's static, counting its calls since power-up */
};

/* The variables as they are; counts the call. */
FirmwareState ReadFirmware();
/* Overwrites every variable. */
void ScribbleOverFirmware();

#endif /* TESTS_SIM_POWER_FIRMWARE_H_ */
