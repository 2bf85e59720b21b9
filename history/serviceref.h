// What the chart and its filter read from the startup-optimisation service:
// the references it hands out and the names of its entries.
#pragma once

#include <windows.h>

#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"
#include "platform/atlstr.h"

// One reference handed out by the service, released at scope end.
template <class T>
struct ServiceRef {
  T* p = nullptr;
  ServiceRef() = default;
  ServiceRef(const ServiceRef&) = delete;
  ServiceRef& operator=(const ServiceRef&) = delete;
  ~ServiceRef() {
    if (p) CProfiledPtr<T>(p)->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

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
  ServiceRef<IStUpText> text;
  if (FAILED(CProfiledPtr<IStUpInfo>(info)->GetName(text.out()))) return false;
  *name = ServiceText(text.p);
  name->TrimRight();
  name->TrimLeft();
  return true;
}
