// The startup-optimisation summary the hosts get from the export
// CreateStartupOptimizeInfo: how many startup entries a one-click
// optimisation would improve and how much boot time they cost.
//
// Calling form, settled here: every operation of IStartupOptimizeInfo is
// __stdcall with the object as the first argument; Release deletes.
#pragma once

#include <stdint.h>

struct IStartupOptimizeInfo {
  // 1 when the figures were computed, 0 without the startup service.
  virtual int32_t __stdcall Compute() = 0;
  // Stops a running optimisation of the service; 0 when none is held.
  virtual int32_t __stdcall Abort() = 0;
  virtual int32_t __stdcall GetCount(int32_t* count) = 0;
  virtual int32_t __stdcall GetTotalDelay(int32_t* milliseconds) = 0;
  virtual void __stdcall Release() = 0;
};
