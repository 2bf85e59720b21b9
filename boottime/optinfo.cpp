/*
 * Works out how many startup entries an optimisation would improve and what they cost at boot, and
 * keeps both numbers for the getters, which never touch the service. Compute creates the service
 * on its first successful run and reuses it later; Abort and the destructor work on that same
 * object. The numbers are zeroed first and stored last, so a failed Compute leaves zeros.
 */
#include "boottime/optinfo.h"

#include <objbase.h>

#include "boottime/bootcosts.h"
#include "boottime/bootdata.h"
#include "engine/entrystate.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"

void SummarizeStartupEntries(IStartOptimize2* service, int fawSwitch, const BootCostMap& costs, int32_t* count,
                             int32_t* totalDelay) {
  int32_t n = 0, total = 0;
  CProfiledPtr<IStartOptimize2> svc(service);
  int32_t entries = service ? svc->GetCount() : 0;
  for (int32_t index = 0; index < entries; ++index) {
    IStUpInfoEx* ex = nullptr;
    IStUpInfo* info = nullptr;
    // Nulled on failure, so that the releases at the end of the round skip it.
    if (FAILED(svc->GetInfoEx(index, &ex))) ex = nullptr;
    if (ex && FAILED(svc->GetInfo(index, &info))) info = nullptr;
    if (ex && info) {
      CProfiledPtr<IStUpInfo> i(info);
      CProfiledPtr<IStUpInfoEx> e(ex);
      if (i->IsInvalid() == 0 && e->IsSummaryExcluded() == 0 && i->GetKind() != kStartKindPlugin &&
          IsSummaryCandidate(info, ex, fawSwitch)) {
        ++n;
        // An entry without a known cost still counts, but adds no delay.
        auto cost = costs.find(index);
        if (cost != costs.end()) {
          uint32_t ms = cost->second;
          // Costs of 1 to 99 ms are raised to 100, while 0 stays 0: entries of 40, 0 and 250 add
          // up to 350.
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
    // Only a successful call, S_FALSE included, is paired with CoUninitialize.
    HRESULT com = CoInitialize(nullptr);
    if (!g_pfnWbxPlugin) {
      BindPluginKernel();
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
    // Old matches go before the new ones are made. The costs are keyed by entry index, so they
    // have to be collected after the Refresh that sets the list being counted.
    GetBootItemLibrary()->ClearMatches();
    MatchEngineItemsWithLibrary(service);
    BootCostMap costs = CollectOptimizableItems(service);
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

// The object must come from new, and the caller's pointer is dead afterwards.
void CStartupOptimizeInfo::Release() { delete this; }

CStartupOptimizeInfo::~CStartupOptimizeInfo() {
  if (IStartOptimize2* service = m_service) {
    // The service is aborted, then released, before the kernel is asked to unload; while it was
    // still held, the kernel would not be idle.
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
