/*
 * Implements a wide string whose copies share one reference-counted buffer until one of them is
 * changed. A CString holds only a pointer to its characters; a CStringData header in front of them
 * keeps length, capacity, count and manager. Every change of text in place follows one path:
 * PrepareWrite makes the buffer private and large enough, the characters are written, and
 * SetLength records the length and terminator. Empty strings share a static nil buffer that must
 * not be written to. Running out of memory throws std::bad_alloc.
 */
#include "platform/atlstr.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <new>

namespace {

// Takes string buffers from the process heap and holds the shared nil string as a member.
class CHeapStringMgr final : public IAtlStringMgr {
 public:
  CHeapStringMgr() {
    m_nil.data.pStringMgr = this;
    m_nil.data.nDataLength = 0;
    m_nil.data.nAllocLength = 0;
    // A count above one also makes PrepareWrite treat the nil string as shared, so it is copied
    // rather than written to.
    m_nil.data.nRefs = 2;  // never reaches zero
    m_nil.ch[0] = 0;
    m_nil.ch[1] = 0;
  }
  CStringData* Allocate(int nAllocLength, int nCharSize) override {
    // The bound keeps the rounding and the byte count below from overflowing. For 2-byte
    // characters the largest accepted length is 1073741752.
    if (nAllocLength < 0 || nCharSize <= 0 || nAllocLength > (0x7FFFFFF0 / nCharSize) - 64) return nullptr;
    // Round up to limit reallocations on repeated appends.
    int n = (nAllocLength + 8) & ~7;
    // Capacity does not count the terminator, hence the extra character. A request for 5 rounds to
    // 8 and takes 18 bytes plus the header; a request for 8 rounds to 16.
    size_t bytes = sizeof(CStringData) + static_cast<size_t>(n + 1) * nCharSize;
    CStringData* p = static_cast<CStringData*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!p) return nullptr;
    p->pStringMgr = this;
    p->nRefs = 1;
    p->nAllocLength = n;
    p->nDataLength = 0;
    return p;
  }
  void Free(CStringData* pData) override {
    // The nil string lives inside the manager and was never heap memory.
    if (pData != &m_nil.data) HeapFree(GetProcessHeap(), 0, pData);
  }
  // The block may move, so the old pointer is dead after success. On failure HeapReAlloc leaves
  // the old block intact, and null is returned.
  CStringData* Reallocate(CStringData* pData, int nAllocLength, int nCharSize) override {
    if (nAllocLength < 0 || nCharSize <= 0 || nAllocLength > (0x7FFFFFF0 / nCharSize) - 64) return nullptr;
    int n = (nAllocLength + 8) & ~7;
    size_t bytes = sizeof(CStringData) + static_cast<size_t>(n + 1) * nCharSize;
    CStringData* p = static_cast<CStringData*>(HeapReAlloc(GetProcessHeap(), 0, pData, bytes));
    if (!p) return nullptr;
    p->nAllocLength = n;
    return p;
  }
  CStringData* GetNilString() override {
    // Each CString releases its buffer in the destructor, so a reference is counted here for
    // whoever receives it.
    m_nil.data.AddRef();
    return &m_nil.data;
  }
  IAtlStringMgr* Clone() override { return this; }

 private:
  // The characters sit right behind the header, the same layout that Allocate produces.
  struct {
    CStringData data;
    wchar_t ch[2];
  } m_nil;
};

HINSTANCE g_resourceInstance = nullptr;

int SafeLen(const wchar_t* psz) { return psz ? static_cast<int>(wcslen(psz)) : 0; }

[[noreturn]] void ThrowMemory() { throw std::bad_alloc(); }

}  // namespace

IAtlStringMgr* GetDefaultStringMgr() {
  // Built on first use, so strings constructed during static initialisation already find a working
  // manager.
  static CHeapStringMgr mgr;
  return &mgr;
}

void SetResourceInstance(HINSTANCE hInst) {
  InterlockedExchangePointer(reinterpret_cast<void**>(&g_resourceInstance), hInst);
}
HINSTANCE GetResourceInstance() { return g_resourceInstance; }

CString::CString() { Attach(GetDefaultStringMgr()->GetNilString()); }

CString::CString(const CString& src) {
  // Normally only the count goes up and both strings point to the same characters.
  CStringData* p = src.GetData();
  if (p->IsLocked() || p->pStringMgr != GetDefaultStringMgr()) {
    // A locked buffer, or one whose manager we may not share: copy it.
    Attach(GetDefaultStringMgr()->GetNilString());
    SetString(src.GetString(), src.GetLength());
  } else {
    p->AddRef();
    Attach(p);
  }
}

CString::CString(CString&& src) noexcept : m_pszData(src.m_pszData) {
  // The source's destructor still releases a buffer, so it must be left with a valid one.
  src.Attach(GetDefaultStringMgr()->GetNilString());
}

CString::CString(const wchar_t* psz) {
  Attach(GetDefaultStringMgr()->GetNilString());
  // A pointer value that fits in 16 bits is a resource id made with MAKEINTRESOURCE, not an
  // address. It is loaded from the string table, and a missing id leaves the string empty.
  if (psz && IS_INTRESOURCE(psz)) {
    LoadString(static_cast<UINT>(reinterpret_cast<UINT_PTR>(psz)));
  } else {
    SetString(psz);
  }
}

CString::CString(const wchar_t* pch, int nLength) {
  Attach(GetDefaultStringMgr()->GetNilString());
  SetString(pch, nLength);
}

CString::CString(const char* psz) {
  Attach(GetDefaultStringMgr()->GetNilString());
  if (!psz || !*psz) return;
  // With length -1 the result counts the terminator: "abc" gives 4, so 3 characters are reserved
  // and set. A result of 0 is a failure.
  int n = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
  if (n <= 1) return;
  wchar_t* buf = PrepareWrite(n - 1);
  MultiByteToWideChar(CP_ACP, 0, psz, -1, buf, n);
  SetLength(n - 1);
}

CString::CString(wchar_t ch, int nRepeat) {
  Attach(GetDefaultStringMgr()->GetNilString());
  if (nRepeat > 0) {
    wchar_t* buf = PrepareWrite(nRepeat);
    for (int i = 0; i < nRepeat; ++i) buf[i] = ch;
    SetLength(nRepeat);
  }
}

CString::~CString() { GetData()->Release(); }

CString& CString::operator=(const CString& src) {
  if (src.m_pszData == m_pszData) return *this;
  CStringData* pSrc = src.GetData();
  CStringData* pOld = GetData();
  // A locked destination must keep its own buffer, so the characters are copied into it instead of
  // switching to the source's buffer.
  if (pOld->IsLocked() || pSrc->IsLocked() || pSrc->pStringMgr != GetDefaultStringMgr()) {
    SetString(src.GetString(), src.GetLength());
  } else {
    // Referenced before the old buffer is released, so the source's characters stay alive
    // throughout.
    pSrc->AddRef();
    pOld->Release();
    Attach(pSrc);
  }
  return *this;
}

CString& CString::operator=(CString&& src) noexcept {
  if (this != &src) {
    // A swap: the source leaves with this string's old buffer and releases it when destroyed.
    wchar_t* p = src.m_pszData;
    src.m_pszData = m_pszData;
    m_pszData = p;
  }
  return *this;
}

// Takes `psz` as text only. Unlike the constructor, it does not accept a resource id.
CString& CString::operator=(const wchar_t* psz) {
  SetString(psz);
  return *this;
}
CString& CString::operator=(const char* psz) {
  *this = CString(psz);
  return *this;
}
CString& CString::operator=(wchar_t ch) {
  SetString(&ch, 1);
  return *this;
}

void CString::Empty() {
  CStringData* p = GetData();
  if (p->nDataLength == 0) return;
  // A locked buffer has to stay in place, so it is cut to length 0. Otherwise the storage is given
  // up for the nil string.
  if (p->IsLocked()) {
    SetLength(0);
  } else {
    p->Release();
    Attach(GetDefaultStringMgr()->GetNilString());
  }
}

// Moves this string to a private buffer with room for at least nLength characters, keeping as much
// text as fits in nLength. For "hello" and 3 it allocates for 5, copies 4 characters and ends at
// "hel". Other owners keep the old buffer, since only one reference is released.
void CString::Fork(int nLength) {
  CStringData* pOld = GetData();
  int nOldLength = pOld->nDataLength;
  CStringData* pNew = GetDefaultStringMgr()->Allocate(nLength > nOldLength ? nLength : nOldLength, sizeof(wchar_t));
  if (!pNew) ThrowMemory();
  int nCopy = (nOldLength < nLength ? nOldLength : nLength) + 1;
  memcpy(pNew->data(), pOld->data(), nCopy * sizeof(wchar_t));
  pNew->nDataLength = nOldLength < nLength ? nOldLength : nLength;
  static_cast<wchar_t*>(pNew->data())[pNew->nDataLength] = 0;
  pOld->Release();
  Attach(pNew);
}

// Grows a buffer that has a single owner. Sharing must be ruled out first, because the block can
// move under the other strings; PrepareWrite does that.
void CString::Reallocate(int nLength) {
  CStringData* pOld = GetData();
  if (pOld->nAllocLength >= nLength || nLength <= 0) return;
  CStringData* pNew = pOld->pStringMgr->Reallocate(pOld, nLength, sizeof(wchar_t));
  if (!pNew) ThrowMemory();
  Attach(pNew);
}

// Must run before any write to the characters. It returns a private buffer for nLength characters
// plus terminator and leaves the caller to set the length. Pointers fetched earlier may be stale
// afterwards.
wchar_t* CString::PrepareWrite(int nLength) {
  if (nLength < 0) nLength = 0;
  CStringData* p = GetData();
  // Shared data, the nil string or another module's manager: take our own copy.
  if (p->nRefs > 1 || p->pStringMgr != GetDefaultStringMgr() || p->nAllocLength == 0) {
    Fork(nLength);
  } else if (p->nAllocLength < nLength) {
    // Growing by at least half keeps repeated appends cheap. With capacity 16 and 17 needed, 24 is
    // requested and the manager rounds it to 32.
    int grow = p->nAllocLength + p->nAllocLength / 2;
    Reallocate(nLength > grow ? nLength : grow);
  }
  return m_pszData;
}

// Does no checks: the buffer must be private and nLength within its capacity, or other strings or
// foreign memory get overwritten.
void CString::SetLength(int nLength) {
  GetData()->nDataLength = nLength;
  m_pszData[nLength] = 0;
}

void CString::SetAt(int i, wchar_t ch) {
  // An index outside the text is ignored, including the terminator's position.
  if (i < 0 || i >= GetLength()) return;
  int n = GetLength();
  wchar_t* buf = PrepareWrite(n);
  buf[i] = ch;
}

wchar_t* CString::GetBuffer() { return GetBuffer(0); }

wchar_t* CString::GetBuffer(int nMinBufferLength) {
  int n = GetLength();
  // Never asks for less than the current length, so existing text is kept. The recorded length
  // stays as it was until ReleaseBuffer.
  wchar_t* buf = PrepareWrite(nMinBufferLength > n ? nMinBufferLength : n);
  return buf;
}

wchar_t* CString::GetBufferSetLength(int nLength) {
  wchar_t* buf = GetBuffer(nLength);
  SetLength(nLength < 0 ? 0 : nLength);
  return buf;
}

void CString::ReleaseBuffer(int nNewLength) {
  if (GetData()->nAllocLength == 0) return;  // still the nil string
  // A negative length means "measure it". The search stops at the capacity, in case the caller
  // wrote no terminator.
  if (nNewLength < 0) nNewLength = static_cast<int>(wcsnlen(m_pszData, GetData()->nAllocLength));
  if (nNewLength > GetData()->nAllocLength) nNewLength = GetData()->nAllocLength;
  SetLength(nNewLength);
}

// Here a negative length means 0 and is not measured.
void CString::ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength < 0 ? 0 : nNewLength); }

void CString::SetString(const wchar_t* psz) { SetString(psz, SafeLen(psz)); }

void CString::SetString(const wchar_t* pch, int nLength) {
  if (!pch || nLength <= 0) {
    Empty();
    return;
  }
  // The source may lie inside our own buffer.
  CStringData* p = GetData();
  const wchar_t* base = m_pszData;
  if (pch >= base && pch <= base + p->nAllocLength) {
    // Builds the text elsewhere first, since PrepareWrite could move or free the characters still
    // to be read. This is what makes assigning a string's own tail to itself work.
    CString copy(pch, 0);
    copy.Append(pch, nLength);
    *this = copy;
    return;
  }
  wchar_t* buf = PrepareWrite(nLength);
  memcpy(buf, pch, nLength * sizeof(wchar_t));
  SetLength(nLength);
}

void CString::Append(const wchar_t* psz) { Append(psz, SafeLen(psz)); }

void CString::Append(const wchar_t* pch, int nLength) {
  if (!pch || nLength <= 0) return;
  int nOld = GetLength();
  const wchar_t* base = m_pszData;
  if (pch >= base && pch <= base + GetData()->nAllocLength) {
    // The copy lies outside this buffer, so the nested call takes the normal path and goes no
    // deeper.
    CString copy(pch, nLength);
    Append(copy.GetString(), nLength);
    return;
  }
  wchar_t* buf = PrepareWrite(nOld + nLength);
  memcpy(buf + nOld, pch, nLength * sizeof(wchar_t));
  SetLength(nOld + nLength);
}

void CString::AppendChar(wchar_t ch) { Append(&ch, 1); }

void CString::Truncate(int nNewLength) {
  // Only shortens; a negative, equal or longer length changes nothing.
  if (nNewLength < 0 || nNewLength >= GetLength()) return;
  // Strings that share the buffer must keep their full text, so the cut is made in a private copy.
  PrepareWrite(GetLength());
  SetLength(nNewLength);
}

int CString::Compare(const wchar_t* psz) const { return wcscmp(m_pszData, psz ? psz : L""); }

int CString::CompareNoCase(const wchar_t* psz) const {
  int r = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, m_pszData, -1, psz ? psz : L"", -1);
  // CompareStringW answers 1, 2 or 3 for less, equal or greater; subtracting 2 turns that into -1,
  // 0 or 1.
  return r == 0 ? 0 : r - 2;
}

int CString::Find(wchar_t ch, int iStart) const {
  int n = GetLength();
  if (iStart < 0 || iStart >= n) return -1;
  const wchar_t* p = wcschr(m_pszData + iStart, ch);
  // wcschr also finds the terminator when asked for character 0, so that search is turned into
  // "not found".
  return (p && ch) ? static_cast<int>(p - m_pszData) : -1;
}

int CString::Find(const wchar_t* pszSub, int iStart) const {
  int n = GetLength();
  // Starting exactly at the end is allowed here, so an empty substring is found at position n.
  if (!pszSub || iStart < 0 || iStart > n) return -1;
  const wchar_t* p = wcsstr(m_pszData + iStart, pszSub);
  return p ? static_cast<int>(p - m_pszData) : -1;
}

int CString::ReverseFind(wchar_t ch) const {
  const wchar_t* p = wcsrchr(m_pszData, ch);
  return (p && ch) ? static_cast<int>(p - m_pszData) : -1;
}

int CString::FindOneOf(const wchar_t* pszCharSet) const {
  if (!pszCharSet) return -1;
  const wchar_t* p = wcspbrk(m_pszData, pszCharSet);
  return p ? static_cast<int>(p - m_pszData) : -1;
}

CString CString::Left(int nCount) const {
  if (nCount < 0) nCount = 0;
  // Asking for the whole text returns a copy that shares this buffer instead of a new one.
  if (nCount >= GetLength()) return *this;
  return CString(m_pszData, nCount);
}

CString CString::Right(int nCount) const {
  if (nCount < 0) nCount = 0;
  int n = GetLength();
  if (nCount >= n) return *this;
  return CString(m_pszData + n - nCount, nCount);
}

CString CString::Mid(int iFirst) const { return Mid(iFirst, GetLength() - (iFirst < 0 ? 0 : iFirst)); }

// Out-of-range arguments are clamped: Mid(4, 5) on "abcdef" cuts the count to 2 and gives "ef".
// Comparing with n - iFirst avoids the overflow that iFirst + nCount could cause.
CString CString::Mid(int iFirst, int nCount) const {
  if (iFirst < 0) iFirst = 0;
  if (nCount < 0) nCount = 0;
  int n = GetLength();
  if (iFirst > n) iFirst = n;
  if (nCount > n - iFirst) nCount = n - iFirst;
  if (iFirst == 0 && nCount == n) return *this;
  return CString(m_pszData + iFirst, nCount);
}

// Returns the next token and moves iStart behind its delimiter; iStart becomes -1 when none is
// left, which is what a loop should test. On "a;;b" with ";" the first call returns "a" and sets
// 2, the second skips the extra delimiter, returns "b" and sets 5, and the third sets -1. Empty
// tokens are thus never returned.
CString CString::Tokenize(const wchar_t* pszTokens, int& iStart) const {
  int n = GetLength();
  if (iStart < 0 || iStart >= n) {
    iStart = -1;
    return CString();
  }
  // With no delimiters the rest of the text is one token, and the following call ends the loop.
  if (!pszTokens || !*pszTokens) {
    CString r = Mid(iStart);
    iStart = n;
    return r;
  }
  const wchar_t* p = m_pszData + iStart;
  p += wcsspn(p, pszTokens);
  if (!*p) {
    iStart = -1;
    return CString();
  }
  size_t len = wcscspn(p, pszTokens);
  int first = static_cast<int>(p - m_pszData);
  iStart = first + static_cast<int>(len) + 1;
  return CString(p, static_cast<int>(len));
}

// Gives the leading run made only of characters in the set; a null set gives an empty string.
CString CString::SpanIncluding(const wchar_t* pszCharSet) const {
  return Left(static_cast<int>(wcsspn(m_pszData, pszCharSet ? pszCharSet : L"")));
}

// Gives the text before the first character of the set; a null set gives the whole string.
CString CString::SpanExcluding(const wchar_t* pszCharSet) const {
  return Left(static_cast<int>(wcscspn(m_pszData, pszCharSet ? pszCharSet : L"")));
}

CString& CString::MakeLower() {
  int n = GetLength();
  // An empty string is skipped, so it stays on the shared nil buffer.
  if (n) CharLowerBuffW(PrepareWrite(n), n);
  return *this;
}

CString& CString::MakeUpper() {
  int n = GetLength();
  if (n) CharUpperBuffW(PrepareWrite(n), n);
  return *this;
}

CString& CString::MakeReverse() {
  int n = GetLength();
  if (n > 1) {
    wchar_t* b = PrepareWrite(n);
    // The two indexes meet in the middle, so an odd-length text leaves its centre character in
    // place.
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
      wchar_t t = b[i];
      b[i] = b[j];
      b[j] = t;
    }
  }
  return *this;
}

namespace {
bool IsSpace(wchar_t c) { return iswspace(c) != 0; }
}  // namespace

CString& CString::TrimRight() {
  int n = GetLength();
  int e = n;
  while (e > 0 && IsSpace(m_pszData[e - 1])) --e;
  // When nothing was trimmed, Truncate is not called and a shared buffer stays shared.
  if (e != n) Truncate(e);
  return *this;
}

CString& CString::TrimRight(wchar_t ch) {
  int n = GetLength();
  int e = n;
  while (e > 0 && m_pszData[e - 1] == ch) --e;
  if (e != n) Truncate(e);
  return *this;
}

CString& CString::TrimRight(const wchar_t* pszTargets) {
  if (!pszTargets || !*pszTargets) return *this;
  int n = GetLength();
  int e = n;
  while (e > 0 && wcschr(pszTargets, m_pszData[e - 1])) --e;
  if (e != n) Truncate(e);
  return *this;
}

CString& CString::TrimLeft() {
  int s = 0;
  while (m_pszData[s] && IsSpace(m_pszData[s])) ++s;
  // Delete moves the remaining text to the front, so it is called once for the whole run.
  if (s) Delete(0, s);
  return *this;
}

CString& CString::TrimLeft(wchar_t ch) {
  int s = 0;
  while (m_pszData[s] && m_pszData[s] == ch) ++s;
  if (s) Delete(0, s);
  return *this;
}

CString& CString::TrimLeft(const wchar_t* pszTargets) {
  if (!pszTargets || !*pszTargets) return *this;
  // The loop must test for the terminator itself: wcschr finds character 0 in any set, so the scan
  // would otherwise run past the end.
  int s = 0;
  while (m_pszData[s] && wcschr(pszTargets, m_pszData[s])) ++s;
  if (s) Delete(0, s);
  return *this;
}

// Cutting the right end first leaves TrimLeft fewer characters to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(wchar_t ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const wchar_t* pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

int CString::Replace(wchar_t chOld, wchar_t chNew) {
  if (chOld == chNew) return 0;
  int n = GetLength();
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (m_pszData[i] == chOld) ++count;
  // Counting first means a string without a match keeps its shared buffer.
  if (!count) return 0;
  wchar_t* b = PrepareWrite(n);
  for (int i = 0; i < n; ++i)
    if (b[i] == chOld) b[i] = chNew;
  return count;
}

int CString::Replace(const wchar_t* pszOld, const wchar_t* pszNew) {
  int nOld = SafeLen(pszOld);
  // An empty search text would match at the same place forever.
  if (nOld == 0) return 0;
  int nNew = SafeLen(pszNew);
  CString out;
  int count = 0;
  const wchar_t* p = m_pszData;
  const wchar_t* hit;
  // The search resumes behind each hit, so replaced text is not searched again: "aaa" with "aa" to
  // "b" gives "ba" and a count of 1. The source stays untouched during the loop, so both arguments
  // may point into it.
  while ((hit = wcsstr(p, pszOld)) != nullptr) {
    out.Append(p, static_cast<int>(hit - p));
    out.Append(pszNew, nNew);
    p = hit + nOld;
    ++count;
  }
  if (!count) return 0;
  // Adds what follows the last hit.
  out.Append(p);
  *this = out;
  return count;
}

int CString::Remove(wchar_t ch) {
  int n = GetLength();
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (m_pszData[i] == ch) ++count;
  if (!count) return 0;
  wchar_t* b = PrepareWrite(n);
  int j = 0;
  // The write index never passes the read index, so packing in place is possible. Removing 'a'
  // from "abca" leaves "bc" with j at 2.
  for (int i = 0; i < n; ++i)
    if (b[i] != ch) b[j++] = b[i];
  SetLength(j);
  return count;
}

int CString::Insert(int iIndex, wchar_t ch) {
  wchar_t s[2] = {ch, 0};
  return Insert(iIndex, s);
}

// A position outside the text is moved to the nearer end. The result is the new length, also when
// nothing was inserted.
int CString::Insert(int iIndex, const wchar_t* psz) {
  int n = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (iIndex > n) iIndex = n;
  int add = SafeLen(psz);
  if (add) {
    CString copy(psz, add);  // psz may point into this string
    wchar_t* b = PrepareWrite(n + add);
    // Opens the gap first; the ranges may overlap, so memmove is required. Putting "cd" at 2 in
    // "abef" moves 2 characters from 2 to 4.
    memmove(b + iIndex + add, b + iIndex, (n - iIndex) * sizeof(wchar_t));
    memcpy(b + iIndex, copy.GetString(), add * sizeof(wchar_t));
    SetLength(n + add);
  }
  return GetLength();
}

int CString::Delete(int iIndex, int nCount) {
  int n = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (nCount > 0 && iIndex < n) {
    // A count reaching past the end deletes just the tail, so a huge count is fine.
    if (nCount > n - iIndex) nCount = n - iIndex;
    wchar_t* b = PrepareWrite(n);
    // Delete(1, 2) on "abcdef" moves 3 characters from 3 to 1, giving "adef" with length 4.
    memmove(b + iIndex, b + iIndex + nCount, (n - iIndex - nCount) * sizeof(wchar_t));
    SetLength(n - nCount);
  }
  return GetLength();
}

void CString::Format(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
}

void CString::FormatV(const wchar_t* pszFormat, va_list args) {
  // Formats into a separate string, so the arguments may point into this one, as when a string is
  // formatted with its own text.
  CString out;
  out.AppendFormatV(pszFormat, args);
  *this = out;
}

void CString::AppendFormat(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AppendFormatV(pszFormat, args);
  va_end(args);
}

// Measures first, then prints behind the existing text. The arguments must not point into this
// string, since PrepareWrite may move its buffer before they are read.
void CString::AppendFormatV(const wchar_t* pszFormat, va_list args) {
  if (!pszFormat) return;
  va_list count;
  // Measuring uses up an argument list, so it runs on a copy and `args` stays fresh for the
  // printing.
  va_copy(count, args);
  // The Microsoft-style runtime: %s is a wide string in wide formats.
  int n = _vscwprintf(pszFormat, count);
  va_end(count);
  // A format error or an empty result leaves the string unchanged.
  if (n <= 0) return;
  int nOld = GetLength();
  wchar_t* b = PrepareWrite(nOld + n);
  // n leaves out the terminator, so the limit is n + 1; PrepareWrite has reserved that extra
  // place.
  _vsnwprintf(b + nOld, n + 1, pszFormat, args);
  SetLength(nOld + n);
}

BOOL CString::LoadString(UINT nID) { return LoadString(nullptr, nID); }

BOOL CString::LoadString(HINSTANCE hInst, UINT nID) {
  if (!hInst) hInst = GetResourceInstance();
  const wchar_t* p = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself instead of
  // copying it. That text need not be terminated, so the returned length is used below.
  int n = ::LoadStringW(hInst, nID, reinterpret_cast<LPWSTR>(&p), 0);
  if (n <= 0 || !p) {
    Empty();
    return FALSE;
  }
  SetString(p, n);
  return TRUE;
}

// Copies by length, so embedded nulls survive. The caller must free the result with SysFreeString.
BSTR CString::AllocSysString() const { return SysAllocStringLen(m_pszData, GetLength()); }

CString operator+(const CString& a, const CString& b) {
  // Shares a's buffer at first; Append then makes a private copy, so `a` itself is not changed.
  CString r(a);
  r.Append(b.GetString(), b.GetLength());
  return r;
}
CString operator+(const CString& a, const wchar_t* b) {
  CString r(a);
  r.Append(b);
  return r;
}
CString operator+(const wchar_t* a, const CString& b) {
  CString r(a);
  r.Append(b.GetString(), b.GetLength());
  return r;
}
CString operator+(const CString& a, wchar_t b) {
  CString r(a);
  r.AppendChar(b);
  return r;
}
CString operator+(wchar_t a, const CString& b) {
  // The 1 is a repeat count: this constructor builds a string of one character.
  CString r(a, 1);
  r.Append(b.GetString(), b.GetLength());
  return r;
}
