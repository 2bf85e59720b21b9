// The boot data object behind the exports CreateOptBoottime and
// CreateOptBoottimeEx (interface in iface/host/optboottime.h).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <set>

#include "boottime/bootlibrary.h"
#include "iface/host/optboottime.h"
#include "platform/atlstr.h"

// Owns a boot-time item library of its own, loaded by the first Run; answers
// cost questions by target path, or by name with 100 ms for an item of this
// boot's list that has no measured cost.
class COptBoottime final : public IOptBoottimeEx {
 public:
  COptBoottime() = default;
  COptBoottime(const COptBoottime&) = delete;
  COptBoottime& operator=(const COptBoottime&) = delete;

  void OPT_BOOT_CALL AddName(const wchar_t* program, const wchar_t* name) override;
  BOOL OPT_BOOT_CALL Run() override;
  BOOL OPT_BOOT_CALL GetTargetCost(const wchar_t* targetPath, int32_t* cost) override;
  void* OPT_BOOT_CALL DeletingDestructor(unsigned int flags) override;
  BOOL OPT_BOOT_CALL GetCostByName(const wchar_t* name, const wchar_t* targetPath, int32_t* cost) override;

  // Tests: what the runs filled in.
  const BootItemLibrary& Library() const { return m_library; }

 private:
  ~COptBoottime() = default;

  int32_t m_ran = 0;
  BootItemLibrary m_library;
  std::set<CString> m_addedNames;
};

// Constructs a COptBoottime in `memory` (room for one); NULL when that fails
// (the memory is then the caller's to free).
COptBoottime* CreateOptBoottimeImpl(void* memory);
