/*
 * Defines the driver record table; its slots are null at start-up.
 */
#include "PE_LDD.h"

LDD_TDeviceData *PE_LDD_DeviceDataList[PE_LDD_COMPONENT_COUNT];
