/* The drivers' records: each taken once from the RTOS heap and kept at its driver's fixed place in
 * PE_LDD_DeviceDataList. Shared by every board's drivers. */
#ifndef BOARDS_COMMON_DEVICERECORD_H_
#define BOARDS_COMMON_DEVICERECORD_H_

#include <stdint.h>

#include <type_traits>

#include "FreeRTOS.h"
#include "PE_LDD.h"

namespace board {

/* Takes a record from the RTOS heap, sets it to value and stores it at index in
 * PE_LDD_DeviceDataList; returns it. Start-up and task context: an exhausted heap stops the system
 * in the kernel's hook, so the block is never null on a board. */
template <typename Record> Record *NewRecord(uint8_t index, const Record &value)
{
  /* The heap's block holds whatever it held before: the copy sets every member. */
  static_assert(std::is_trivially_copyable<Record>::value, "a record is plain data");
  auto *const record = static_cast<Record *>(pvPortMalloc(sizeof(Record)));
  *record = value;
  PE_LDD_DeviceDataList[index] = record;
  return record;
}

/* The record at index shared by several drivers (a timer unit under its channels): the first call
 * takes it as NewRecord does and then runs start(record) once; later calls return the same one. */
template <typename Record, typename Start>
Record *SharedRecord(uint8_t index, const Record &value, Start start)
{
  if (PE_LDD_DeviceDataList[index] != nullptr) {
    return static_cast<Record *>(PE_LDD_DeviceDataList[index]);
  }
  Record *const record = NewRecord(index, value);
  start(*record);
  return record;
}

template <typename Record> Record *SharedRecord(uint8_t index, const Record &value)
{
  return SharedRecord(index, value, [](Record &) {});
}

} // namespace board

#endif /* BOARDS_COMMON_DEVICERECORD_H_ */
