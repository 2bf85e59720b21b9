// The hardware survey in a module of its own, so that a test can unload it
// while the catalogue query of its worker waits for a reply.
#include <windows.h>

#include <stdint.h>

#include <string>

#include "extras/fandrel.h"
#include "module/suite/kernel.h"

namespace {

CFandrelInfo* g_survey;

constexpr uint64_t kGiB = uint64_t(1) << 30;

// A portable PC whose last boots were slow: the survey ends in the
// solid-state catalogue query.
const SurveyProbes kPortableWithSlowBoots = {
    [] { return 1; },
    []() -> uint32_t { return 160000; },
    [](uint32_t (&times)[3]) {
      for (uint32_t& t : times) t = 160000;
      return true;
    },
    [](uint64_t& total, uint64_t& freeToCaller) {
      total = 100 * kGiB;
      freeToCaller = 50 * kGiB;
      return true;
    },
    [](uint32_t& rate, uint32_t& disk) {
      rate = 7200;
      disk = 0;
      return true;
    },
    [] { return 2; },
    [](std::wstring& maker, std::wstring& model) {
      maker = L"LENOVO";
      model = L"20B7";
      return true;
    },
    [](uint64_t& total, uint64_t& freeBytes) {
      total += 200 * kGiB;
      freeBytes += 80 * kGiB;
      return true;
    },
    [] { return std::wstring(L"ST3500418AS ATA Device"); },
    [](const wchar_t*, uint32_t& hours, uint32_t& cycles) {
      hours = 3001;
      cycles = 42;
    },
    [] { return std::wstring(L"DirectX 9.0c"); },
    []() -> int64_t { return 1400000000; },
};

}  // namespace

extern "C" {

// Starts the survey over `kernel`; the query waits up to `catalogueWaitMs`.
__declspec(dllexport) void ProbeStartSurvey(PFN_WbxPlugin kernel, DWORD catalogueWaitMs) {
  g_pfnWbxPlugin = kernel;
  CatalogueWaitForTesting().Publish(catalogueWaitMs);
  g_survey = new CFandrelInfo(kPortableWithSlowBoots);
  g_survey->StartSurvey();
}

// What the page does when it goes: close, then the survey is deleted.
__declspec(dllexport) void ProbeCloseSurvey() {
  g_survey->Close();
  delete g_survey;
  g_survey = nullptr;
}

}  // extern "C"
