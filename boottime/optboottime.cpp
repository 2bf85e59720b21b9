#include "boottime/optboottime.h"

#include <new>

#include "boottime/bootdata.h"
#include "module/suite/kernel.h"

// Each operation is called by a host through the object's slots: nothing
// may throw out of them.

void COptBoottime::AddName(const wchar_t* program, const wchar_t* name) {
  if (!program || !name) return;
  try {
    m_library.RegisterNamePair(program, name);
    m_addedNames.insert(CString(program));
  } catch (...) {
    // Out of memory: the name is simply not kept.
  }
}

BOOL COptBoottime::Run() {
  if (m_ran) return TRUE;
  m_ran = 1;
  try {
    BOOL result = m_library.Load();
    if (!m_addedNames.empty()) {
      m_library.PrepareMatching(m_addedNames);
      return result;
    }
    auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
    if (!service) return FALSE;
    {
      CProfiledPtr<IStartOptimize2> svc(service);
      svc->Refresh();
    }
    try {
      MatchServiceEntries(service, m_library);
    } catch (...) {
      ReleaseKernelObject(service);
      throw;
    }
    ReleaseKernelObject(service);
    return result;
  } catch (...) {
    return FALSE;
  }
}

BOOL COptBoottime::GetTargetCost(const wchar_t* targetPath, int32_t* cost) {
  if (!targetPath || !cost) return FALSE;
  try {
    int32_t found = 0;
    if (!m_library.LookupTargetCost(targetPath, &found)) return FALSE;
    *cost = found;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL COptBoottime::GetCostByName(const wchar_t* name, const wchar_t* targetPath, int32_t* cost) {
  // Through the object's own slot, so that the cost lookup stays one place.
  BOOL found = static_cast<IOptBoottime*>(this)->GetTargetCost(targetPath, cost);
  if (cost && *cost == 0 && name && IsInThisTimeList(name)) {
    *cost = 100;
    return TRUE;
  }
  return found;
}

void* COptBoottime::DeletingDestructor(unsigned int flags) {
  this->~COptBoottime();
  if (flags & 1) ::operator delete(this);
  return this;
}

COptBoottime* CreateOptBoottimeImpl(void* memory) {
  try {
    return new (memory) COptBoottime;
  } catch (...) {
    return nullptr;
  }
}
