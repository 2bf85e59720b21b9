// Wide-text side of the text codec: code-page conversion around the byte core.
#include "module/formats/textcodec.h"

#include "platform/atlstr.h"

#include <climits>
#include <string>

namespace {

// The library's values were produced from Chinese (PRC) text in that locale's
// ANSI code page, whatever the user's settings are.
constexpr LCID kLibraryLocale = 0x20804;

// Restores the thread locale on every way out, exceptions included.
class ThreadLocaleScope {
 public:
  explicit ThreadLocaleScope(LCID locale) : saved_(GetThreadLocale()) { SetThreadLocale(locale); }
  ~ThreadLocaleScope() { SetThreadLocale(saved_); }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  LCID saved_;
};

std::string ToThreadAnsi(const wchar_t* text, int len) {
  std::string out;
  if (len <= 0) return out;
  int need = WideCharToMultiByte(CP_THREAD_ACP, 0, text, len, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return out;
  out.resize(size_t(need));
  int got = WideCharToMultiByte(CP_THREAD_ACP, 0, text, len, &out[0], need, nullptr, nullptr);
  out.resize(got > 0 ? size_t(got) : 0);
  return out;
}

CString FromThreadAnsi(const std::string& bytes) {
  CString out;
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return out;
  const int len = int(bytes.size());
  int need = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), len, nullptr, 0);
  if (need <= 0) return out;
  wchar_t* buf = out.GetBufferSetLength(need);
  int got = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), len, buf, need);
  out.ReleaseBufferSetLength(got > 0 ? got : 0);
  return out;
}

}  // namespace

CString UnscrambleLibraryValue(const CString& value) {
  ThreadLocaleScope locale(kLibraryLocale);
  const std::string stored = ToThreadAnsi(value.GetString(), value.GetLength());
  return FromThreadAnsi(UnscrambleText(stored, GetScrambleShift(scramble_keys::kLibraryValues)));
}
