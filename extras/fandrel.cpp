/*
 * Finds out on worker threads whether this computer should be offered a disk upgrade, and hands
 * the findings to the pages. StartSurvey runs RunSurvey on a worker, which posts to a hidden
 * window; on the UI thread OnSurveyDone then either answers by itself or starts a catalogue query.
 * A query without a match posts back once more to start the second one. The outcome is told by one
 * of two events, advice ready or no advice, and listeners get a message only for the first. All
 * stages share one counted block, which Renew replaces when a stopped run left no answer.
 */
#include "extras/fandrel.h"

#include <shlwapi.h>

#include <time.h>

#include <new>

#include "engine/entryhelpers.h"
#include "iface/engine/optengine.h"
#include "extras/diskcore.h"
#include "extras/probes.h"
#include "extras/site.h"
#include "extras/smart.h"
#include "boottime/bootdata.h"
#include "module/config/config.h"
#include "module/config/openurl.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "platform/modref.h"
#include "module/errors/VNTL.h"

// Used for chassis kind 1 and advice kind 3; the next text is for advice kind 2 and the last for
// kind 1.
const wchar_t kHybridAdviceTextA[] =
    L"您的电脑支持升级为“混合硬盘”。混合硬盘将闪存模块直接整合到硬盘上，不仅能减少硬盘的读写次数，延长硬盘使用寿命，"
    L"还能使电脑的速度得到大幅提升。";
const wchar_t kHybridAdviceTextB[] =
    L"您的电脑支持升级为“混合硬盘”。混合硬盘采用将闪存模块直接整合到硬盘上的方案，不仅能减少硬盘的读写次数，"
    L"延长硬盘使用寿命，还能使电脑的速度得到大幅提升。";
const wchar_t kSolidStateAdviceText[] =
    L"您的电脑支持安装“固态硬盘”。加装一块固态硬盘作为系统盘，原来的机械硬盘作为非系统盘，这种方案可以充分利用原有硬盘"
    L"，"
    L"同时电脑速度会有明显提升。";

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
HookSlot<DWORD> g_catalogueWaitMs;  // 0: 8000

}  // namespace

// Everything the workers write or read. Counted: the instance holds one
// reference and every running worker one, so a worker that outlives the
// instance still writes into live memory. Its quit event is the page's stop.
// The stages run one after another, each on its own worker: the survey
// writes the findings before its notice, a query reads them after it.
struct CFandrelInfo::Shared : CWorkerState {
  SurveyProbes probes;
  SurveySite site;
  CRITICAL_SECTION lock;  // listeners, window
  std::map<HWND, UINT> listeners;
  HWND window = nullptr;
  // Both events are null until StartSurvey makes them. They are manual-reset, so once set they
  // stay set and a page that polls late still sees the answer.
  HANDLE noAdviceEvent = nullptr;
  HANDLE adviceReadyEvent = nullptr;
  bool started = false;  // UI thread only
  int chassisKind = 0;
  std::wstring manufacturer, model, diskCaption, directXVersion;
  uint64_t totalBytes = 0, freeBytes = 0, systemDriveTotalBytes = 0, systemDriveFreeBytes = 0;
  uint32_t rotationRate = 0;
  volatile LONG catalogueId = 0;
  uint32_t powerOnHours = 0, powerCycles = 0;
  int showUsageLine = 0;
  // Written by the query worker, read on the UI thread: under `lock`.
  std::wstring diskKind;
  void SetDiskKind(const wchar_t* kind) {
    EnterCriticalSection(&lock);
    diskKind = kind;
    LeaveCriticalSection(&lock);
  }
  std::wstring DiskKind() {
    EnterCriticalSection(&lock);
    std::wstring kind = diskKind;
    LeaveCriticalSection(&lock);
    return kind;
  }
  // 1 when the first query found an entry, 2 when the hybrid query found one, 3 when the hybrid
  // query found none. It stays 0 for chassis kind 1, which is answered without a query.
  volatile LONG adviceKind = 0;
  int lowSpaceFlag = 0, slowBootFlag = 0, size250Flag = 0, size320Flag = 0, hours5000Flag = 0, hours3000Flag = 0;

  Shared() { InitializeCriticalSection(&lock); }
  ~Shared() override {
    // The events close only with the last reference, so a worker that finishes late still sets a
    // live handle.
    for (HANDLE h : {noAdviceEvent, adviceReadyEvent})
      if (h) CloseHandle(h);
    DeleteCriticalSection(&lock);
  }
  bool Stopped() const { return Quitting(); }
  // No advice comes. An end that the stop brought about is no answer: the
  // next page surveys again (told before the event, which a page polls).
  volatile LONG cutShort = 0;
  void EndWithoutAdvice() {
    if (Stopped()) InterlockedExchange(&cutShort, 1);
    SetEvent(noAdviceEvent);
  }
  bool HasAnswer() const {
    // A timeout of zero only looks at the event. Before StartSurvey the handles are null, both
    // waits fail and the answer is false.
    if (WaitForSingleObject(adviceReadyEvent, 0) == WAIT_OBJECT_0) return true;
    return WaitForSingleObject(noAdviceEvent, 0) == WAIT_OBJECT_0 && !cutShort;
  }
  void PostToListeners() {
    EnterCriticalSection(&lock);
    // Posting does not wait for the receiver, so it can be done under the lock. Windows destroyed
    // since they registered are passed over here, as nothing takes them off the map.
    for (const auto& l : listeners)
      if (l.second && ::IsWindow(l.first)) ::PostMessageW(l.first, l.second, 0, 0);
    LeaveCriticalSection(&lock);
  }
  HWND Window() {
    EnterCriticalSection(&lock);
    HWND w = window;
    LeaveCriticalSection(&lock);
    return w;
  }
};

namespace {

// --- default probes ---------------------------------------------------------------

int ReadDiskAdviceEnabled() {
  // The switch is off unless the ini file turns it on: a missing folder, file or key gives 0, and
  // RunSurvey then ends without advice.
  CString path;
  if (!GetKnownPath(kPathModuleFolder, path)) return 0;
  AppendPath(path, L"Coravels.ini");
  ConfigObjectFactory* factory = GetConfigObjectFactory();
  ConfigEntry* entry = factory ? factory->GetConfig(path) : nullptr;
  if (!entry) return static_cast<int>(GetPrivateProfileIntW(L"hdisk", L"enable", 0, path));
  return static_cast<int>(ReadProfileInt(entry, L"hdisk", L"enable", 0));
}

bool ReadSystemDriveSpace(uint64_t& total, uint64_t& freeToCaller) {
  wchar_t root[260] = {};
  if (!GetWindowsDirectoryW(root, 260)) return false;
  // Cuts the Windows folder down to its drive, so "C:\Windows" becomes "C:\". The free figure
  // handed back is the one open to the caller, which respects disk quotas, not the drive's total
  // free space.
  PathStripToRootW(root);
  ULARGE_INTEGER caller = {}, size = {}, free = {};
  if (!GetDiskFreeSpaceExW(root, &caller, &size, &free)) return false;
  total = size.QuadPart;
  freeToCaller = caller.QuadPart;
  return true;
}

void ReadPowerOnTime(const wchar_t* caption, uint32_t& hours, uint32_t& cycles) {
  DiskSmartReader reader(caption);
  reader.ReadPowerOnHours();
  hours = reader.powerOnHours();
  cycles = reader.powerCycles();
}

int64_t NowSeconds() { return static_cast<int64_t>(time(nullptr)); }

// The entries are matched by position, so their order must follow the members of SurveyProbes.
const SurveyProbes kDefaultProbes = {
    ReadDiskAdviceEnabled,  GetLastBootTimeMs, QueryLatestBootTimes,       ReadSystemDriveSpace,
    FindSingleRotatingDisk, QueryChassisKind,  QueryComputerMakerAndModel, SumFixedDriveSpace,
    QueryFirstDiskCaption,  ReadPowerOnTime,   GetDirectXVersion,          NowSeconds,
};

// --- the survey worker -----------------------------------------------------------

void RunSurvey(CFandrelInfo::Shared* s) {
  const SurveyProbes& p = s->probes;
  bool succeeded = false;
  // The body runs once; break is the way out without advice, and `succeeded` is set only at the
  // very end. Stopped() is asked between the probes so that a closed page does not keep the worker
  // going through all of them.
  do {
    if (s->Stopped() || !p.diskAdviceEnabled()) break;
    bool slow = false;
    if (p.lastBootTimeMs() != 0) {
      uint32_t times[3] = {0, 0, 0};
      slow = p.latestBootTimes(times) && AreRecentBootsSlow(times);
    }
    uint64_t sysTotal = 0, sysFree = 0;
    bool low = false;
    if (p.systemDriveSpace(sysTotal, sysFree)) {
      s->systemDriveTotalBytes = sysTotal;
      s->systemDriveFreeBytes = sysFree;
      // Whole GiB are compared: 2.9 GiB free counts as 2 and is low, 3.0 is not. When the drive
      // cannot be read, `low` stays false.
      low = (sysFree >> 30) < 3;
    }
    if (low) s->lowSpaceFlag = 1;
    if (slow) {
      s->slowBootFlag = 1;
      // The usage line is wanted only when slow boots alone are the reason for the advice.
      if (!low) s->showUsageLine = 1;
    }
    if (!low && !slow) break;
    uint32_t rate = 0, disk = 0;
    if (!p.findSingleRotatingDisk(rate, disk)) break;
    s->chassisKind = p.chassisKind();
    if (s->Stopped()) break;
    std::wstring maker, model;
    if (!p.makerAndModel(maker, model) || maker.empty() || model.empty()) break;
    s->manufacturer = maker;
    s->model = model;
    if (s->Stopped()) break;
    uint64_t total = 0, free = 0;
    if (p.sumFixedDriveSpace(total, free)) {
      s->totalBytes = total;
      s->freeBytes = free;
    }
    // Without a low system drive, 250 GiB or more in all ends the survey; 249.9 counts as 249 and
    // goes on. A low drive goes on at any size, and so does a failed sum, which leaves the total
    // at 0.
    if (!low && (total >> 30) >= 250) break;
    s->size250Flag = 1;
    if (total < 320 * kGiB) s->size320Flag = 1;
    if (s->Stopped()) break;
    s->rotationRate = rate;
    s->diskCaption = p.firstDiskCaption();
    if (s->diskCaption.empty()) break;
    if (s->Stopped()) break;
    uint32_t hours = 0, cycles = 0;
    p.powerOnTime(s->diskCaption.c_str(), hours, cycles);
    s->powerOnHours = hours;
    s->powerCycles = cycles;
    // Zero hours means no figure was had and does not stop the survey. Otherwise, when the drive
    // is not low, the disk must have run more than 3000 hours: 3000 ends here, 3001 goes on.
    if (!low && hours != 0) {
      if (hours <= 3000) break;
      // Both tags come from the same test; none looks at 5000 hours.
      s->hours5000Flag = 1;
      s->hours3000Flag = 1;
    }
    if (s->Stopped()) break;
    s->directXVersion = p.directXVersion();
    succeeded = true;
  } while (false);
  // An enclosure that could not be told leads to no advice either: without
  // the event here no one would ever set it.
  if (s->chassisKind != 1 && s->chassisKind != 2) succeeded = false;
  // The cleared fields are how OnSurveyDone recognises a failure, since the done message is posted
  // in both cases. They must be cleared before that post, after which the UI thread may read them.
  if (!succeeded) {
    s->manufacturer.clear();
    s->model.clear();
    s->diskCaption.clear();
    s->chassisKind = 0;
    s->EndWithoutAdvice();
  }
  s->PostTo(s->Window(), GetFandrelGetInfoDoneMsg(), 0, 0);
}

void SurveyBody(CWorkerState* state) {
  auto* s = static_cast<CFandrelInfo::Shared*>(state);
  // An exception must not leave the thread's body, or the process would end. On this path the
  // event is set but no done message is posted, so no query follows.
  try {
    RunSurvey(s);
  } catch (...) {
    // Out of memory on the way: no advice.
    s->EndWithoutAdvice();
  }
}

// --- catalogue query -----------------------------------------------------------------

std::wstring DecodeUtf8Bytes(const char* bytes, int count) {
  if (!bytes || count <= 0) return std::wstring();
  // The first call only measures. As the byte count is given, no terminating null is expected or
  // counted, and `n` is exactly the text's length.
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes, count, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring text(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, count, &text[0], n);
  return text;
}

// One web request of the kernel. The kernel may complete it after the wait
// gave up: the result object, whose code is ours, holds the module for that.
struct WebCall {
  HANDLE done = nullptr;
  IWbxWebRequest* request = nullptr;
  CEventAsyncResult* result = nullptr;

  // There is no destructor to do this, so QuerySsdId calls it on the normal path and again in its
  // handler before rethrowing.
  void Finish() {
    ReleaseKernelObject(request);
    if (result) result->Release();
    if (done) CloseHandle(done);
  }
};

// The reply of one request; empty when there is none within the budget.
std::wstring FetchReply(CFandrelInfo::Shared* s, const std::wstring& url, WebCall& call) {
  std::wstring reply;
  EnsurePluginKernel();
  // The names refer to the fields of `call`, so whatever was made before an exception is still
  // found by Finish.
  HANDLE& done = call.done;
  IWbxWebRequest*& request = call.request;
  CEventAsyncResult*& result = call.result;
  done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (done && g_pfnWbxPlugin) {
    request = static_cast<IWbxWebRequest*>(CreateKernelObject(kWbxWebRequest));
    if (request && FAILED(CEventAsyncResult::Create(&result, done, reinterpret_cast<UINT_PTR>(done)))) result = nullptr;
  }
  if (request && result) {
    CProfiledPtr<IWbxWebRequest> req(request);
    bool completed = false;
    if (SUCCEEDED(req->Send(url.c_str(), result))) {
      // With both handles signalled the lower index is returned, so a finished reply wins over a
      // stop. Waiting on the quit event too lets a closing page end the request before the full
      // time is up.
      HANDLE waits[2] = {done, s->QuitEvent()};
      DWORD waitMs = g_catalogueWaitMs.Get();
      completed = WaitForMultipleObjects(2, waits, FALSE, waitMs ? waitMs : 8000) == WAIT_OBJECT_0;
    }
    IWbxPlugin* response = nullptr;
    CProfiledPtr<IWbxAsyncResult> res(result);
    if (completed && res->Result(&response) == 1 && response) {
      CProfiledPtr<IWbxWebResponse> resp(static_cast<IWbxWebResponse*>(response));
      const char* bytes = resp->GetBytes();
      int32_t count = resp->GetByteCount();
      if (bytes && count > 0) reply = DecodeUtf8Bytes(bytes, count);
    }
    if (response) response->Release();
  }
  return reply;
}

void AnnounceQueryResult(CFandrelInfo::Shared* s, const std::wstring& mode, const std::wstring& reply);

void QuerySsdId(CFandrelInfo::Shared* s, const std::wstring& mode) {
  // One time value goes into both the signature and the address, so the two agree. The signature
  // is made over the names as surveyed, not over their encoded forms.
  int64_t stime = s->probes.now();
  std::wstring sign = CatalogueSign(mode, s->manufacturer, s->model, stime, s->site.signingKey);
  // Converted for the service, then encoded so that a "&", "=" or "#" in a
  // name stays inside its value.
  std::wstring brand = PercentEncodeUtf8(ConvertTextThroughPlugin(s->manufacturer.c_str()));
  std::wstring model = PercentEncodeUtf8(ConvertTextThroughPlugin(s->model.c_str()));
  std::wstring url = CatalogueQueryUrl(s->site.catalogueBase, mode, brand, model, stime, sign);
  WebCall call;
  std::wstring reply;
  try {
    reply = FetchReply(s, url, call);
    AnnounceQueryResult(s, mode, reply);
  } catch (...) {
    call.Finish();
    throw;
  }
  call.Finish();
}

void AnnounceQueryResult(CFandrelInfo::Shared* s, const std::wstring& mode, const std::wstring& reply) {
  bool ssdMode = mode == kCatalogueSsdMode;
  bool hasResult = false;
  int32_t id = 0;
  switch (ParseCatalogueReply(reply, &id)) {
    case kCatalogueId:
      // Id, disk kind and advice kind are all stored before the event is set below, because a
      // waiting page may read them as soon as it is.
      InterlockedExchange(&s->catalogueId, id);
      s->SetDiskKind(ssdMode ? L"disk" : L"ssdisk");
      InterlockedExchange(&s->adviceKind, ssdMode ? 1 : 2);
      hasResult = true;
      break;
    case kCatalogueNotFound:
      if (ssdMode) {
        // The hybrid query is started on the UI thread, by OnQueryHybrid. No event is set here
        // because that query will give the answer; if the post fails, for instance with the window
        // gone, control falls through to the end without advice.
        if (s->PostTo(s->Window(), GetFandrelQueryHybridInfoMsg(), 0, 0)) return;
      } else {
        // No match in the hybrid catalogue still gives advice, with the fixed id 341 and a kind of
        // its own.
        InterlockedExchange(&s->catalogueId, 341);
        s->SetDiskKind(L"ssdisk");
        InterlockedExchange(&s->adviceKind, 3);
        hasResult = true;
      }
      break;
    default:
      break;
  }
  if (hasResult) {
    // After a stop neither event is set, so HasAnswer stays false and the next StartSurvey begins
    // on a fresh block.
    if (!s->Stopped()) {
      SetEvent(s->adviceReadyEvent);
      s->PostToListeners();
    }
    return;
  }
  // No usable answer ends the advice, in either mode: no panel waits for
  // an answer that cannot come.
  s->EndWithoutAdvice();
}

void QueryBody(CWorkerState* state, const wchar_t* mode) {
  auto* s = static_cast<CFandrelInfo::Shared*>(state);
  try {
    QuerySsdId(s, mode);
  } catch (...) {
    s->EndWithoutAdvice();
  }
}
void SsdQueryBody(CWorkerState* state) { QueryBody(state, kCatalogueSsdMode); }
void HybridQueryBody(CWorkerState* state) { QueryBody(state, kCatalogueHybridMode); }

}  // namespace

// --- free functions ------------------------------------------------------------------

const SurveyProbes& DefaultSurveyProbes() { return kDefaultProbes; }

const SurveySite& DefaultSurveySite() {
  static const SurveySite site = {kSiteCatalogueBase, kSiteUpgradeBase, kSiteCatalogueKey};
  return site;
}

bool AreRecentBootsSlow(const uint32_t (&times)[3]) {
  int kept = 0;
  bool allSlow = true;
  for (uint32_t t : times) {
    // A zero is a missing record and all three are needed: 160000, 150000, 170000 is slow, while
    // 160000, 0, 170000 keeps only two and is not. One boot under 150000 ms is enough to refuse.
    if (t == 0) continue;
    ++kept;
    if (t < 150000) allSlow = false;
  }
  return kept == 3 && allSlow;
}

bool QueryLatestBootTimes(uint32_t (&times)[3]) {
  CString path = GetSuiteFolder();
  if (path.IsEmpty()) return false;
  AppendPath(path, L"WrenBox\\VantalOpt.dll");
  // The library's code runs in this process as soon as it is loaded, so the file has to pass this
  // check first.
  if (!IsTrustedSiblingFile(path)) return false;
  HMODULE engine = LoadLibraryW(path);
  if (!engine) return false;
  auto get = reinterpret_cast<PFN_GetLatestBoottime>(GetProcAddress(engine, "GetLatestBoottime"));
  // The result says only that the export was found. RunSurvey passes an array of zeros, so an
  // entry the engine leaves alone stays 0 and AreRecentBootsSlow refuses the set.
  if (get) get(times, 3);
  FreeLibrary(engine);
  return get != nullptr;
}

HookSlot<DWORD>& CatalogueWaitForTesting() { return g_catalogueWaitMs; }

// --- CFandrelInfo --------------------------------------------------------------------

CFandrelInfo& CFandrelInfo::GetInstance() {
  static CFandrelInfo instance;
  return instance;
}

CFandrelInfo::CFandrelInfo(const SurveyProbes& probes, const SurveySite& site) : m_shared(new Shared) {
  m_shared->probes = probes;
  m_shared->site = site;
}

CFandrelInfo::~CFandrelInfo() {
  // Close normally ran at the page's close, and then only the workers are
  // let go here (they hold the module, so none runs at unload). A window
  // still up would outlive the object its procedure calls: take it down.
  if (m_hWnd) Close();
  m_shared->RequestQuit();
  m_shared->Release();
}

void CFandrelInfo::AddListener(HWND window, UINT message) {
  EnterCriticalSection(&m_shared->lock);
  try {
    // A window already registered keeps its first message, as emplace does not overwrite. The
    // exception is caught here so that the lock is still released.
    m_shared->listeners.emplace(window, message);
  } catch (...) {
    // A listener lost to a full heap polls the events instead.
  }
  LeaveCriticalSection(&m_shared->lock);
}

bool CFandrelInfo::CreateMessageWindow() {
  if (!CreateMessageOnly()) return false;
  EnterCriticalSection(&m_shared->lock);
  // Workers read the handle from the block under the lock, through Window(), and do not touch the
  // object itself.
  m_shared->window = m_hWnd;
  LeaveCriticalSection(&m_shared->lock);
  return true;
}

void CFandrelInfo::StartSurvey() {
  // A page that closed before the survey had a result stopped it: the next
  // page starts over on a fresh block and fresh workers (a stopped worker
  // keeps the old block and ends on its own).
  if (m_shared->Stopped() && !m_shared->HasAnswer()) Renew();
  // Read only now, because Renew may just have replaced the block. A second call for a block
  // already started does nothing, whether its survey is running or done.
  Shared* s = m_shared;
  if (s->started || !s->Valid()) return;
  s->started = true;
  if (!IsWindow()) CreateMessageWindow();
  s->noAdviceEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s->adviceReadyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s->noAdviceEvent || !s->adviceReadyEvent) return;
  // If the thread cannot be started, no one else would set an event, so the failure itself is told
  // as no advice. StartQuery does the same.
  if (!m_survey.Start(s, &SurveyBody, CWorker::kWithCom)) s->EndWithoutAdvice();
}

void CFandrelInfo::Renew() {
  auto* fresh = new (std::nothrow) Shared;
  // Without memory the old, stopped block stays in place.
  if (!fresh) return;
  fresh->probes = m_shared->probes;
  fresh->site = m_shared->site;
  // A page adds its listener before it calls StartSurvey, so the new listener sits in the old
  // block and would miss the answer without this copy.
  EnterCriticalSection(&m_shared->lock);
  try {
    fresh->listeners = m_shared->listeners;
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  LeaveCriticalSection(&m_shared->lock);
  // Lets the stopped threads go so that the three worker objects can be started again; each
  // running thread still holds its own reference to the old block.
  for (CWorker* worker : {&m_survey, &m_ssdQuery, &m_hybridQuery}) worker->Leave();
  m_shared->Release();
  m_shared = fresh;
}

void CFandrelInfo::Close() {
  if (IsWindow()) DestroyWindow();
  m_hWnd = nullptr;
  // Clearing the handle makes later posts from workers go nowhere. The block itself stays, so
  // findings already made can still be read after the close.
  EnterCriticalSection(&m_shared->lock);
  m_shared->window = nullptr;
  LeaveCriticalSection(&m_shared->lock);
  m_shared->RequestQuit();
}

// The block owns these handles, so callers must not close them. StartSurvey may swap the block, so
// fetch them after that call and not before.
HANDLE CFandrelInfo::noAdviceEvent() const { return m_shared->noAdviceEvent; }
HANDLE CFandrelInfo::adviceReadyEvent() const { return m_shared->adviceReadyEvent; }
HANDLE CFandrelInfo::stopEvent() const { return m_shared->QuitEvent(); }

void CFandrelInfo::StartQuery(CWorker& worker, CWorker::Body body) {
  if (!worker.Start(m_shared, body, CWorker::kPlain)) m_shared->EndWithoutAdvice();
}

LRESULT CFandrelInfo::OnSurveyDone() {
  Shared* s = m_shared;
  if (s->Stopped()) return 0;
  // Any of these empty means the survey failed, and it has already set the no-advice event itself.
  if (s->manufacturer.empty() || s->model.empty() || s->diskCaption.empty() || s->chassisKind == 0) return 0;
  // Kind 1 needs no catalogue: the id is fixed at 342 and the advice kind stays 0, which is why
  // GetUpgradeAdviceText tests the chassis first.
  if (s->chassisKind == 1) {
    // The result is written before the event tells a waiter it is there.
    InterlockedExchange(&s->catalogueId, 342);
    s->SetDiskKind(L"ssdisk");
    SetEvent(s->adviceReadyEvent);
    s->PostToListeners();
  } else if (s->chassisKind == 2) {
    StartQuery(m_ssdQuery, &SsdQueryBody);
  }
  return 0;
}

LRESULT CFandrelInfo::OnQueryHybridMsg(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_shared->Stopped()) return 0;
  return OnQueryHybrid();
}

LRESULT CFandrelInfo::OnQueryHybrid() {
  StartQuery(m_hybridQuery, &HybridQueryBody);
  return 0;
}

// These fields are read without the lock, as the survey worker has finished with them before it
// posts its notice. They mean something only once that notice or an event has come.
std::wstring CFandrelInfo::GetManufacturer() const { return m_shared->manufacturer; }
std::wstring CFandrelInfo::GetModel() const { return m_shared->model; }
std::wstring CFandrelInfo::GetDiskCaption() const { return m_shared->diskCaption; }

std::wstring CFandrelInfo::GetSystemText() const {
  std::wstring text = GetOsDisplayName();
  if (!m_shared->directXVersion.empty()) text += L"(" + m_shared->directXVersion + L")";
  return text;
}

std::wstring CFandrelInfo::GetDiskTypeText() const { return L"机械硬盘"; }

std::wstring CFandrelInfo::GetRotationText() const {
  // A rate of 1 is shown as dashes; 7200 gives "7200转/分".
  if (m_shared->rotationRate == 1) return L"--";
  wchar_t text[32];
  wsprintfW(text, L"%d转/分", static_cast<int>(m_shared->rotationRate));
  return text;
}

std::wstring CFandrelInfo::GetVolumeText() const {
  wchar_t text[32];
  // Whole GiB, rounded down: 500107862016 bytes give "465G".
  wsprintfW(text, L"%dG", static_cast<int>(m_shared->totalBytes >> 30));
  return text;
}

std::wstring CFandrelInfo::GetUsageText() const {
  // A zero in either figure means it was not read, and the text is then empty rather than half
  // filled.
  if (m_shared->powerCycles == 0 || m_shared->powerOnHours == 0) return std::wstring();
  wchar_t text[64];
  wsprintfW(text, L"共 %d 次，累计 %d 小时", static_cast<int>(m_shared->powerCycles),
            static_cast<int>(m_shared->powerOnHours));
  return text;
}

std::wstring CFandrelInfo::GetUpgradeAdviceText() const {
  if (m_shared->chassisKind == 1) return kHybridAdviceTextA;
  switch (m_shared->adviceKind) {
    case 1:
      return kSolidStateAdviceText;
    case 2:
      return kHybridAdviceTextB;
    case 3:
      return kHybridAdviceTextA;
    default:
      return std::wstring();
  }
}

std::wstring CFandrelInfo::FormatAdviceStatTags() const {
  const Shared* s = m_shared;
  wchar_t text[128];
  // Each flag is 0 or 1, so the text is 48 characters long and fits the buffer. The flags are kept
  // when the survey ends without advice, so the tags can still tell how far it came.
  wsprintfW(text, L"<3g=%d><150s=%d><250g=%d><320g=%d><5000h=%d><3000h=%d>", s->lowSpaceFlag, s->slowBootFlag,
            s->size250Flag, s->size320Flag, s->hours5000Flag, s->hours3000Flag);
  return text;
}

std::wstring CFandrelInfo::UpgradeServiceUrl() const {
  Shared* s = m_shared;
  wchar_t numbers[128];
  wsprintfW(numbers, L"&volume=%d&un_used=%d&speed=%d&ssd_id=%d", static_cast<int>(s->totalBytes >> 30),
            static_cast<int>(s->freeBytes >> 30), static_cast<int>(s->rotationRate), static_cast<int>(s->catalogueId));
  // The disk kind is a segment of the path and is empty until an answer is stored, so the address
  // is complete only after the advice event. For chassis kind 1 it contains "/shangmen/ssdisk/"
  // and ends in "&ssd_id=342".
  return s->site.upgradeBase + L"/shangmen/" + s->DiskKind() + L"/?brand=" +
         PercentEncodeUtf8(ConvertTextThroughPlugin(s->manufacturer.c_str())) + L"&model=" +
         PercentEncodeUtf8(ConvertTextThroughPlugin(s->model.c_str())) + numbers;
}

void CFandrelInfo::OpenUpgradeService() const { OpenUrl(UpgradeServiceUrl().c_str()); }

int CFandrelInfo::chassisKind() const { return m_shared->chassisKind; }
int CFandrelInfo::adviceKind() const { return m_shared->adviceKind; }
int CFandrelInfo::showUsageLine() const { return m_shared->showUsageLine; }
uint64_t CFandrelInfo::systemDriveTotalBytes() const { return m_shared->systemDriveTotalBytes; }
uint64_t CFandrelInfo::systemDriveFreeBytes() const { return m_shared->systemDriveFreeBytes; }
int32_t CFandrelInfo::catalogueId() const { return m_shared->catalogueId; }
std::wstring CFandrelInfo::diskKind() const { return m_shared->DiskKind(); }
uint32_t CFandrelInfo::rotationRate() const { return m_shared->rotationRate; }
uint32_t CFandrelInfo::powerOnHours() const { return m_shared->powerOnHours; }
uint64_t CFandrelInfo::totalBytes() const { return m_shared->totalBytes; }
uint64_t CFandrelInfo::freeBytes() const { return m_shared->freeBytes; }

void CFandrelInfo::GetFlags(int (&flags)[6]) const {
  const Shared* s = m_shared;
  // The order is the same as that of the tags in FormatAdviceStatTags.
  int values[6] = {s->lowSpaceFlag, s->slowBootFlag,  s->size250Flag,
                   s->size320Flag,  s->hours5000Flag, s->hours3000Flag};
  for (int i = 0; i < 6; ++i) flags[i] = values[i];
}
