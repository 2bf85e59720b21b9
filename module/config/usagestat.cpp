/*
 * Builds tagged one-line usage records and hands them to a log object whose factory comes from a
 * library loaded at run time. A reporter is used in the order Load, Open, Write, Close, Unload:
 * Load finds the factory, Open makes the log with it, and Write and Close need that log. Open,
 * Write and Close return 0 and do nothing when what they need is absent, so a caller may run
 * through the sequence even with statistics off.
 */
#include "module/config/usagestat.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <new>

#include "module/config/config.h"
#include "module/system/knownpath.h"

namespace {

const wchar_t kUsageKey[] = L"Software\\RezuveRadi";
const wchar_t kLogSubfolder[] = L"RezuveRadi\\LogInfo";
HookSlot<PFN_CreateObject> g_factoryForTesting;

bool IsTagBreaker(wchar_t c) { return c == L'<' || c == L'>' || c < 0x20 || c == 0x7F; }

// Appends to what the caller has already built, so the tag's own brackets are not filtered; a null
// text adds nothing. As a name "a=b<c" becomes "abc", as a value "a=bc".
void AppendCleaned(CString& out, const wchar_t* text, bool isName) {
  if (!text) return;
  for (; *text; ++text) {
    if (IsTagBreaker(*text) || (isName && *text == L'=')) continue;
    out += *text;
  }
}

// The capacity counts characters, not bytes, and includes the terminator: longer text is cut and
// still ends in a null.
void CopyField(wchar_t* field, size_t capacity, const wchar_t* text) {
  lstrcpynW(field, text, static_cast<int>(capacity));
}

}  // namespace

bool IsUsageStatEnabled() {
  DWORD type = 0;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  LSTATUS status = SHGetValueW(HKEY_CURRENT_USER, kUsageKey, L"EnableUE", &type, &value, &bytes);
  // Not found covers a missing key as well as a missing value. Other errors fall through and count
  // as off.
  if (status == ERROR_FILE_NOT_FOUND) return true;
  // A value of another type is not a "1" the user set.
  return status == ERROR_SUCCESS && type == REG_DWORD && bytes == sizeof(value) && value == 1;
}

CString MakeUsageTag(const wchar_t* name, const wchar_t* value) {
  CString tag(L"<");
  AppendCleaned(tag, name, true);
  tag += L'=';
  AppendCleaned(tag, value, false);
  tag += L'>';
  return tag;
}

CString MakeUsageTag(const wchar_t* name, int value) {
  wchar_t digits[16];
  // The longest result, "-2147483648", takes 12 characters with its terminator.
  wsprintfW(digits, L"%d", value);
  return MakeUsageTag(name, digits);
}

void BuildStatLogRecord(StatLogRecord* record) {
  ZeroMemory(record, sizeof(*record));
  record->size = sizeof(*record);
  CopyField(record->product, ARRAYSIZE(record->product), L"Rezuveradi");
  CopyField(record->feature, ARRAYSIZE(record->feature), L"bramlet");
  wchar_t folder[MAX_PATH] = {};
  // PathAppendW also fails when the joined path would not fit in MAX_PATH; the record then carries
  // the bare relative folder.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) && folder[0] &&
      PathAppendW(folder, kLogSubfolder)) {
    CopyField(record->folder, ARRAYSIZE(record->folder), folder);
  } else {
    CopyField(record->folder, ARRAYSIZE(record->folder), kLogSubfolder);
  }
}

HookSlot<PFN_CreateObject>& StatLogFactoryForTesting() { return g_factoryForTesting; }

int UsageStatReporter::Load() {
  if (!IsUsageStatEnabled()) return 0;
  if (m_loaded) return 1;
  // Set before the attempt, so a failed binding is not tried again by later calls.
  m_loaded = 1;
  if (PFN_CreateObject factory = g_factoryForTesting.Get()) {
    m_createObject = factory;
    return 1;
  }
  try {
    CString path;
    if (GetKnownPath(kPathModuleFolder, path)) {
      AppendPath(path, L"..\\VantalBase.dll");
      m_module = LoadCheckedSiblingLibrary(path);
      if (m_module) m_createObject = reinterpret_cast<PFN_CreateObject>(GetProcAddress(m_module, "CreateObject"));
    }
  } catch (const std::bad_alloc&) {
  }
  return 1;
}

int UsageStatReporter::Open() {
  if (!m_createObject || m_log) return 0;
  IStatLogFile* log = nullptr;
  if (FAILED(m_createObject(CLSID_StatLogFile, reinterpret_cast<void**>(&log))) || !log) return 0;
  StatLogRecord record;
  BuildStatLogRecord(&record);
  if (FAILED(log->Open(&record))) {
    // Nothing may be written to a log that did not open; a later Open may
    // try again.
    log->Release();
    return 0;
  }
  // Stored only after a successful open, so a non-null m_log is one that can be written to.
  m_log = log;
  return 1;
}

int UsageStatReporter::Write(const wchar_t* line) {
  if (!m_log) return 0;
  try {
    // One record is one line: line breaks inside it would start another.
    CString text;
    if (line) {
      for (const wchar_t* p = line; *p; ++p) {
        if (*p != L'\r' && *p != L'\n') text += *p;
      }
    }
    // Added after the filtering, so a null line still yields a record holding the version tag
    // alone.
    text += L"<funver=" VELOX_USAGE_FUNVER L">";
    return SUCCEEDED(m_log->WriteLine(text)) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int UsageStatReporter::Close() {
  if (!m_log) return 0;
  HRESULT hr = m_log->Close();
  // Released even when closing failed, which frees the reporter for another Open.
  m_log->Release();
  m_log = nullptr;
  return SUCCEEDED(hr) ? 1 : 0;
}

void UsageStatReporter::Unload() {
  // The log goes before the library, because the code behind its methods lives there.
  if (m_log) {
    m_log->Close();
    m_log->Release();
    m_log = nullptr;
  }
  m_createObject = nullptr;
  if (m_module) {
    FreeLibrary(m_module);
    m_module = nullptr;
  }
}
