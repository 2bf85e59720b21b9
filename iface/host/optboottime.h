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
