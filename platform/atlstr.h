// CString: a reference-counted UTF-16 string.
//
// The object is one pointer to its characters; a CStringData header sits just
// before them. Other modules of the suite hand such strings to us by value and
// we hand them back, so the header layout and the manager's slot order must
// stay as they are: a string is always freed through the manager that made it.
#pragma once

#include <windows.h>
#include <stdarg.h>

#include <cstddef>

struct CStringData;

// Slot order is relied upon by strings coming from other modules.
struct IAtlStringMgr {
  virtual CStringData* Allocate(int nAllocLength, int nCharSize) = 0;
  virtual void Free(CStringData* pData) = 0;
  virtual CStringData* Reallocate(CStringData* pData, int nAllocLength, int nCharSize) = 0;
  virtual CStringData* GetNilString() = 0;
  virtual IAtlStringMgr* Clone() = 0;
};

struct CStringData {
  IAtlStringMgr* pStringMgr;
  int nDataLength;   // characters, without the terminator
  int nAllocLength;  // characters, without the terminator
  long nRefs;        // negative while a buffer is handed out

  void* data() { return this + 1; }
  void AddRef() { InterlockedIncrement(&nRefs); }
  bool IsLocked() const { return nRefs < 0; }
  bool IsShared() const { return nRefs > 1; }
  void Lock() {
    nRefs--;
    if (nRefs == 0) nRefs = -1;
  }
  void Unlock() {
    if (IsLocked()) {
      nRefs++;
      if (nRefs == 0) nRefs = 1;
    }
  }
  void Release() {
    if (InterlockedDecrement(&nRefs) <= 0) pStringMgr->Free(this);
  }
};
static_assert(sizeof(CStringData) == 16, "CStringData header is shared with other modules");

// The process heap manager every CString of this module uses.
IAtlStringMgr* GetDefaultStringMgr();

class CString {
 public:
  CString();
  CString(const CString& src);
  CString(CString&& src) noexcept;
  CString(const wchar_t* psz);
  CString(const wchar_t* pch, int nLength);
  CString(const char* psz);  // converted from the ANSI code page
  CString(wchar_t ch, int nRepeat = 1);
  ~CString();

  CString& operator=(const CString& src);
  CString& operator=(CString&& src) noexcept;
  CString& operator=(const wchar_t* psz);
  CString& operator=(const char* psz);
  CString& operator=(wchar_t ch);

  CString& operator+=(const CString& s) {
    Append(s.GetString(), s.GetLength());
    return *this;
  }
  CString& operator+=(const wchar_t* psz) {
    Append(psz);
    return *this;
  }
  CString& operator+=(wchar_t ch) {
    AppendChar(ch);
    return *this;
  }

  int GetLength() const { return GetData()->nDataLength; }
  int GetAllocLength() const { return GetData()->nAllocLength; }
  bool IsEmpty() const { return GetLength() == 0; }
  void Empty();
  const wchar_t* GetString() const { return m_pszData; }
  operator const wchar_t*() const { return m_pszData; }
  wchar_t GetAt(int i) const { return m_pszData[i]; }
  wchar_t operator[](int i) const { return m_pszData[i]; }
  void SetAt(int i, wchar_t ch);

  wchar_t* GetBuffer();
  wchar_t* GetBuffer(int nMinBufferLength);
  wchar_t* GetBufferSetLength(int nLength);
  void ReleaseBuffer(int nNewLength = -1);
  void ReleaseBufferSetLength(int nNewLength);
  void SetString(const wchar_t* psz);
  void SetString(const wchar_t* pch, int nLength);
  void Append(const wchar_t* psz);
  void Append(const wchar_t* pch, int nLength);
  void AppendChar(wchar_t ch);
  void Truncate(int nNewLength);

  int Compare(const wchar_t* psz) const;
  int CompareNoCase(const wchar_t* psz) const;
  int Find(wchar_t ch, int iStart = 0) const;
  int Find(const wchar_t* pszSub, int iStart = 0) const;
  int ReverseFind(wchar_t ch) const;
  int FindOneOf(const wchar_t* pszCharSet) const;

  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString Mid(int iFirst) const;
  CString Mid(int iFirst, int nCount) const;
  CString Tokenize(const wchar_t* pszTokens, int& iStart) const;
  CString SpanIncluding(const wchar_t* pszCharSet) const;
  CString SpanExcluding(const wchar_t* pszCharSet) const;

  CString& MakeLower();
  CString& MakeUpper();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(wchar_t ch);
  CString& Trim(const wchar_t* pszTargets);
  CString& TrimLeft();
  CString& TrimLeft(wchar_t ch);
  CString& TrimLeft(const wchar_t* pszTargets);
  CString& TrimRight();
  CString& TrimRight(wchar_t ch);
  CString& TrimRight(const wchar_t* pszTargets);

  int Replace(wchar_t chOld, wchar_t chNew);
  int Replace(const wchar_t* pszOld, const wchar_t* pszNew);
  int Remove(wchar_t ch);
  int Insert(int iIndex, wchar_t ch);
  int Insert(int iIndex, const wchar_t* psz);
  int Delete(int iIndex, int nCount = 1);

  void Format(const wchar_t* pszFormat, ...);
  void FormatV(const wchar_t* pszFormat, va_list args);
  void AppendFormat(const wchar_t* pszFormat, ...);
  void AppendFormatV(const wchar_t* pszFormat, va_list args);

  // Loads a string-table entry of the given module (the resource handle set
  // by SetResourceInstance when hInst is NULL).
  BOOL LoadString(UINT nID);
  BOOL LoadString(HINSTANCE hInst, UINT nID);

  BSTR AllocSysString() const;

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const wchar_t* b);
  friend CString operator+(const wchar_t* a, const CString& b);
  friend CString operator+(const CString& a, wchar_t b);
  friend CString operator+(wchar_t a, const CString& b);

  friend bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
  friend bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
  friend bool operator==(const wchar_t* a, const CString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return a.Compare(b) != 0; }
  friend bool operator!=(const CString& a, const wchar_t* b) { return a.Compare(b) != 0; }
  friend bool operator!=(const wchar_t* a, const CString& b) { return b.Compare(a) != 0; }
  friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }

  CStringData* GetData() const { return reinterpret_cast<CStringData*>(m_pszData) - 1; }

 private:
  void Attach(CStringData* pData) { m_pszData = static_cast<wchar_t*>(pData->data()); }
  wchar_t* PrepareWrite(int nLength);
  void Fork(int nLength);
  void Reallocate(int nLength);
  void SetLength(int nLength);

  wchar_t* m_pszData;
};
static_assert(sizeof(CString) == sizeof(void*), "CString is passed by value across modules");

// The module whose string table CString::LoadString reads by default.
void SetResourceInstance(HINSTANCE hInst);
HINSTANCE GetResourceInstance();
