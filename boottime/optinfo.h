// The startup-optimisation summary behind the export
// CreateStartupOptimizeInfo (interface in iface/host/optinfo.h): counts the
// service's entries a one-click optimisation would improve and their boot
// cost.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "boottime/bootcosts.h"
#include "iface/engine/startopt.h"
#include "iface/host/optinfo.h"

class CStartupOptimizeInfo final : public IStartupOptimizeInfo {
 public:
  CStartupOptimizeInfo() = default;
  CStartupOptimizeInfo(const CStartupOptimizeInfo&) = delete;
  CStartupOptimizeInfo& operator=(const CStartupOptimizeInfo&) = delete;

  int32_t __stdcall Compute() override;
  int32_t __stdcall Abort() override;
  int32_t __stdcall GetCount(int32_t* count) override;
  int32_t __stdcall GetTotalDelay(int32_t* milliseconds) override;
  void __stdcall Release() override;

 private:
  ~CStartupOptimizeInfo();

  int32_t m_count = 0;
  int32_t m_totalDelay = 0;
  IStartOptimize2* volatile m_service = nullptr;
  // The kernel load this object made itself, if any: only that one may be
  // unloaded again, and only while nothing else holds kernel objects.
  bool m_boundKernel = false;
  LONG m_kernelGeneration = 0;
};

// The count and summed boot cost of the service's entries that an
// optimisation would improve, with `costs` from CollectOptimizableItems.
void SummarizeStartupEntries(IStartOptimize2* service, int fawSwitch, const BootCostMap& costs, int32_t* count,
                             int32_t* totalDelay);
