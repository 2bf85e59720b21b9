/*
 * Counts the startup entries worth showing in a summary and adds up their boot delay. Compute
 * binds the plugin kernel if needed, creates the service once and refreshes it, lets the hooked
 * matcher run on it, and then collects the costs that SummarizeStartupEntries looks up by entry
 * index. The two results stay in the object for the getters, which read 0 until a Compute
 * succeeds. Abort and the destructor act on the same service object, which is kept from one
 * Compute to the next.
 */
#include "engine/optinfo.h"

#include <objbase.h>

#include "module/suite/kernel.h"

namespace {

HookSlot<BootLibraryMatcher> g_bootLibraryMatcher;

bool IsFreeToDisable(IStUpInfoEx* ex, IStUpInfo* info) {
  CProfiledPtr<IStUpInfo> i(info);
  CProfiledPtr<IStUpInfoEx> e(ex);
  return i->GetStartState() == kStartStateEnabled && e->GetAdviceClass() == kStartAdviceMayDisable &&
         e->GetBlockingFlagA() == 0 && e->GetBlockingFlagB() == 0;
}

// The kind 7 entry's linked entry and its extended record, released together.
struct LinkedPair {
  IStUpInfo* info = nullptr;
  IStUpInfoEx* ex = nullptr;
  // Each pointer is set back to null when its call fails, so the destructor releases only what was
  // really obtained.
  explicit LinkedPair(IStUpInfo* of) {
    CProfiledPtr<IStUpInfo> p(of);
    if (FAILED(p->GetLinkedEntry(&info))) info = nullptr;
    if (FAILED(p->GetLinkedEntryEx(&ex))) ex = nullptr;
  }
  ~LinkedPair() {
    if (ex) ex->Release();
    if (info) info->Release();
  }
  LinkedPair(const LinkedPair&) = delete;
  LinkedPair& operator=(const LinkedPair&) = delete;
  bool ok() const { return info && ex; }
};

}  // namespace

HookSlot<BootLibraryMatcher>& BootLibraryMatcherHook() { return g_bootLibraryMatcher; }

// An entry of kind kStartKindRunLinked passes only if its linked entry is free to disable too; a
// missing linked record gives 0.
int TestItemStateChain(IStUpInfoEx* ex, IStUpInfo* info, int fawSwitch) {
  if (!fawSwitch || !ex || !info) return 0;
  if (!IsFreeToDisable(ex, info)) return 0;
  CProfiledPtr<IStUpInfo> i(info);
  if (i->GetKind() != kStartKindRunLinked) return 1;
  LinkedPair linked(info);
  return linked.ok() && IsFreeToDisable(linked.ex, linked.info) ? 1 : 0;
}

// A nonzero blocking flag A qualifies an entry at once, even with the switch off. Otherwise a
// kStartKindRunLinked entry is judged by its linked entry alone, its own state not being tested.
bool IsSummaryCandidate(IStUpInfo* info, IStUpInfoEx* ex, int fawSwitch) {
  if (!info || !ex) return false;
  CProfiledPtr<IStUpInfoEx> e(ex);
  if (e->GetBlockingFlagA() != 0) return true;
  CProfiledPtr<IStUpInfo> i(info);
  if (i->GetKind() != kStartKindRunLinked) return TestItemStateChain(ex, info, fawSwitch) != 0;
  LinkedPair linked(info);
  return linked.ok() && TestItemStateChain(linked.ex, linked.info, fawSwitch) != 0;
}

void SummarizeStartupEntries(IStartOptimize2* service, int fawSwitch, const BootCostMap& costs, int32_t* count,
                             int32_t* totalDelay) {
  int32_t n = 0, total = 0;
  CProfiledPtr<IStartOptimize2> svc(service);
  int32_t entries = service ? svc->GetCount() : 0;
  for (int32_t index = 0; index < entries; ++index) {
    IStUpInfoEx* ex = nullptr;
    IStUpInfo* info = nullptr;
    if (FAILED(svc->GetInfoEx(index, &ex))) ex = nullptr;
    if (ex && FAILED(svc->GetInfo(index, &info))) info = nullptr;
    if (ex && info) {
      CProfiledPtr<IStUpInfo> i(info);
      CProfiledPtr<IStUpInfoEx> e(ex);
      if (i->IsInvalid() == 0 && e->IsSummaryExcluded() == 0 && i->GetKind() != kStartKindPlugin &&
          IsSummaryCandidate(info, ex, fawSwitch)) {
        ++n;
        // An entry without a recorded cost still counts but adds no delay.
        auto cost = costs.find(index);
        if (cost != costs.end()) {
          uint32_t ms = cost->second;
          // Costs of 1 to 99 are raised to 100, while 0 stays 0: costs of 40, 0 and 250 add 350.
          total += static_cast<int32_t>(ms >= 1 && ms <= 99 ? 100 : ms);
        }
      }
    }
    if (info) info->Release();
    if (ex) ex->Release();
  }
  *count = n;
  *totalDelay = total;
}

int32_t CStartupOptimizeInfo::Compute() {
  try {
    m_count = 0;
    m_totalDelay = 0;
    // Only a successful call may be balanced by CoUninitialize; it fails when the thread already
    // has another apartment model.
    HRESULT com = CoInitialize(nullptr);
    if (!g_pfnWbxPlugin) {
      BindPluginKernel();
      // A kernel that was already bound is not recorded here, so the destructor does not shut it
      // down on this object's account.
      if (g_pfnWbxPlugin && !m_boundKernel) {
        m_boundKernel = true;
        m_kernelGeneration = PluginKernelGeneration();
      }
    }
    if (!m_service) m_service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
    IStartOptimize2* service = m_service;
    if (!service) {
      if (SUCCEEDED(com)) CoUninitialize();
      return 0;
    }
    int faw = IsFawSwitchOn();
    CProfiledPtr<IStartOptimize2> svc(service);
    svc->Refresh();
    if (BootLibraryMatcher match = g_bootLibraryMatcher.Get()) match(service);
    BootCostMap costs = CollectOptimizableItems(service);
    // Summed in locals, so an exception during the pass leaves both members at 0.
    int32_t count = 0, total = 0;
    SummarizeStartupEntries(service, faw, costs, &count, &total);
    m_count = count;
    m_totalDelay = total;
    if (SUCCEEDED(com)) CoUninitialize();
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t CStartupOptimizeInfo::Abort() {
  IStartOptimize2* service = m_service;
  if (!service) return 0;
  CProfiledPtr<IStartOptimize2> svc(service);
  svc->Abort();
  return 1;
}

int32_t CStartupOptimizeInfo::GetCount(int32_t* count) {
  if (!count) return 0;
  *count = m_count;
  return 1;
}

int32_t CStartupOptimizeInfo::GetTotalDelay(int32_t* milliseconds) {
  if (!milliseconds) return 0;
  *milliseconds = m_totalDelay;
  return 1;
}

void CStartupOptimizeInfo::Release() { delete this; }

CStartupOptimizeInfo::~CStartupOptimizeInfo() {
  if (IStartOptimize2* service = m_service) {
    // The service is aborted and released before the shutdown below, which would otherwise find
    // this object's own service still out.
    m_service = nullptr;
    CProfiledPtr<IStartOptimize2> svc(service);
    svc->Abort();
    ReleaseKernelObject(service);
  }
  // Unloading the kernel under another holder's objects would leave them
  // pointing into freed code: only this object's own load goes, and only
  // when no counted kernel object is out.
  if (m_boundKernel) ShutdownPluginKernelIfIdle(m_kernelGeneration);
}
