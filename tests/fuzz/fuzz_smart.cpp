// The S.M.A.R.T. reply sectors and the disk model table: the attribute and
// threshold sectors, the IDENTIFY fields, and the table's patterns over any
// caption and firmware text.
//
// Input: the data sector, the thresholds sector and the IDENTIFY sector
// (512 bytes each, zero-filled when the input is shorter), then the caption
// as UTF-16LE; the firmware is the IDENTIFY field's.
#include "extras/diskcore.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t sectors[3][kSmartSectorSize] = {};
  const size_t fixed = sizeof(sectors);
  std::memcpy(sectors, data, size < fixed ? size : fixed);

  SmartAttribute attributes[kSmartEntryCount];
  std::memset(attributes, 0xA5, sizeof(attributes));
  const size_t count = ParseSmartDataSector(sectors[0], attributes);
  Check(count <= size_t(kSmartEntryCount));
  ApplySmartThresholds(sectors[1], attributes, count);
  for (size_t i = 0; i < count; ++i) {
    Check(attributes[i].id != 0 && attributes[i].threshold <= 0xFF && attributes[i].flags <= 0xFF);
  }

  const uint8_t* identify = sectors[2];
  const std::wstring firmware = FirmwareFromIdentify(identify);
  Check(firmware.size() <= 8);
  IdentifyHasModel(identify);
  RotationRateFromIdentify(identify);

  std::wstring caption;
  for (size_t i = fixed; i + 1 < size; i += 2) caption.push_back(wchar_t(data[i] | data[i + 1] << 8));
  const int32_t unit = LookupDiskUnitClass(caption, firmware);
  Check(unit >= 1 && unit <= 4);
  for (size_t i = 0; i < count; ++i) Check(ConvertPowerOnToHours(attributes[i].raw, unit) <= attributes[i].raw);
  return 0;
}
