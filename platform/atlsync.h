// Critical sections and a scoped lock.
#pragma once

#include <windows.h>

// Wraps a Win32 critical section and ties holding it to a scope. CComCriticalSection leaves its
// lifetime to the owner: Init must run before the first Lock and Term after the last Unlock, while
// CComAutoCriticalSection does both itself. The two guards enter in their constructor and leave in
// their destructor, so an early return or an exception also releases the section.
class CComCriticalSection {
 public:
  CComCriticalSection() { memset(&m_sec, 0, sizeof(m_sec)); }
  HRESULT Init() {
    InitializeCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Term() {
    DeleteCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Lock() {
    EnterCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Unlock() {
    LeaveCriticalSection(&m_sec);
    return S_OK;
  }
  CRITICAL_SECTION m_sec;
};

// Initialised at construction, deleted at destruction.
class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() { Init(); }
  ~CComAutoCriticalSection() { Term(); }
  CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
  CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;
};

template <class TLock>
class CComCritSecLockT {
 public:
  // Only a reference is kept, so the lock must outlive the guard. One thread may nest guards on
  // the same section, since critical sections are recursive.
  explicit CComCritSecLockT(TLock& cs) : m_cs(cs) { m_cs.Lock(); }
  ~CComCritSecLockT() { m_cs.Unlock(); }
  CComCritSecLockT(const CComCritSecLockT&) = delete;
  CComCritSecLockT& operator=(const CComCritSecLockT&) = delete;

 private:
  TLock& m_cs;
};
using CCritSecLock = CComCritSecLockT<CComCriticalSection>;

// Plain CRITICAL_SECTION held for a scope.
class CScopedCriticalSection {
 public:
  explicit CScopedCriticalSection(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~CScopedCriticalSection() { LeaveCriticalSection(m_cs); }
  CScopedCriticalSection(const CScopedCriticalSection&) = delete;
  CScopedCriticalSection& operator=(const CScopedCriticalSection&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};
