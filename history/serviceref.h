// What the chart and its filter read from the startup-optimisation service:
// the texts and names of its entries.
#pragma once

#include <windows.h>

#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"
#include "platform/atlstr.h"

// The text of a text object; empty without one.
inline CString ServiceText(IStUpText* text) {
  if (!text) return CString();
  const wchar_t* s = CProfiledPtr<IStUpText>(text)->GetText();
  return CString(s ? s : L"");
}

// The entry's name trimmed at the end, then at the start; false without a
// record or a name object.
inline bool ServiceEntryName(IStUpInfo* info, CString* name) {
  if (!info) return false;
  CKernelRef<IStUpText> text;
  if (FAILED(CProfiledPtr<IStUpInfo>(info)->GetName(text.out()))) return false;
  *name = ServiceText(text.p);
  name->TrimRight();
  name->TrimLeft();
  return true;
}
