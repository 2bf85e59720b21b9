// The boot data object behind the exports CreateOptBoottime and
// CreateOptBoottimeEx (interface in iface/host/optboottime.h).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <set>

#include "iface/host/optboottime.h"
#include "platform/atlstr.h"

// The boot-time item library the object owns is not built yet: it holds no
// entries, so Run finds nothing and no cost is known.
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

 private:
  ~COptBoottime() = default;

  int32_t m_ran = 0;
  std::set<CString> m_addedNames;
};

// Constructs a COptBoottime in `memory` (room for one); never fails.
COptBoottime* CreateOptBoottimeImpl(void* memory);
