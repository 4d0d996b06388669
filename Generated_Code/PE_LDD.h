/* The table of logical device driver records. Each driver's Init takes its record from the RTOS
 * heap and stores it here at the driver's fixed index. */
#ifndef PE_LDD_H_
#define PE_LDD_H_

#include "PE_Types.h"

#define PE_LDD_COMPONENT_RTOSTICKLDD1_ID 0x00U
#define PE_LDD_COMPONENT_AS1_ID 0x01U
#define PE_LDD_COMPONENT_TU1_ID 0x02U
#define PE_LDD_COMPONENT_PwmLdd1_ID 0x03U
#define PE_LDD_COMPONENT_PwmLdd2_ID 0x04U
#define PE_LDD_COMPONENT_TU3_ID 0x05U
#define PE_LDD_COMPONENT_PwmLdd3_ID 0x06U
#define PE_LDD_COMPONENT_COUNT 7U

extern LDD_TDeviceData *PE_LDD_DeviceDataList[PE_LDD_COMPONENT_COUNT];

#endif /* PE_LDD_H_ */
