/*
 * Finds the physical disk that holds the system folder and takes its power-on time and power
 * cycles from the S.M.A.R.T. attributes. ReadPowerOnHours runs the whole sequence: clear, find the
 * disk, let ReadDrive open it and switch S.M.A.R.T. on, let ReadSmartData fill the members, then
 * convert the raw count. m_attributeIndex points into m_attributes of the same object, so the two
 * must be cleared and filled together.
 */
#include "extras/smart.h"

#include <string.h>

#include "extras/probes.h"

namespace {

// S.M.A.R.T. commands all go to cylinder 0xC24F with drive/head 0xA0.
void SetSmartRegisters(SENDCMDINPARAMS& in, uint8_t features, uint8_t driveNumber, DWORD bufferSize) {
  memset(&in, 0, sizeof(in));
  in.cBufferSize = bufferSize;
  in.irDriveRegs.bFeaturesReg = features;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  // ATA drives accept the S.M.A.R.T. command only with this pair in the cylinder registers; the
  // features register selects the sub-command.
  in.irDriveRegs.bCylLowReg = 0x4F;
  in.irDriveRegs.bCylHighReg = 0xC2;
  in.irDriveRegs.bDriveHeadReg = 0xA0;
  in.irDriveRegs.bCommandReg = 0xB0;
  in.bDriveNumber = driveNumber;
}

// Output header of SMART_RCV_DRIVE_DATA before the sector.
constexpr size_t kOutHeader = 16;

}  // namespace

bool GetSystemDiskNumber(uint32_t& driveNumber) {
  wchar_t folder[260] = {};
  if (!GetSystemDirectoryW(folder, 260) || !folder[0]) return false;
  wchar_t path[8];
  // "C:\Windows\system32" gives "\\.\C:", which with its terminator takes 7 of the 8 characters.
  wsprintfW(path, L"\\\\.\\%c:", folder[0]);
  const DiskDeviceOps& ops = DiskDevices();
  // A device-number query needs no access right on the volume.
  HANDLE volume = ops.open(path, 0, 0);
  if (volume == INVALID_HANDLE_VALUE) return false;
  STORAGE_DEVICE_NUMBER number = {};
  DWORD returned = 0;
  bool ok = ops.control(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number), &returned) != 0;
  ops.close(volume);
  // The caller's variable is left untouched on failure.
  if (ok) driveNumber = number.DeviceNumber;
  return ok;
}

DiskSmartReader::DiskSmartReader(const wchar_t* caption) : m_name(caption ? caption : L"") { Clear(); }

void DiskSmartReader::Clear() {
  memset(&m_versionInfo, 0, sizeof(m_versionInfo));
  memset(m_identify, 0, sizeof(m_identify));
  memset(m_attributes, 0, sizeof(m_attributes));
  m_attributeCount = 0;
  m_driveNumber = 0;
  m_attributeIndex.clear();
}

const SmartAttribute* DiskSmartReader::FindAttribute(uint8_t driveNumber, uint8_t id) const {
  // Drive 1 with id 9 has the key 0x10009. The pointer returned is good until the next Clear.
  auto it = m_attributeIndex.find((uint32_t(driveNumber) << 16) | id);
  return it == m_attributeIndex.end() ? nullptr : it->second;
}

bool DiskSmartReader::ReadDrive(uint8_t driveNumber) {
  const DiskDeviceOps& ops = DiskDevices();
  wchar_t path[40];
  wsprintfW(path, L"\\\\.\\PHYSICALDRIVE%d", static_cast<int>(driveNumber));
  // The S.M.A.R.T. control codes demand both read and write access on the device, although nothing
  // is written to the disk's sectors.
  HANDLE drive = ops.open(path, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_SYSTEM);
  if (drive == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  // Each step runs only if the one before succeeded, and every outcome reaches the single close
  // below.
  bool ok = ops.control(drive, SMART_GET_VERSION, nullptr, 0, &m_versionInfo, sizeof(m_versionInfo), &returned) &&
            (m_versionInfo.fCapabilities & CAP_SMART_CMD) && EnableSmart(drive, driveNumber);
  if (ok) ok = ReadSmartData(drive, driveNumber);
  ops.close(drive);
  return ok;
}

bool DiskSmartReader::EnableSmart(HANDLE drive, uint8_t driveNumber) {
  SENDCMDINPARAMS in;
  SetSmartRegisters(in, 0xD8, driveNumber, 0);
  uint8_t out[17] = {};
  DWORD returned = 0;
  // 33 is the packed size of SENDCMDINPARAMS including its one-byte buffer. The answer carries no
  // sector, so the 16-byte header and one byte are enough.
  return DiskDevices().control(drive, SMART_SEND_DRIVE_COMMAND, &in, 33, out, sizeof(out), &returned) != 0;
}

// Reads attributes, thresholds and identify data in turn. Only a failed identify makes it return
// false; without the attribute sector the count stays 0, so there is nothing to apply thresholds
// to.
bool DiskSmartReader::ReadSmartData(HANDLE drive, uint8_t driveNumber) {
  const DiskDeviceOps& ops = DiskDevices();
  SENDCMDINPARAMS in;
  uint8_t out[531];
  DWORD returned = 0;

  SetSmartRegisters(in, 0xD0, driveNumber, 512);
  memset(out, 0, sizeof(out));
  if (ops.control(drive, SMART_RCV_DRIVE_DATA, &in, 33, out, sizeof(out), &returned)) {
    m_attributeCount = uint8_t(ParseSmartDataSector(out + kOutHeader, m_attributes));
    m_driveNumber = driveNumber;
    for (uint8_t i = 0; i < m_attributeCount; ++i)
      m_attributeIndex[(uint32_t(driveNumber) << 16) | m_attributes[i].id] = &m_attributes[i];
  }

  SetSmartRegisters(in, 0xD1, driveNumber, 512);
  memset(out, 0, sizeof(out));
  if (ops.control(drive, SMART_RCV_DRIVE_DATA, &in, 33, out, sizeof(out), &returned))
    ApplySmartThresholds(out + kOutHeader, m_attributes, m_attributeCount);

  // Identify is an ATA command of its own, so the S.M.A.R.T. cylinder values set by the helper are
  // taken out again.
  SetSmartRegisters(in, 0, driveNumber, 512);
  in.irDriveRegs.bCylLowReg = 0;
  in.irDriveRegs.bCylHighReg = 0;
  in.irDriveRegs.bCommandReg = 0xEC;
  uint8_t identify[528] = {};
  if (!ops.control(drive, SMART_RCV_DRIVE_DATA, &in, 33, identify, sizeof(identify), &returned)) return false;
  memcpy(m_identify, identify + kOutHeader, kIdentifyKeptBytes);
  return true;
}

int DiskSmartReader::ReadPowerOnHours() {
  Clear();
  m_powerOnHours = 0;
  m_powerCycles = 0;
  uint32_t drive = 0;
  // The limit of 255 keeps the cast to uint8_t from turning a larger number into a different disk.
  if (!GetSystemDiskNumber(drive) || drive > 255 || !ReadDrive(static_cast<uint8_t>(drive))) return -1;
  m_firmware = FirmwareFromIdentify(m_identify);
  // An attribute the drive does not report leaves its figure at 0, and the method still returns 0.
  if (const SmartAttribute* a = FindAttribute(m_driveNumber, 9)) m_powerOnHours = a->raw;
  if (const SmartAttribute* a = FindAttribute(m_driveNumber, 12)) m_powerCycles = a->raw;
  // Needs the firmware read above: name and firmware together select the unit of the raw count.
  m_powerOnHours = ConvertPowerOnToHours(m_powerOnHours, LookupDiskUnitClass(m_name, m_firmware));
  return 0;
}
