// Sets the scan model's hooks for a scope and puts back the ones before.
#pragma once

#include "engine/scanmodel.h"

namespace velox_test {

class ScopedScanModelHooks {
 public:
  explicit ScopedScanModelHooks(const ScanModelHooks* hooks) : m_saved(&GetScanModelHooks()) {
    SetScanModelHooks(hooks);
  }
  ~ScopedScanModelHooks() { SetScanModelHooks(m_saved); }
  ScopedScanModelHooks(const ScopedScanModelHooks&) = delete;
  ScopedScanModelHooks& operator=(const ScopedScanModelHooks&) = delete;

 private:
  const ScanModelHooks* m_saved;
};

}  // namespace velox_test
