// Fixture disks behind the survey's device seam: drive roots with their
// types and space, volumes with the disk they lie on, and physical drives
// answering the pass-through, S.M.A.R.T. and device-number codes with
// bytes the test sets.
#pragma once

#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "extras/probes.h"

// Answers device requests from memory. A test fills in volumes and drives, Open turns a path into
// a handle record, and Control finds that record to choose the answer. The data is read at each
// request, so a change shows on the next call, even on an open handle. The static functions reach
// the data through one shared pointer, so only one FakeDevices may live at a time.
struct FakeDrive {
  bool ataPassThrough = true;  // the pass-through codes succeed
  uint8_t identify[512] = {};  // what IDENTIFY returns
  // When false, the version answer loses its S.M.A.R.T. bit and the send command fails, but data
  // reads still depend on their own flags.
  bool smartCapable = true;
  bool readDataOk = true;
  uint8_t smartData[512] = {};
  uint8_t thresholds[512] = {};
  bool identifyOk = true;
};

// A negative disk makes Control refuse every code for the volume, the device-number query
// included, though Open still succeeds.
struct FakeVolume {
  UINT type = DRIVE_FIXED;
  int disk = 0;  // -1: the extents query fails
  uint64_t total = 0, free = 0;
};

class FakeDevices {
 public:
  // Keys must be upper-case letters, because paths are upper-cased before the lookup.
  std::map<wchar_t, FakeVolume> volumes;
  std::map<int, FakeDrive> drives;
  // Written before the path is checked, so failed opens appear too. The key keeps the caller's
  // spelling and case.
  std::map<std::wstring, DWORD> openedWith;  // path -> access of its last open
  std::vector<DWORD> codes;                  // control codes in order

  FakeDevices() { s_current = this; }
  ~FakeDevices() { s_current = nullptr; }
  HookSlot<const DiskDeviceOps*>::Override ops{DiskDeviceOpsForTesting(), &kOps};
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;

  // Stores the low byte first: 7200 (0x1C20) in word 217 puts 0x20 at byte 434 and 0x1C at byte
  // 435.
  static void PutWord(uint8_t* bytes, int word, uint16_t v) {
    bytes[word * 2] = static_cast<uint8_t>(v);
    bytes[word * 2 + 1] = static_cast<uint8_t>(v >> 8);
  }
  // ATA strings swap the two characters of each word, hence i ^ 1: "UR100-11" at word 23 puts U at
  // byte 47 and R at byte 46. Short text is padded with spaces and long text is cut.
  static void PutAtaString(uint8_t* identify, int firstWord, const char* text, int words) {
    for (int i = 0; i < words * 2; ++i) {
      char c = i < static_cast<int>(strlen(text)) ? text[i] : ' ';
      identify[firstWord * 2 + (i ^ 1)] = static_cast<uint8_t>(c);
    }
  }
  // One attribute entry of a S.M.A.R.T. data sector.
  static void PutAttribute(uint8_t* sector, int slot, uint8_t id, uint32_t raw) {
    // Entries are 12 bytes each after a 2-byte header, so slot 3 starts at byte 38.
    uint8_t* e = sector + 2 + slot * 12;
    e[0] = id;
    e[1] = 0x32;
    e[3] = 100;
    e[4] = 99;
    for (int i = 0; i < 4; ++i) e[5 + i] = static_cast<uint8_t>(raw >> (8 * i));
    e[9] = 0x11;  // high raw bytes are not part of the count
  }
  static void PutThreshold(uint8_t* sector, int slot, uint8_t id, uint8_t threshold) {
    sector[2 + slot * 12] = id;
    sector[2 + slot * 12 + 1] = threshold;
  }

 private:
  struct Handle {
    std::wstring path;
    wchar_t letter = 0;
    int drive = -1;
  };
  std::map<HANDLE, Handle> m_handles;
  // Open adds 4 before each use and numbers are not reused, so a closed handle can't match a later
  // one.
  UINT_PTR m_next = 0x7000;

  // The device table holds plain functions with no context argument, so they find the fixture
  // here.
  static FakeDevices* s_current;

  static HANDLE Open(const wchar_t* path, DWORD access, DWORD) {
    FakeDevices* self = s_current;
    std::wstring p = path;
    self->openedWith[p] = access;
    Handle h;
    h.path = p;
    std::wstring upper = p;
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    // Exactly six characters, as in \\.\C:, so a trailing backslash is refused.
    if (upper.size() == 6 && upper.compare(0, 4, L"\\\\.\\") == 0 && upper[5] == L':') {
      if (!self->volumes.count(upper[4])) return INVALID_HANDLE_VALUE;
      h.letter = upper[4];
    } else if (upper.compare(0, 17, L"\\\\.\\PHYSICALDRIVE") == 0) {
      h.drive = _wtoi(upper.c_str() + 17);
      if (!self->drives.count(h.drive)) return INVALID_HANDLE_VALUE;
    } else {
      return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(self->m_next += 4);
    self->m_handles[handle] = h;
    return handle;
  }

  static BOOL Control(HANDLE device, DWORD code, void* in, DWORD, void* out, DWORD outSize, DWORD* returned) {
    FakeDevices* self = s_current;
    self->codes.push_back(code);
    auto it = self->m_handles.find(device);
    if (it == self->m_handles.end()) return FALSE;
    const Handle& h = it->second;
    if (h.letter) {
      const FakeVolume& v = self->volumes[h.letter];
      if (v.disk < 0) return FALSE;
      if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS && outSize >= sizeof(VOLUME_DISK_EXTENTS)) {
        auto* e = static_cast<VOLUME_DISK_EXTENTS*>(out);
        e->NumberOfDiskExtents = 1;
        e->Extents[0].DiskNumber = static_cast<DWORD>(v.disk);
        *returned = sizeof(*e);
        return TRUE;
      }
      if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER && outSize >= sizeof(STORAGE_DEVICE_NUMBER)) {
        auto* n = static_cast<STORAGE_DEVICE_NUMBER*>(out);
        n->DeviceType = FILE_DEVICE_DISK;
        n->DeviceNumber = static_cast<DWORD>(v.disk);
        *returned = sizeof(*n);
        return TRUE;
      }
      return FALSE;
    }
    FakeDrive& d = self->drives[h.drive];
    auto* bytes = static_cast<uint8_t*>(out);
    switch (code) {
      case IOCTL_ATA_PASS_THROUGH:
        // 556 is the 44 bytes ahead of the data plus one 512-byte sector.
        if (!d.ataPassThrough || outSize < 556) return FALSE;
        memcpy(bytes + 44, d.identify, 512);
        *returned = 556;
        return TRUE;
      case IOCTL_IDE_PASS_THROUGH:
        if (!d.ataPassThrough || outSize < 524) return FALSE;
        memcpy(bytes + 12, d.identify, 512);
        *returned = 524;
        return TRUE;
      case SMART_GET_VERSION: {
        auto* v = static_cast<GETVERSIONINPARAMS*>(out);
        v->bVersion = 1;
        v->fCapabilities = d.smartCapable ? (CAP_ATA_ID_CMD | CAP_SMART_CMD) : CAP_ATA_ID_CMD;
        *returned = sizeof(*v);
        return TRUE;
      }
      case SMART_SEND_DRIVE_COMMAND:
        *returned = 17;
        return d.smartCapable;
      case SMART_RCV_DRIVE_DATA: {
        // The command register is tested first; the feature register then picks data or
        // thresholds. Any other request leaves sector null and fails.
        auto* cmd = static_cast<SENDCMDINPARAMS*>(in);
        const uint8_t* sector = nullptr;
        if (cmd->irDriveRegs.bCommandReg == 0xEC) {
          if (!d.identifyOk) return FALSE;
          sector = d.identify;
        } else if (cmd->irDriveRegs.bFeaturesReg == 0xD0) {
          if (!d.readDataOk) return FALSE;
          sector = d.smartData;
        } else if (cmd->irDriveRegs.bFeaturesReg == 0xD1) {
          sector = d.thresholds;
        }
        if (!sector || outSize < 528) return FALSE;
        // A zeroed header reports no driver error; the sector follows at byte 16.
        memset(bytes, 0, 16);
        memcpy(bytes + 16, sector, 512);
        *returned = 528;
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  static BOOL Close(HANDLE device) { return s_current->m_handles.erase(device) ? TRUE : FALSE; }

  // Follows GetLogicalDriveStringsW: C: and D: make 8 characters, so a buffer under 9 gets 9 back,
  // and a large enough one is filled and gets 8.
  static DWORD DriveStrings(DWORD size, wchar_t* buffer) {
    std::wstring list;
    for (const auto& v : s_current->volumes) {
      list += v.first;
      list += L":\\";
      list += L'\0';
    }
    DWORD need = static_cast<DWORD>(list.size() + 1);
    if (!buffer || size < need) return need;
    memcpy(buffer, list.c_str(), list.size() * sizeof(wchar_t));
    buffer[list.size()] = 0;
    return static_cast<DWORD>(list.size());
  }
  static UINT DriveType(const wchar_t* root) {
    auto it = s_current->volumes.find(static_cast<wchar_t>(towupper(root[0])));
    return it == s_current->volumes.end() ? DRIVE_NO_ROOT_DIR : it->second.type;
  }
  static BOOL FreeSpace(const wchar_t* root, ULARGE_INTEGER* caller, ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
    auto it = s_current->volumes.find(static_cast<wchar_t>(towupper(root[0])));
    if (it == s_current->volumes.end()) return FALSE;
    caller->QuadPart = it->second.free;
    free->QuadPart = it->second.free;
    total->QuadPart = it->second.total;
    return TRUE;
  }

  // The initializer is positional, so the order must match the members of DiskDeviceOps.
  static constexpr DiskDeviceOps kOps = {Open, Control, Close, DriveStrings, DriveType, FreeSpace};
};

inline FakeDevices* FakeDevices::s_current = nullptr;
