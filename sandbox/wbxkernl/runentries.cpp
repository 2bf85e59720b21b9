// Objects 4 and 78: the system's startup entries over the machine's Run key
// and the changer that switches them. Entries of kind 0 are the values of
// HKLM "...\CurrentVersion\Run" followed by the disabled Run entries the
// stand-in keeps (added through SandboxRunEntryAdd); switching a disabled
// one on writes it back as a Run value.
#include <windows.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "iface/engine/startopt.h"
#include "sandbox/wbxkernl/bootobjects.h"
#include "sandbox/common/comobject.h"

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunState {
  RunState() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::vector<std::pair<std::wstring, std::wstring>> disabled;  // name, program
  std::wstring journal;
  BOOL changerAvailable = TRUE;
};
// Allocated once and never freed, so objects released late in the process still find a working
// lock.
RunState& State() {
  static RunState* state = new RunState;
  return *state;
}

class CText final : public CCountedObject<IStUpText> {
 public:
  explicit CText(std::wstring text) : m_text(std::move(text)) {}
  int32_t WBX_CALL Kind() override { return 0; }
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }
  int32_t WBX_CALL IsNonEmpty() override { return !m_text.empty(); }
  int32_t WBX_CALL CompareNoCase(const wchar_t* other) override {
    return lstrcmpiW(m_text.c_str(), other ? other : L"");
  }

 private:
  std::wstring m_text;
};

// Each call makes a new text object with its own copy, so the text stays valid after the entry it
// came from is released. The caller owns the reference.
HRESULT HandText(const std::wstring& text, IStUpText** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CText(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// For the parts a Run entry does not have: clears the result so the caller is not left with a
// stale pointer, and accepts a null out.
HRESULT NoObject(void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

class CRunEntry final : public CCountedObject<IStUpInfo> {
 public:
  CRunEntry(std::wstring name, std::wstring program, bool enabled)
      : m_name(std::move(name)), m_program(std::move(program)), m_enabled(enabled) {}
  int32_t WBX_CALL Kind() override { return 0; }
  HRESULT WBX_CALL GetName(IStUpText** out) override { return HandText(m_name, out); }
  // A Run entry consists of a name and a command only, so the name serves as second text too, and
  // the command as both program and file.
  HRESULT WBX_CALL GetSecondText(IStUpText** out) override { return HandText(m_name, out); }
  HRESULT WBX_CALL GetProgram(IStUpText** out) override { return HandText(m_program, out); }
  HRESULT WBX_CALL GetFile(IStUpText** out) override { return HandText(m_program, out); }
  // Arguments are not split off: for the value "C:\\a.exe /min" GetProgram and GetFile both return
  // the whole string.
  HRESULT WBX_CALL GetArguments(IStUpText** out) override { return NoObject(reinterpret_cast<void**>(out)); }
  int32_t WBX_CALL GetKind() override { return 0; }
  int32_t WBX_CALL GetLocation() override { return 2; }
  int32_t WBX_CALL GetStartState() override { return m_enabled ? kStartStateEnabled : kStartStateDisabled; }
  HRESULT WBX_CALL GetStateChangeTime(int64_t* out) override {
    if (out) *out = 0;
    return S_OK;
  }
  HRESULT WBX_CALL GetLinkedEntry(IStUpInfo** out) override { return NoObject(reinterpret_cast<void**>(out)); }
  HRESULT WBX_CALL GetLinkedEntryEx(IStUpInfoEx** out) override { return NoObject(reinterpret_cast<void**>(out)); }
  HRESULT WBX_CALL GetLinkObject(IStUpLink** out) override { return NoObject(reinterpret_cast<void**>(out)); }
  int32_t WBX_CALL IsInvalid() override { return 0; }
  HRESULT WBX_CALL GetNote(BSTR* out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::wstring m_name, m_program;
  bool m_enabled;
};

class CStartupEntries final : public CCountedObject<IWbxStartupEntries> {
 public:
  // Takes a snapshot: Run values first, then the disabled entries. Later switches and additions
  // show only in an object created afterwards, so indexes stay stable for the life of this one.
  CStartupEntries() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {}, data[1024] = {};
        // The size passed leaves out the last wchar_t. Registry strings may be stored without a
        // terminator, and the zeroed buffer then supplies one: at most 2046 of the 2048 bytes are
        // filled.
        DWORD nameChars = ARRAYSIZE(name), type = 0, bytes = sizeof(data) - sizeof(wchar_t);
        LONG r = RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        // Values that are not strings, or whose name or data does not fit the buffers, are left
        // out of the list. REG_EXPAND_SZ data is kept as stored, with its variables unexpanded.
        if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        m_entries.push_back({name, data, true});
      }
      RegCloseKey(key);
    }
    EnterCriticalSection(&State().lock);
    // Copied under the lock because the exports may change the list from another thread. With
    // three Run values and two disabled entries, the disabled ones get indexes 3 and 4.
    for (const auto& d : State().disabled) m_entries.push_back({d.first, d.second, false});
    LeaveCriticalSection(&State().lock);
  }
  int32_t WBX_CALL Kind() override { return 4; }
  int32_t WBX_CALL GetCount() override { return int32_t(m_entries.size()); }
  HRESULT WBX_CALL GetEntry(int32_t index, IStUpInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_entries.size()) return E_INVALIDARG;
    const Entry& e = m_entries[size_t(index)];
    *out = new (std::nothrow) CRunEntry(e.name, e.program, e.enabled);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  struct Entry {
    std::wstring name, program;
    bool enabled;
  };
  std::vector<Entry> m_entries;
};

class CEntryChanger final : public CCountedObject<IWbxEntryChanger> {
 public:
  ~CEntryChanger() override {
    if (m_entries) m_entries->Release();
  }
  int32_t WBX_CALL Kind() override { return 78; }
  // The changer keeps a reference but reads nothing from the entries object; SetEntryState only
  // requires that one was attached.
  HRESULT WBX_CALL Attach(IWbxStartupEntries* entries) override {
    if (!entries) return E_POINTER;
    // The new reference is taken before the old one is dropped, so attaching the same object again
    // cannot destroy it in between.
    entries->AddRef();
    if (m_entries) m_entries->Release();
    m_entries = entries;
    return S_OK;
  }
  // S_OK means a disabled entry was found and switched on. An unknown name, a live Run value or a
  // state other than enabled changes nothing and gives S_FALSE, but the call is in the journal all
  // the same.
  HRESULT WBX_CALL SetEntryState(const wchar_t* name, int32_t state, int32_t mode, int32_t flags) override {
    if (!m_entries || !name) return E_UNEXPECTED;
    EnterCriticalSection(&State().lock);
    State().journal += L"switch " + std::wstring(name) + L" " + std::to_wstring(state) + L" " + std::to_wstring(mode) +
                       L" " + std::to_wstring(flags) + L"\n";
    HRESULT hr = S_FALSE;
    auto& disabled = State().disabled;
    for (size_t i = 0; i < disabled.size(); ++i) {
      // Names compare without regard to case, as registry value names do. Of several disabled
      // entries with one name, the first added is taken.
      if (lstrcmpiW(disabled[i].first.c_str(), name) != 0 || state != kStartStateEnabled) continue;
      const std::wstring& program = disabled[i].second;
      // The byte count includes the terminator: "a.exe" has 5 characters, so (5 + 1) * 2 = 12
      // bytes are written.
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, disabled[i].first.c_str(), REG_SZ, program.c_str(),
                      DWORD((program.size() + 1) * sizeof(wchar_t)));
      // Must come after the write, because program refers to the string inside this element.
      disabled.erase(disabled.begin() + ptrdiff_t(i));
      hr = S_OK;
      break;
    }
    LeaveCriticalSection(&State().lock);
    return hr;
  }

 private:
  IWbxStartupEntries* m_entries = nullptr;
};

}  // namespace

HRESULT CreateStartupEntriesObject(IWbxPlugin** out) {
  *out = new (std::nothrow) CStartupEntries;
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateEntryChangerObject(IWbxPlugin** out) {
  EnterCriticalSection(&State().lock);
  BOOL available = State().changerAvailable;
  LeaveCriticalSection(&State().lock);
  if (!available) return E_NOINTERFACE;
  *out = new (std::nothrow) CEntryChanger;
  return *out ? S_OK : E_OUTOFMEMORY;
}

extern "C" {

// A disabled Run entry that object 4 lists after the live Run values.
__declspec(dllexport) void __stdcall SandboxRunEntryAdd(const wchar_t* name, const wchar_t* program) {
  // Null strings are stored as empty ones. Duplicates are kept, and each gets an entry of its own
  // in the list.
  EnterCriticalSection(&State().lock);
  State().disabled.emplace_back(name ? name : L"", program ? program : L"");
  LeaveCriticalSection(&State().lock);
}

// Forgets the disabled entries and the journal; the changer is available.
__declspec(dllexport) void __stdcall SandboxRunEntriesReset() {
  // Leaves the registry alone: Run values that the changer wrote stay there, and entry objects
  // made earlier keep their snapshot.
  EnterCriticalSection(&State().lock);
  State().disabled.clear();
  State().journal.clear();
  State().changerAvailable = TRUE;
  LeaveCriticalSection(&State().lock);
}

// FALSE: the kernel hands out no object 78.
__declspec(dllexport) void __stdcall SandboxRunChangerAvailable(BOOL available) {
  EnterCriticalSection(&State().lock);
  State().changerAvailable = available;
  LeaveCriticalSection(&State().lock);
}

// The changer's calls so far, "switch <name> <state> <mode> <flags>" each.
__declspec(dllexport) int __stdcall SandboxRunEntriesJournal(wchar_t* buf, int capacity) {
  EnterCriticalSection(&State().lock);
  // The full length without the terminator, whatever was copied. A caller can pass null to learn
  // it, then call again with room for one character more.
  int n = int(State().journal.size());
  if (buf && capacity > 0) lstrcpynW(buf, State().journal.c_str(), capacity);
  LeaveCriticalSection(&State().lock);
  return n;
}

}  // extern "C"
