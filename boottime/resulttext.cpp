/*
 * Picks the result texts from string resources by beat percentage. BandText finds the band and
 * hands its id and key to TextFor, which loads the resource and then lets a descrambled ini value
 * replace it. IsResultTextSourceValid decides beforehand whether the ini counts at all, by
 * comparing its "ver" value with the module's file version. A failure by exception ends in an
 * empty string.
 */
#include "boottime/resulttext.h"

#include <memory>

#include "boottime/bootenv.h"
#include "boottime/rating.h"
#include "module/config/config.h"
#include "module/system/fileversion.h"
#include "module/config/settings.h"
#include "module/formats/textcodec.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kSection[] = L"qmv";

struct Band {
  int32_t low;  // the band holds p >= low (bands in falling order)
  UINT id;
  const wchar_t* key;
};

// Scanned from the top, so the order must fall and the INT32_MIN row must stay last to catch the
// rest. A p of 55 fails 90, 80 and 60 and takes the 50 row, id 33118. The ids do not run in step
// with the keys, so neither can be worked out from the other.
const Band kLevelBands[] = {
    {90, 33114, L"IDS_MACHINE_LEVEL_1"}, {80, 33115, L"IDS_MACHINE_LEVEL_2"},
    {60, 33116, L"IDS_MACHINE_LEVEL_3"}, {50, 33118, L"IDS_MACHINE_LEVEL_4"},
    {31, 33117, L"IDS_MACHINE_LEVEL_5"}, {25, 33139, L"IDS_MACHINE_LEVEL_6"},
    {20, 33140, L"IDS_MACHINE_LEVEL_7"}, {15, 33141, L"IDS_MACHINE_LEVEL_8"},
    {10, 33142, L"IDS_MACHINE_LEVEL_9"}, {INT32_MIN, 33143, L"IDS_MACHINE_LEVEL_10"},
};
// The last two ids are likewise swapped against their keys: 11 gives 33129, and 10 falls through
// to 33128.
const Band kSpeedBands[] = {
    {90, 33125, L"IDS_BOOTSPEED_1"}, {60, 33126, L"IDS_BOOTSPEED_2"},        {31, 33127, L"IDS_BOOTSPEED_3"},
    {11, 33129, L"IDS_BOOTSPEED_4"}, {INT32_MIN, 33128, L"IDS_BOOTSPEED_5"},
};
const Band kSummaryBands[] = {
    {90, 33119, L"IDS_SUMMARY_LEVEL_1"},
    {60, 33120, L"IDS_SUMMARY_LEVEL_2"},
    {31, 33121, L"IDS_SUMMARY_LEVEL_3"},
    {INT32_MIN, 33123, L"IDS_SUMMARY_LEVEL_4"},
};

CString CoravelIniPath() { return BootModuleFile(L"Coravels.ini"); }

// A missing key reads as an empty string, which callers take as no override.
// GetPrivateProfileStringW cuts values to 259 characters here.
CString ReadOverride(const wchar_t* key) {
  CString path = CoravelIniPath();
  if (path.IsEmpty()) return CString();
  wchar_t buffer[260] = {};
  ConfigEntry* entry = GetConfigObjectFactory()->GetConfig(path);
  if (entry) {
    ReadProfileString(entry, kSection, key, L"", buffer, ARRAYSIZE(buffer));
  } else {
    GetPrivateProfileStringW(kSection, key, L"", buffer, ARRAYSIZE(buffer), path);
  }
  return CString(buffer);
}

CString TextFor(UINT id, const wchar_t* key, bool gate) {
  CString text;
  text.LoadString(id);
  if (gate) {
    CString stored = ReadOverride(key);
    // Any non-empty stored value wins over the resource, even if it descrambles to empty text.
    if (!stored.IsEmpty()) text = DescrambleResultText(stored);
  }
  return text;
}

template <size_t N>
CString BandText(const Band (&bands)[N]) {
  try {
    const bool gate = IsResultTextSourceValid() != FALSE;
    const int32_t p = GetBeatPercentCached();
    for (const Band& band : bands) {
      if (p >= band.low) return TextFor(band.id, band.key, gate);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return CString();
}

// Restores the thread locale on every way out.
class ThreadLocaleScope {
 public:
  // The old locale is read in the initializer, before the body changes it.
  explicit ThreadLocaleScope(LCID locale) : m_saved(GetThreadLocale()) { SetThreadLocale(locale); }
  ~ThreadLocaleScope() { SetThreadLocale(m_saved); }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  LCID m_saved;
};

}  // namespace

BOOL IsResultTextSourceValid() {
  try {
    std::unique_ptr<FileVersionInfo> version(FileVersionInfo::CreateForCurrentModule());
    if (!version) return FALSE;
    CString mine = version->file_version();
    // Read without the gate, since this value is what decides the gate. A missing "ver" or an
    // unreadable module version counts as no match.
    CString stored = ReadOverride(L"ver");
    if (stored.IsEmpty() || mine.IsEmpty()) return FALSE;
    return CompareVersionStrings(stored, mine) == 0 ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

CString DescrambleResultText(const CString& stored) {
  // CP_THREAD_ACP follows the thread's locale, so this must be in force before the first
  // conversion and until the last. Otherwise the bytes to unscramble would depend on the calling
  // thread.
  ThreadLocaleScope locale(0x20804);
  std::string bytes;
  int n = WideCharToMultiByte(CP_THREAD_ACP, 0, stored.GetString(), stored.GetLength(), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return CString();
  bytes.resize(size_t(n));
  n = WideCharToMultiByte(CP_THREAD_ACP, 0, stored.GetString(), stored.GetLength(), &bytes[0], n, nullptr, nullptr);
  bytes.resize(n > 0 ? size_t(n) : 0);
  // The shift works on code page bytes, not on wide characters, hence the conversion before it and
  // the one back after it.
  const std::string plain = UnscrambleText(bytes, GetScrambleShift(scramble_keys::kBootResults));
  CString out;
  if (plain.empty()) return out;
  int w = MultiByteToWideChar(CP_THREAD_ACP, 0, plain.data(), int(plain.size()), nullptr, 0);
  if (w <= 0) return out;
  wchar_t* buf = out.GetBufferSetLength(w);
  w = MultiByteToWideChar(CP_THREAD_ACP, 0, plain.data(), int(plain.size()), buf, w);
  out.ReleaseBufferSetLength(w > 0 ? w : 0);
  return out;
}

CString LoadMachineLevelText() { return BandText(kLevelBands); }
// The Get functions only forward; each call reads the override and the resource anew, and only the
// percentage is cached.
CString GetMachineLevelText() { return LoadMachineLevelText(); }
CString LoadBootSpeedWord() { return BandText(kSpeedBands); }
CString LoadSummaryLevelText() { return BandText(kSummaryBands); }
CString GetSummaryLevelText() { return LoadSummaryLevelText(); }
CString GetResultLevelTitle() { return GetMachineLevelText(); }
CString GetResultSummarySentence() { return GetSummaryLevelText(); }

CString GetShareTextTemplate() {
  try {
    // This text has no bands, so it bypasses BandText and needs its own exception guard.
    return TextFor(34013, L"IDS_FEED_SHARE_TEXT", IsResultTextSourceValid() != FALSE);
  } catch (...) {
    return CString();
  }
}
