// The boot data object that the exports CreateOptBoottime and
// CreateOptBoottimeEx hand to the hosts.
//
// Calling form, settled here: plain abstract classes as the hosts' compiler
// lays them out, every operation in its member-function form (__thiscall).
// Slot 4 is the deleting destructor, declared as an explicit operation
// (bit 0 of the flags frees the memory) rather than a C++ virtual
// destructor, which g++ would spread over two slots.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <set>

#include "boottime/bootlibrary.h"
#include "platform/atlstr.h"

#define OPT_BOOT_CALL __thiscall

struct IOptBoottime {
  virtual void OPT_BOOT_CALL AddName(const wchar_t* program, const wchar_t* name) = 0;
  virtual BOOL OPT_BOOT_CALL Run() = 0;
  // TRUE with the cost in milliseconds when one is known for the path; the
  // out value is left alone otherwise.
  virtual BOOL OPT_BOOT_CALL GetTargetCost(const wchar_t* targetPath, int32_t* cost) = 0;
  virtual void* OPT_BOOT_CALL DeletingDestructor(unsigned int flags) = 0;
};

struct IOptBoottimeEx : IOptBoottime {
  virtual BOOL OPT_BOOT_CALL GetCostByName(const wchar_t* name, const wchar_t* targetPath, int32_t* cost) = 0;
};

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

 private:
  ~COptBoottime() = default;

  int32_t m_ran = 0;
  BootItemLibrary m_library;
  std::set<CString> m_addedNames;
};

// Constructs a COptBoottime in `memory` (room for one); NULL when that fails
// (the memory is then the caller's to free).
COptBoottime* CreateOptBoottimeImpl(void* memory);
