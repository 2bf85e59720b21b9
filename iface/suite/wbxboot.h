// Boot-time objects of the suite's plug-in kernel ("wbxkernl.dll"), shared
// by the module and the stand-in kernel: the boot-time service (object 95),
// the system's startup-entry collection (object 4) and its changer
// (object 78).
//
// Calling convention as in wbxplugin.h: every operation is __stdcall, slot
// order is the order of declaration, objects go with their last Release.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/suite/wbxplugin.h"

// The entries of object 4 are startup-service entries (iface/engine/startopt.h).
struct IStUpInfo;

// Object 95.
struct IBootTimeService : IWbxPlugin {
  virtual HRESULT WBX_CALL Reserved3() = 0;  // never called by the module
  // The last boot's duration in milliseconds; 0 when none was measured.
  virtual uint32_t WBX_CALL GetBootTime() = 0;
  virtual HRESULT WBX_CALL GetStateFlag(int32_t* flag) = 0;
  // 1 switches the boot-time program on, 0 off.
  virtual HRESULT WBX_CALL SetBootHelper(DWORD on) = 0;
};

// Object 4: the system's startup entries, enabled and disabled ones; kind 0
// marks a value of a Run key.
struct IWbxStartupEntries : IWbxPlugin {
  virtual int32_t WBX_CALL GetCount() = 0;
  virtual HRESULT WBX_CALL GetEntry(int32_t index, IStUpInfo** out) = 0;
};

// Object 78: changes entries of a collection it was given.
struct IWbxEntryChanger : IWbxPlugin {
  virtual HRESULT WBX_CALL Attach(IWbxStartupEntries* entries) = 0;
  // (entry name, 2, 2, 0) switches that entry on.
  virtual HRESULT WBX_CALL SetEntryState(const wchar_t* name, int32_t state, int32_t mode, int32_t flags) = 0;
};
