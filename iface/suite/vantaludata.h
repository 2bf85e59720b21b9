// The suite's user-data module "VantalUData.dll" as the module calls it,
// shared by the module and the stand-in.
//
// Calling convention: the export "CreateInterface" and every method are
// __stdcall. The interface is a COM interface: the IUnknown slots, then
// ReportEvent; no virtual destructor. Only the creation and the event report
// are relied upon; the rest of the module's interface is the suite's.
#pragma once

#include <unknwn.h>
#include <windows.h>

// {73bc38e2-e346-4c19-bd75-efd5b197611b}
static const GUID IID_IVantalUserData = {0x73bc38e2, 0xe346, 0x4c19, {0xbd, 0x75, 0xef, 0xd5, 0xb1, 0x97, 0x61, 0x1b}};

struct IVantalUserData : IUnknown {
  virtual HRESULT __stdcall ReportEvent(LONG eventId) = 0;
};

// (interface id, out interface) -> HRESULT; the interface carries one
// reference for the caller.
typedef HRESULT(__stdcall* PFN_VantalUDataCreateInterface)(REFIID iid, void** out);
