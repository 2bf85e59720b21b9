// Usage statistics and URL opening through the suite's base and utility
// modules, asked of probe copies laid out the way the suite installs them;
// the stand-ins record beside themselves what they were handed.
#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iface/suite/vantalbase.h"
#include "module/config/openurl.h"
#include "module/config/usagestat.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::ProbeModule;
using velox_test::SuiteLayout;

// HKCU is shared by every process of the user, so these tests change the live setting that
// IsUsageStatEnabled and the probe copies answer to. A test that depends on the setting holds an
// EnableUEGuard for its whole run.
const wchar_t kUsageKey[] = L"Software\\RezuveRadi";

// Sets HKCU "Software\RezuveRadi" "EnableUE" for a test and puts back what
// was there.
class EnableUEGuard {
 public:
  // The size passed in is the buffer's capacity, and the call replaces it with the number of bytes
  // stored. Type and size are kept with the data, so a value of another type than DWORD can be put
  // back unchanged.
  EnableUEGuard() {
    m_bytes = sizeof(m_data);
    m_had = SHGetValueW(HKEY_CURRENT_USER, kUsageKey, L"EnableUE", &m_type, m_data, &m_bytes) == ERROR_SUCCESS;
  }
  // Runs on early returns from a failed ASSERT too. Without a saved value the right state is
  // "absent", which the code reads differently from 0, so the value is removed and not zeroed.
  ~EnableUEGuard() {
    if (m_had) {
      SHSetValueW(HKEY_CURRENT_USER, kUsageKey, L"EnableUE", m_type, m_data, m_bytes);
    } else {
      Remove();
    }
  }
  // ASSERT_EQ returns from this method only: a failed write marks the test as failed, but the
  // caller goes on. Type and length are the caller's, which allows values that are deliberately
  // malformed.
  void Set(DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(SHSetValueW(HKEY_CURRENT_USER, kUsageKey, L"EnableUE", type, data, bytes), ERROR_SUCCESS);
  }
  void SetDword(DWORD value) { Set(REG_DWORD, &value, sizeof(value)); }
  // The result is ignored because the value may already be absent.
  void Remove() { SHDeleteValueW(HKEY_CURRENT_USER, kUsageKey, L"EnableUE"); }

 private:
  bool m_had = false;
  DWORD m_type = 0;
  BYTE m_data[256] = {};
  DWORD m_bytes = 0;
};

// Any failure to open gives "<missing>", also when the path is a folder, while an empty file gives
// an empty string. Write sharing lets a file be read that its writer still holds open.
std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[4096];
  DWORD read = 0;
  while (ReadFile(f, buf, sizeof(buf), &read, nullptr) && read) bytes.append(buf, read);
  CloseHandle(f);
  return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
  if (bytes.empty()) return L"";
  // UTF-16 never needs more units than UTF-8 has bytes, so the byte count is a sufficient size:
  // the three bytes of U+4E2D become one unit. The resize below cuts off the rest.
  std::wstring text(bytes.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                              static_cast<int>(text.size()));
  text.resize(n > 0 ? n : 0);
  return text;
}

// Absent counts as enabled; a present value enables only as a REG_DWORD of exactly 1. The 0x101
// row would pass wrongly if just the low byte were compared, and the binary row has the same four
// bytes as DWORD 1 but the wrong type.
TEST(UsageStat, EnableUETable) {
  EnableUEGuard guard;
  struct Case {
    const char* name;
    bool present;
    DWORD type;
    // Built with an explicit length in the table, since the data holds zero bytes that would end a
    // plain literal early.
    std::string data;
    bool enabled;
  } const cases[] = {
      {"absent", false, 0, "", true},
      {"1", true, REG_DWORD, std::string("\1\0\0\0", 4), true},
      {"0", true, REG_DWORD, std::string("\0\0\0\0", 4), false},
      {"2", true, REG_DWORD, std::string("\2\0\0\0", 4), false},
      {"0x101", true, REG_DWORD, std::string("\1\1\0\0", 4), false},
      {"string \"1\"", true, REG_SZ, std::string("1\0\0\0", 4), false},
      {"binary 01 00 00 00", true, REG_BINARY, std::string("\1\0\0\0", 4), false},
      {"too long for a DWORD", true, REG_BINARY, std::string("\1\0\0\0\0\0\0\0", 8), false},
  };
  for (const Case& c : cases) {
    if (c.present) {
      guard.Set(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    } else {
      guard.Remove();
    }
    EXPECT_EQ(IsUsageStatEnabled(), c.enabled) << c.name;
  }
}

// Angle brackets and control characters are dropped, not escaped, so text from outside cannot
// close its tag and begin another: "evil><admin=1" ends up as the plain value "eviladmin=1". An
// equals sign survives in a value but not in a name, and a null value gives an empty one.
TEST(UsageStat, TagsCannotBeForgedFromOutside) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    const wchar_t* tag;
  } const cases[] = {
      {L"opt", L"3", L"<opt=3>"},
      {L"startup", L"evil><admin=1", L"<startup=eviladmin=1>"},
      {L"startup", L"<<>>", L"<startup=>"},
      {L"startup", L"a=b", L"<startup=a=b>"},
      {L"startup", L"line\r\nbreak\ttab", L"<startup=linebreaktab>"},
      {L"na<m=e>", L"v", L"<name=v>"},
      {L"startup", nullptr, L"<startup=>"},
      {L"startup", L"\x4E2D\x6587", L"<startup=\x4E2D\x6587>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::wstring(MakeUsageTag(c.name, c.value)), c.tag) << testing::PrintToString(c.tag);
  }
  EXPECT_EQ(std::wstring(MakeUsageTag(L"opt", -12)), L"<opt=-12>");
}

// A reporter inside a probe copy.
class Reporter {
 public:
  explicit Reporter(const ProbeModule& probe) : m_probe(probe), m_r(probe.fn<void* (*)()>("ProbeReporterCreate")()) {}
  ~Reporter() { m_probe.fn<void (*)(void*)>("ProbeReporterDestroy")(m_r); }
  int Load() { return Call("ProbeReporterLoad"); }
  int Open() { return Call("ProbeReporterOpen"); }
  int Close() { return Call("ProbeReporterClose"); }
  void Unload() { m_probe.fn<void (*)(void*)>("ProbeReporterUnload")(m_r); }
  int Write(const wchar_t* line) { return m_probe.fn<int (*)(void*, const wchar_t*)>("ProbeReporterWrite")(m_r, line); }

 private:
  // The export is looked up by name and cast to the given signature. The compiler cannot check
  // that cast, so a changed export must be matched here by hand.
  int Call(const char* name) { return m_probe.fn<int (*)(void*)>(name)(m_r); }
  // Held by reference, so the probe must outlive the reporter, whose destructor still calls into
  // it.
  const ProbeModule& m_probe;
  void* m_r;
};

class UsageStatLog : public ::testing::Test {
 protected:
  void SetUp() override {
    guard.SetDword(1);
    ASSERT_TRUE(layout.Copy(L"VantalBase.dll", L"VantalBase.dll"));
    probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    // The answer decides whether the base module is accepted: with 0 in its place, Open fails, as
    // the untrusted case further down shows.
    probe.SetDriverAnswer(1);
  }
  std::wstring Log() const { return FromUtf8(ReadBytes(layout.Path(L"statlog.txt"))); }

  // Members are destroyed in reverse order: the probe goes before the layout it was loaded from,
  // and the registry value is restored last.
  EnableUEGuard guard;
  SuiteLayout layout;
  ProbeModule probe{nullptr};
};

// Each Write yields one CRLF-ended line with the version tag appended, even for empty text.
// Brackets pass through here because the line is made of finished tags; only line breaks inside it
// are removed.
TEST_F(UsageStatLog, WriteHandsTheLineAndTheVersionTagToTheLog) {
  Reporter r(probe);
  ASSERT_EQ(r.Load(), 1);
  ASSERT_EQ(r.Open(), 1);
  EXPECT_EQ(r.Write(L"<opt=3>"), 1);
  EXPECT_EQ(r.Write(MakeUsageTag(L"startup", L"x><forged=1")), 1);
  EXPECT_EQ(r.Write(L"<a=1>\r\n<b=2>"), 1);  // one record stays one line
  EXPECT_EQ(r.Write(L""), 1);
  EXPECT_EQ(r.Close(), 1);
  EXPECT_EQ(Log(),
            L"<opt=3><funver=10.0.0.1002>\r\n"
            L"<startup=xforged=1><funver=10.0.0.1002>\r\n"
            L"<a=1><b=2><funver=10.0.0.1002>\r\n"
            L"<funver=10.0.0.1002>\r\n");
}

TEST_F(UsageStatLog, RecordLayout) {
  Reporter r(probe);
  ASSERT_EQ(r.Load(), 1);
  ASSERT_EQ(r.Open(), 1);
  r.Close();
  std::string record = ReadBytes(layout.Path(L"statlog_record.bin"));
  // Fatal on a mismatch, because the loop below indexes the record up to the expected size.
  ASSERT_EQ(record.size(), 2068u);

  wchar_t appData[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)));
  std::wstring folder = std::wstring(appData) + L"\\RezuveRadi\\LogInfo";

  // Zero-filled, so the comparison also demands that the unused tail of each text field is zero.
  // The fields add up as 4 bytes of size, 512 and 512 bytes of text, and 1040 for the folder: 4 +
  // 512 + 512 + 1040 = 2068.
  std::string expected(2068, '\0');
  const uint32_t size = 2068;
  memcpy(&expected[0], &size, 4);
  auto put = [&](size_t offset, const std::wstring& text) {
    memcpy(&expected[offset], text.c_str(), text.size() * sizeof(wchar_t));
  };
  put(4, L"Rezuveradi");
  put(516, L"bramlet");
  put(1028, folder);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (record[i] != expected[i]) {
      ADD_FAILURE() << "record differs first at offset " << i;
      break;
    }
  }
}

// Walks the reporter through its states: Load may be repeated, a second Open or Close answers 0,
// and Write works only between the two. The final log check proves that the refused lines left no
// trace.
TEST_F(UsageStatLog, OpenOnceWriteOnlyWhileOpen) {
  Reporter r(probe);
  EXPECT_EQ(r.Write(L"<early=1>"), 0);
  EXPECT_EQ(r.Open(), 0);  // not loaded: no library yet
  ASSERT_EQ(r.Load(), 1);
  EXPECT_EQ(r.Load(), 1);
  ASSERT_EQ(r.Open(), 1);
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.Write(L"<in=1>"), 1);
  EXPECT_EQ(r.Close(), 1);
  EXPECT_EQ(r.Close(), 0);
  EXPECT_EQ(r.Write(L"<late=1>"), 0);
  ASSERT_EQ(r.Open(), 1);  // opened again after a close
  EXPECT_EQ(r.Write(L"<again=1>"), 1);
  // Unloads while the log is still open. Afterwards both Write and Open are refused, as before the
  // first Load.
  r.Unload();
  EXPECT_EQ(r.Write(L"<unloaded=1>"), 0);
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(Log(), L"<in=1><funver=10.0.0.1002>\r\n<again=1><funver=10.0.0.1002>\r\n");
}

// The same reporter is used before and after the setting changes, so a refusal remembered from the
// first Load would fail the second half.
TEST_F(UsageStatLog, DisabledStatisticsWriteNothingAndAreAskedAgain) {
  Reporter r(probe);
  guard.SetDword(0);
  EXPECT_EQ(r.Load(), 0);
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.Write(L"<off=1>"), 0);
  // Missing, not empty: while disabled, the log file is not even created.
  EXPECT_EQ(Log(), L"<missing>");
  guard.SetDword(1);
  EXPECT_EQ(r.Load(), 1);
  ASSERT_EQ(r.Open(), 1);
  EXPECT_EQ(r.Write(L"<on=1>"), 1);
  r.Close();
  EXPECT_EQ(Log(), L"<on=1><funver=10.0.0.1002>\r\n");
}

TEST_F(UsageStatLog, ALogThatWillNotOpenTakesNothing) {
  // A folder where the log file would go: the stand-in cannot open it.
  ASSERT_TRUE(CreateDirectoryW(layout.Path(L"statlog.txt").c_str(), nullptr));
  Reporter r(probe);
  ASSERT_EQ(r.Load(), 1);
  EXPECT_EQ(r.Open(), 0);
  EXPECT_EQ(r.Write(L"<lost=1>"), 0);
  // The failed Open left nothing to close.
  EXPECT_EQ(r.Close(), 0);
}

TEST(UsageStatModule, MissingOrUntrustedBaseModuleLogsNothing) {
  EnableUEGuard guard;
  guard.SetDword(1);
  struct Case {
    const char* name;
    bool copy;
    bool vouch;
  } const cases[] = {{"missing", false, true}, {"untrusted", true, false}};
  for (const Case& c : cases) {
    SuiteLayout layout;
    if (c.copy) {
      ASSERT_TRUE(layout.Copy(L"VantalBase.dll", L"VantalBase.dll"));
    }
    auto probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    // Each case has one cause of failure: the missing module would have been vouched for, and the
    // untrusted one is present.
    probe.SetDriverAnswer(c.vouch ? 1 : 0);
    Reporter r(probe);
    // Load succeeds even without a usable base module; the failure first shows at Open.
    EXPECT_EQ(r.Load(), 1) << c.name;
    EXPECT_EQ(r.Open(), 0) << c.name;
    EXPECT_EQ(r.Write(L"<x=1>"), 0) << c.name;
    EXPECT_EQ(ReadBytes(layout.Path(L"statlog.txt")), "<missing>") << c.name;
  }
}

// --- URL opening ----------------------------------------------------------------

TEST(OpenUrl, OnlyWebAddressesAreOpened) {
  struct Case {
    const wchar_t* address;
    const wchar_t* opened;  // NULL: refused
  } const cases[] = {
      {L"http://example.com/a?b=1&c=%20", L"http://example.com/a?b=1&c=%20"},
      {L"HTTPS://Example.com", L"HTTPS://Example.com"},
      {L"  https://example.com/x \r\n", L"https://example.com/x"},
      {L"https://example.com/\x4E2D\x6587", L"https://example.com/\x4E2D\x6587"},
      {L"http://a b\"c<d>|", L"http://a%20b%22c%3Cd%3E%7C"},
      {L"http://x/\" --flag", L"http://x/%22%20--flag"},
      {L"http://", nullptr},
      {L"https:", nullptr},
      {L"http:/example.com", nullptr},
      {L"httpx://example.com", nullptr},
      {L"file:///C:/Windows/system32/calc.exe", nullptr},
      {L"C:\\Windows\\system32\\calc.exe", nullptr},
      {L"calc.exe", nullptr},
      {L"javascript:alert(1)", nullptr},
      {L"mailto:a@example.com", nullptr},
      {L"\\\\server\\share\\x.exe", nullptr},
      {L"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    CString out;
    EXPECT_EQ(MakeOpenableWebAddress(c.address, out), c.opened != nullptr) << testing::PrintToString(c.address);
    EXPECT_EQ(std::wstring(out), c.opened ? c.opened : L"") << testing::PrintToString(c.address);
  }
}

// Opening answers 1 by either route, so the route is told from the records: the utility module's
// file or the probe's shell count.
TEST(OpenUrl, UtilityModuleFirstThenTheShell) {
  struct Case {
    const char* name;
    bool utility;       // "..\VantalUtil.dll" present
    bool utilityFails;  // its opener cannot record, so it answers 0
    bool viaUtility;
  } const cases[] = {
      {"utility module opens it", true, false, true},
      {"utility module answers 0", true, true, false},
      {"no utility module", false, false, false},
  };
  const wchar_t kAddress[] = L"https://example.com/help?id=1";
  for (const Case& c : cases) {
    SuiteLayout layout;
    if (c.utility) {
      ASSERT_TRUE(layout.Copy(L"VantalUtil.dll", L"VantalUtil.dll"));
    }
    if (c.utilityFails) {
      // A folder in the place of the record file makes the utility module's opener answer 0, which
      // must lead on to the shell.
      ASSERT_TRUE(CreateDirectoryW(layout.Path(L"opened_urls.txt").c_str(), nullptr));
    }
    auto probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    probe.SetDriverAnswer(1);
    // Must precede the first open, so that the shell count and address read below cover it.
    probe.fn<void (*)()>("ProbeRecordShellOpen")();
    auto open = probe.fn<int (*)(const wchar_t*)>("ProbeOpenUrl");
    auto shellCount = probe.fn<int (*)()>("ProbeShellOpenCount");

    EXPECT_EQ(open(kAddress), 1) << c.name;
    if (c.viaUtility) {
      EXPECT_EQ(FromUtf8(ReadBytes(layout.Path(L"opened_urls.txt"))), std::wstring(kAddress) + L"\r\n") << c.name;
      EXPECT_EQ(shellCount(), 0) << c.name;
    } else {
      // Fatal, because entry 0 is read next.
      ASSERT_EQ(shellCount(), 1) << c.name;
      wchar_t opened[256] = {};
      probe.fn<int (*)(int, wchar_t*, int)>("ProbeShellOpened")(0, opened, 256);
      EXPECT_STREQ(opened, kAddress) << c.name;
    }

    // Nothing at all is started for an address that is not a web address.
    EXPECT_EQ(open(L"C:\\Windows\\system32\\calc.exe"), 0) << c.name;
    // The count is the one left by the first address, so the refused path added nothing.
    EXPECT_EQ(shellCount(), c.viaUtility ? 0 : 1) << c.name;
    if (c.viaUtility) {
      EXPECT_EQ(FromUtf8(ReadBytes(layout.Path(L"opened_urls.txt"))), std::wstring(kAddress) + L"\r\n") << c.name;
    }
  }
}

}  // namespace
