/*
 * Serves file icons from a cache and fills that cache on a worker thread. RequestIcon reduces a
 * command line to a key, looks it up and, on a miss, queues the key and wakes the worker;
 * WorkerMain takes requests off the queue and ProcessRequest has the three sizes of a file loaded
 * together. Caller and worker meet in Shared, where one lock guards the cache and another the
 * queue, and no code here holds both at once. Cached handles are destroyed only with Shared.
 */
#include "module/suite/iconloader.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <list>
#include <new>
#include <vector>

#include "module/suite/kernel.h"
#include "module/errors/VNTL.h"

namespace {

const int kIconSizes[3] = {48, 32, 16};

struct IconCacheEntry {
  std::wstring key;
  HICON icons[3] = {};  // in the order of kIconSizes
};

struct IconRequest {
  std::wstring key;
  int width;
  int height;
};

void DestroyIconHandle(HICON icon) {
  if (icon) DestroyIcon(icon);
}

void CutAtFirst(std::wstring& text, const wchar_t* marker) {
  size_t at = text.find(marker);
  if (at != std::wstring::npos) text.erase(at);
}

// A marker that ends the text is left in place, so a bare "rundll32.exe " is not cut down to
// nothing.
void DropThrough(std::wstring& text, const wchar_t* marker) {
  size_t at = text.find(marker);
  size_t end = at == std::wstring::npos ? at : at + wcslen(marker);
  if (at != std::wstring::npos && end < text.size()) text.erase(0, end);
}

}  // namespace

std::wstring NormaliseIconKey(const wchar_t* key) {
  std::wstring text(key ? key : L"");
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  DropThrough(text, L"rundll32.exe ");
  DropThrough(text, L"rundll32 ");
  CutAtFirst(text, L" //");
  CutAtFirst(text, L" --");
  // A dash option only after a file extension: "a.exe -s" loses " -s", but a
  // folder called "my -app" keeps its name, and then so does the rest.
  size_t dash = text.find(L" -");
  // In "a.exe -s" dash is 5 and text[1] is the dot. Requiring more than 4 also keeps dash - 4 from
  // wrapping; an extension must have three characters to pass.
  if (dash != std::wstring::npos && dash > 4 && text[dash - 4] == L'.') text.erase(dash);
  CutAtFirst(text, L" %");
  CutAtFirst(text, L" ,");
  CutAtFirst(text, L",");
  size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  size_t last = text.find_last_not_of(L" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::wstring ParseIconLocation(const std::wstring& key) {
  std::wstring path;
  path.reserve(key.size());
  for (size_t i = 0; i < key.size(); ++i) {
    wchar_t c = key[i];
    if (c == L'"') continue;
    bool slash = c == L'\\' || c == L'/';
    // Compares with the last character written, not the last one read, so a dropped quote between
    // two equal slashes does not keep both. A backslash next to a forward slash stays.
    if (slash && !path.empty() && path.back() == c && i > 0) continue;
    path.push_back(c);
  }
  return path;
}

// The loader and its worker each hold one reference: a worker that outlives
// the loader's wait frees everything itself when it ends, so no thread is
// ever killed while it holds a lock or the heap.
struct FileIconLoader::Shared : CWorkerState {
  Shared() {
    InitializeCriticalSection(&cacheLock);
    InitializeCriticalSection(&queueLock);
  }

  bool FindCachedIcon(const std::wstring& key, int size, HICON* out);
  HICON ProcessRequest(const std::wstring& rawKey, int width);
  IconCacheEntry* LoadIconSet(const std::wstring& key);
  bool FileExistsUnredirected(const std::wstring& path);
  HICON ExtractFallbackIcon(const std::wstring& path, int size);
  bool SwitchOff(void** state);
  bool SwitchBack(void* state);
  void WorkerMain();
  // SHGetFileInfoW reaches the shell's COM objects: the worker has COM.
  static void WorkerBody(CWorkerState* state) { static_cast<Shared*>(state)->WorkerMain(); }

  CRITICAL_SECTION cacheLock;
  std::vector<IconCacheEntry*> cache;
  IWbxFileHelper* volatile fileHelper = nullptr;
  HANDLE wakeEvent = nullptr;
  HANDLE volatile drainedEvent = nullptr;
  CRITICAL_SECTION queueLock;
  std::list<IconRequest> queue;

 protected:
  ~Shared() override {
    for (IconCacheEntry* entry : cache) {
      for (HICON icon : entry->icons) DestroyIconHandle(icon);
      delete entry;
    }
    if (IWbxFileHelper* helper = fileHelper) ReleaseKernelObject(helper);
    if (wakeEvent) CloseHandle(wakeEvent);
    DeleteCriticalSection(&queueLock);
    DeleteCriticalSection(&cacheLock);
  }
};

// The caller holds cacheLock. True means that the key has an entry, even when the handle for that
// size is NULL, so callers must test the handle too; a size outside kIconSizes gives false.
bool FileIconLoader::Shared::FindCachedIcon(const std::wstring& key, int size, HICON* out) {
  for (IconCacheEntry* entry : cache) {
    if (lstrcmpiW(entry->key.c_str(), key.c_str()) != 0) continue;
    for (int i = 0; i < 3; ++i) {
      if (kIconSizes[i] == size) {
        *out = entry->icons[i];
        return true;
      }
    }
  }
  return false;
}

// True with a null state can mean that nothing had to be switched. After true, the caller owes a
// SwitchBack with the same state.
bool FileIconLoader::Shared::SwitchOff(void** state) {
  *state = nullptr;
  CProfiledPtr<IWbxFileHelper> helper(fileHelper);
  if (!helper) return false;
  if (!helper->IsRedirectionNeeded()) return true;
  return helper->DisableRedirection(state) != 0;
}

bool FileIconLoader::Shared::SwitchBack(void* state) {
  CProfiledPtr<IWbxFileHelper> helper(fileHelper);
  if (!helper) return false;
  if (!helper->IsRedirectionNeeded()) return true;
  return helper->RevertRedirection(state) != 0;
}

bool FileIconLoader::Shared::FileExistsUnredirected(const std::wstring& path) {
  CProfiledPtr<IWbxFileHelper> helper(fileHelper);
  bool redirect = helper && helper->IsRedirectionNeeded();
  void* state = nullptr;
  if (redirect) helper->DisableRedirection(&state);
  bool exists = PathFileExistsW(path.c_str()) != FALSE;
  if (redirect) helper->RevertRedirection(state);
  return exists;
}

HICON FileIconLoader::Shared::ExtractFallbackIcon(const std::wstring& path, int size) {
  // ExtractIconW answers 1 for a file that holds no icons: that is no handle.
  HICON icon = ExtractIconW(GetModuleHandleW(nullptr), path.c_str(), 0);
  if (reinterpret_cast<UINT_PTR>(icon) > 1) return icon;
  void* state = nullptr;
  if (!SwitchOff(&state)) return nullptr;
  SHFILEINFOW info = {};
  UINT flags = SHGFI_ICON | (size == 32 ? SHGFI_LARGEICON : SHGFI_SMALLICON);
  DWORD_PTR ok = SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), flags);
  HICON found = ok ? info.hIcon : nullptr;
  if (!SwitchBack(state)) {
    DestroyIconHandle(found);
    return nullptr;
  }
  return found;
}

// Loads without a lock, since disk and shell may be slow, and takes cacheLock just to merge the
// result. An existing file that yields no icon still gets an entry with NULL handles, which later
// requests try to fill.
IconCacheEntry* FileIconLoader::Shared::LoadIconSet(const std::wstring& key) {
  if (!fileHelper) return nullptr;
  std::wstring path = ParseIconLocation(key);
  if (path.empty() || !FileExistsUnredirected(path)) return nullptr;

  HICON made[3] = {};
  for (int i = 0; i < 3; ++i) {
    void* state = nullptr;
    bool switched = SwitchOff(&state);
    HICON icon = nullptr;
    if (switched) {
      UINT id = 0;
      if (PrivateExtractIconsW(path.c_str(), 0, kIconSizes[i], kIconSizes[i], &icon, &id, 1, LR_LOADFROMFILE) != 1)
        icon = nullptr;
    }
    // SwitchBack runs only after a successful SwitchOff. Either failure drops the sizes made so
    // far and caches nothing, so a later request starts afresh.
    if (!switched || !SwitchBack(state)) {
      DestroyIconHandle(icon);
      for (HICON m : made) DestroyIconHandle(m);
      return nullptr;
    }
    if (!icon) icon = ExtractFallbackIcon(path, kIconSizes[i]);
    made[i] = icon;
  }

  // A key loaded again (a size came out NULL before) fills the gaps of its
  // entry rather than adding another: handles already handed out stay
  // valid, and the cache holds one entry per key.
  EnterCriticalSection(&cacheLock);
  IconCacheEntry* entry = nullptr;
  for (IconCacheEntry* e : cache) {
    if (lstrcmpiW(e->key.c_str(), key.c_str()) == 0) {
      entry = e;
      break;
    }
  }
  if (!entry) {
    entry = new (std::nothrow) IconCacheEntry;
    if (entry) {
      entry->key = key;
      cache.push_back(entry);
    }
  }
  for (int i = 0; i < 3; ++i) {
    // A new handle goes into the entry or is destroyed. If only 32 was missing, made[1] is stored
    // while the new 48 and 16 are freed; without an entry all three are.
    if (entry && !entry->icons[i]) {
      entry->icons[i] = made[i];
    } else {
      DestroyIconHandle(made[i]);
    }
  }
  LeaveCriticalSection(&cacheLock);
  return entry;
}

HICON FileIconLoader::Shared::ProcessRequest(const std::wstring& rawKey, int width) {
  if (rawKey.empty()) return nullptr;
  std::wstring key = NormaliseIconKey(rawKey.c_str());
  HICON icon = nullptr;
  EnterCriticalSection(&cacheLock);
  bool found = FindCachedIcon(key, width, &icon);
  LeaveCriticalSection(&cacheLock);
  // An entry whose handle is NULL falls through to another load.
  if (found && icon) return icon;
  if (!LoadIconSet(key)) return nullptr;
  EnterCriticalSection(&cacheLock);
  icon = nullptr;
  FindCachedIcon(key, width, &icon);
  LeaveCriticalSection(&cacheLock);
  return icon;
}

void FileIconLoader::Shared::WorkerMain() {
  HANDLE waits[2] = {wakeEvent, QuitEvent()};
  for (;;) {
    // When both events are signalled the lower index wins, so a stop can arrive here as a wake;
    // the Quitting test in the inner loop catches it.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    for (;;) {
      // A stop ends the work between two requests: the loader's owner is
      // going away and nobody will ask for the rest.
      if (Quitting()) return;
      EnterCriticalSection(&queueLock);
      bool have = !queue.empty();
      IconRequest request;
      if (have) {
        request = std::move(queue.front());
        queue.pop_front();
      }
      bool drained = queue.empty();
      LeaveCriticalSection(&queueLock);
      // Runs outside queueLock so that RequestIcon does not wait for a load. A request queued
      // meanwhile sets the auto-reset wakeEvent, so the next outer wait returns at once even if
      // drained was already true.
      if (have) ProcessRequest(request.key, request.width);
      if (drained) {
        if (HANDLE e = drainedEvent) SetEvent(e);
        break;
      }
    }
  }
}

FileIconLoader::FileIconLoader() : m_shared(new Shared) {}

FileIconLoader::~FileIconLoader() {
  Shared* s = m_shared;
  // A worker stuck in the shell beyond the wait is left to finish on its
  // own; it holds a reference on the shared state and on this module.
  m_worker.Stop(5000);
  EnterCriticalSection(&s->queueLock);
  s->queue.clear();
  LeaveCriticalSection(&s->queueLock);
  s->Release();
}

void FileIconLoader::SetDrainedEvent(HANDLE event) { m_shared->drainedEvent = event; }

// Creates the helper, the event and the worker on demand and without a lock, so calls must come
// from one thread.
HICON FileIconLoader::RequestIcon(const wchar_t* key, int width, int height) {
  Shared* s = m_shared;
  if (!s->fileHelper && g_pfnWbxPlugin) {
    s->fileHelper = static_cast<IWbxFileHelper*>(CreateKernelObject(kWbxFileHelper));
  }
  if (!key || !*key) return nullptr;
  std::wstring normal = NormaliseIconKey(key);

  HICON icon = nullptr;
  EnterCriticalSection(&s->cacheLock);
  s->FindCachedIcon(normal, width, &icon);
  LeaveCriticalSection(&s->cacheLock);
  if (icon) return icon;

  EnterCriticalSection(&s->queueLock);
  bool queued = false;
  // Keeps a page that asks on every refresh from piling up equal requests. Sizes 16 and 32 of one
  // key are two requests, but loading the first normally fills both, and the second then hits the
  // cache.
  for (const IconRequest& r : s->queue) {
    if (r.width == width && r.height == height && lstrcmpiW(r.key.c_str(), normal.c_str()) == 0) {
      queued = true;
      break;
    }
  }
  if (!queued) {
    try {
      // An exception must not skip the LeaveCriticalSection below, or the worker would block on
      // queueLock for good.
      s->queue.push_back(IconRequest{normal, width, height});
    } catch (...) {
      VN_CAUGHT_ERROR();
    }
  }
  LeaveCriticalSection(&s->queueLock);

  // Must exist before the worker starts, because WorkerMain copies the handle once at its
  // beginning.
  if (!s->wakeEvent) s->wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!s->wakeEvent || !s->Valid()) return nullptr;
  if (!m_worker.Thread() && !m_worker.Start(s, &Shared::WorkerBody, CWorker::kWithCom)) return nullptr;
  SetEvent(s->wakeEvent);
  return nullptr;
}
