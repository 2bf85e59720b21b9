#include "boottime/optboottime.h"

#include <new>

#include "boottime/bootdata.h"

void COptBoottime::AddName(const wchar_t* program, const wchar_t* name) {
  if (!program || !name) return;
  try {
    m_addedNames.insert(CString(program));
  } catch (...) {
    // Out of memory: the name is simply not kept.
  }
}

BOOL COptBoottime::Run() {
  if (m_ran) return TRUE;
  m_ran = 1;
  return FALSE;  // the library holds no entries
}

BOOL COptBoottime::GetTargetCost(const wchar_t*, int32_t*) {
  // No library entries: no path has a known cost.
  return FALSE;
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

COptBoottime* CreateOptBoottimeImpl(void* memory) { return new (memory) COptBoottime; }
