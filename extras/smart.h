// Power-on time and power cycles of the disk holding the system folder,
// read from its S.M.A.R.T. attributes; the disk model table gives the unit
// of the power-on count. One reader per use, on the survey's worker.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <stdint.h>

#include <map>
#include <string>

#include "extras/diskcore.h"

bool GetSystemDiskNumber(uint32_t& driveNumber);

class DiskSmartReader {
 public:
  explicit DiskSmartReader(const wchar_t* caption);
  DiskSmartReader(const DiskSmartReader&) = delete;
  DiskSmartReader& operator=(const DiskSmartReader&) = delete;

  // 0 when it ran, -1 when the system disk cannot be found or read.
  int ReadPowerOnHours();
  const SmartAttribute* FindAttribute(uint8_t driveNumber, uint8_t id) const;

  uint32_t powerOnHours() const { return m_powerOnHours; }
  uint32_t powerCycles() const { return m_powerCycles; }
  const std::wstring& firmware() const { return m_firmware; }
  uint8_t attributeCount() const { return m_attributeCount; }

 private:
  bool ReadDrive(uint8_t driveNumber);
  bool EnableSmart(HANDLE drive, uint8_t driveNumber);
  bool ReadSmartData(HANDLE drive, uint8_t driveNumber);
  void Clear();

  std::wstring m_name;
  GETVERSIONINPARAMS m_versionInfo;
  uint8_t m_identify[kIdentifyKeptBytes];
  SmartAttribute m_attributes[256];
  uint8_t m_attributeCount = 0;
  uint8_t m_driveNumber = 0;
  std::map<uint32_t, SmartAttribute*> m_attributeIndex;  // (drive << 16) | id
  uint32_t m_powerOnHours = 0;
  uint32_t m_powerCycles = 0;
  std::wstring m_firmware;
};
