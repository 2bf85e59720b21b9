// System and disk probes and the S.M.A.R.T. reader: OS names from given
// version facts, WMI answers through the seam, fixture disks behind the
// device seam, and the real probes once as a smoke test.
#include <gtest/gtest.h>

#include <objbase.h>

#include <vector>

#include "extras/probes.h"
#include "extras/smart.h"
#include "tests/extras/fake_devices.h"

namespace {

// Two arguments are easily confused: productType goes to version.wProductType and tells
// workstation from server, while edition goes to the separate productType field of the facts. The
// service pack is passed both as text and as a number, and callers keep the two in step.
OsNameFacts Facts(DWORD major, DWORD minor, BYTE productType, const wchar_t* sp, WORD spMajor, WORD suite = 0,
                  DWORD edition = 0, WORD arch = PROCESSOR_ARCHITECTURE_INTEL) {
  OsNameFacts f = {};
  f.version.dwOSVersionInfoSize = sizeof(f.version);
  f.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
  f.version.dwMajorVersion = major;
  f.version.dwMinorVersion = minor;
  f.version.wProductType = productType;
  f.version.wServicePackMajor = spMajor;
  f.version.wSuiteMask = suite;
  lstrcpynW(f.version.szCSDVersion, sp, 128);
  f.productType = edition;
  f.architecture = arch;
  return f;
}

// The marker keeps a refused version apart from one that succeeds with an empty name, which the
// 10.1 case expects.
std::wstring Name(const OsNameFacts& f) {
  wchar_t text[256];
  return BuildOsDisplayName(f, text) ? std::wstring(text) : std::wstring(L"<none>");
}

}  // namespace

TEST(OsDisplayName, ByVersionEditionAndServicePack) {
  const BYTE ws = VER_NT_WORKSTATION, srv = VER_NT_SERVER;
  struct Case {
    OsNameFacts facts;
    const wchar_t* name;
  } cases[] = {
      {Facts(6, 3, ws, L"", 0, 0, 4), L"Windows 8.1 Enterprise Edition"},
      {Facts(6, 3, ws, L"", 0, 0, 0x30), L"Windows 8.1 "},
      {Facts(10, 0, ws, L"", 0, 0, 4), L"Windows 10 "},
      {Facts(10, 1, ws, L"", 0), L""},
      {Facts(6, 1, ws, L"Service Pack 1", 1, 0, 1), L"Windows 7 Ultimate Edition SP1"},
      {Facts(6, 0, srv, L"", 0, 0, 8), L"Windows Server 2008 Datacenter Edition"},
      {Facts(6, 1, srv, L"", 0, 0, 7), L"Windows Server 2008 R2 Standard Edition"},
      {Facts(5, 1, ws, L"Service Pack 3", 3), L"Windows XP Professional SP3"},
      {Facts(5, 1, ws, L"", 0, VER_SUITE_PERSONAL), L"Windows XP Home Edition"},
      {Facts(5, 2, ws, L"", 0, 0, 0, PROCESSOR_ARCHITECTURE_AMD64), L"Windows XP Professional x64 Edition"},
      {Facts(5, 2, srv, L"Service Pack 2", 2, VER_SUITE_ENTERPRISE), L"Windows Server 2003, Enterprise Edition SP2"},
      {Facts(5, 2, srv, L"", 0, VER_SUITE_DATACENTER, 0, PROCESSOR_ARCHITECTURE_AMD64),
       L"Windows Server 2003, Datacenter x64 Edition"},
      {Facts(5, 0, srv, L"", 0, VER_SUITE_ENTERPRISE), L"Windows 2000 Advanced Server"},
      {Facts(5, 0, ws, L"Service Pack 4", 4), L"Windows 2000 Professional SP4"},
      {Facts(4, 0, ws, L"Service Pack 6", 6), L"<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.facts), c.name);
  // Facts has no parameter for the R2 flag, so it is set afterwards; version 5.2 then gets the R2
  // name.
  OsNameFacts r2 = Facts(5, 2, srv, L"", 0);
  r2.serverR2 = 1;
  EXPECT_EQ(Name(r2), L"Windows Server 2003 R2, Standard Edition");
  // The numbers are those of Windows 7, so only the platform id can cause the refusal.
  OsNameFacts nine = Facts(6, 1, ws, L"", 0);
  nine.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  EXPECT_EQ(Name(nine), L"<none>");
}

namespace {

// The size and platform id stay zero. The copy has no bound, so the text must fit the
// 128-character field with its terminator.
OSVERSIONINFOEXW Version(DWORD major, DWORD minor, const wchar_t* servicePack = L"") {
  OSVERSIONINFOEXW v = {};
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  lstrcpyW(v.szCSDVersion, servicePack);
  return v;
}

// Installs the version the identify method is chosen from, and forgets the
// choice when it is installed and when it is put back.
class ScopedIdentifyVersion {
 public:
  // The slot is a member, so the new version is in place before the old choice is dropped. The
  // slot holds a pointer, so the caller's version must outlive this object.
  explicit ScopedIdentifyVersion(const OSVERSIONINFOEXW* version) : m_slot(IdentifyVersionForTesting(), version) {
    ResetIdentifyMethodForTesting();
  }
  // This body runs before m_slot is destroyed, so no method may be selected between the two steps.
  ~ScopedIdentifyVersion() { ResetIdentifyMethodForTesting(); }
  ScopedIdentifyVersion(const ScopedIdentifyVersion&) = delete;
  ScopedIdentifyVersion& operator=(const ScopedIdentifyVersion&) = delete;

 private:
  HookSlot<const OSVERSIONINFOEXW*>::Override m_slot;
};

}  // namespace

TEST(IdentifyMethod, ChosenOnceFromTheVersion) {
  OSVERSIONINFOEXW xp = Version(5, 1, L"Service Pack 3");
  {
    ScopedIdentifyVersion installed(&xp);
    EXPECT_EQ(SelectIdentifyMethod(), 1);
    // Changes the installed version in place. The answer stays 1 because the method was already
    // chosen; the second scope drops that choice, and the same structure then gives 2.
    lstrcpyW(xp.szCSDVersion, L"Service Pack 1");
    EXPECT_EQ(SelectIdentifyMethod(), 1) << "the choice is kept for the process";
  }
  ScopedIdentifyVersion again(&xp);
  EXPECT_EQ(SelectIdentifyMethod(), 2);
}

// --- WMI through the seam --------------------------------------------------------

namespace {

// Get hands out a copy, so the caller clears its own VARIANT and the object keeps the original.
// VariantCopy clears the target first, so value must be initialised before the call. Names are
// compared with case.
struct FakeObject final : WmiObject {
  std::vector<std::pair<std::wstring, VARIANT>> props;
  HRESULT Get(const wchar_t* name, VARIANT* value) override {
    for (auto& p : props)
      if (p.first == name) return VariantCopy(value, &p.second);
    return WBEM_E_NOT_FOUND_PLACEHOLDER;
  }
  static constexpr HRESULT WBEM_E_NOT_FOUND_PLACEHOLDER = static_cast<HRESULT>(0x80041002L);
};

// FakeQuery is a plain function, so it reaches the running test's members through these two
// pointers. SetUp assigns them, and they are valid only while that test lives.
std::vector<FakeObject*>* g_objects;
std::wstring* g_lastQuery;

// The query text is recorded but not interpreted: every object is offered until the visitor
// returns false. An empty list still returns true, so it stands for a query that worked and found
// nothing.
bool FakeQuery(const wchar_t* ns, const wchar_t* query, WmiVisitFn visit, void* context) {
  *g_lastQuery = std::wstring(ns) + L"|" + query;
  for (FakeObject* o : *g_objects)
    if (!visit(context, *o)) break;
  return true;
}

// The string belongs to whoever holds the VARIANT; once it is passed to Add, TearDown frees it.
VARIANT Text(const wchar_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

// SafeArrayPutElement copies as many bytes as the element type has. For VT_I2 these are the low
// two bytes of each LONG, so 9 stays 9. An empty list gives an array with no elements.
VARIANT Ints(std::vector<LONG> values, VARTYPE type = VT_I4) {
  VARIANT v;
  VariantInit(&v);
  SAFEARRAY* a = SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) SafeArrayPutElement(a, &i, &values[i]);
  v.vt = VT_ARRAY | type;
  v.parray = a;
  return v;
}

class WmiTest : public ::testing::Test {
 protected:
  HookSlot<WmiQueryFn>::Override m_query{WmiQueryForTesting(), FakeQuery};
  void SetUp() override {
    g_objects = &objects;
    g_lastQuery = &lastQuery;
  }
  // Frees the objects but leaves their pointers in the list, so a test that calls this itself must
  // clear the list before it runs again.
  void TearDown() override {
    for (FakeObject* o : objects) {
      for (auto& p : o->props) VariantClear(&p.second);
      delete o;
    }
  }
  // A VARIANT is copied bit by bit, so the new object becomes the one owner of its string or
  // array. Don't clear the value in the test or add it twice.
  FakeObject* Add(std::vector<std::pair<std::wstring, VARIANT>> props) {
    auto* o = new FakeObject;
    o->props = std::move(props);
    objects.push_back(o);
    return o;
  }
  std::vector<FakeObject*> objects;
  std::wstring lastQuery;
};

}  // namespace

// The pairs show that order decides: {9, 3} gives 1 from the 3, and {3, 10} gives 2 from the 10.
// An empty array gives 0.
TEST_F(WmiTest, ChassisKindTheLastElementDecides) {
  struct Case {
    std::vector<LONG> types;
    int kind;
  } cases[] = {{{3}, 1}, {{9}, 2}, {{9, 3}, 1}, {{3, 10}, 2}, {{8}, 2}, {{}, 0}};
  for (const Case& c : cases) {
    Add({{L"ChassisTypes", Ints(c.types)}});
    EXPECT_EQ(QueryChassisKind(), c.kind) << c.types.size();
    // Each case needs a list with just its own enclosure. Clearing the list after the delete
    // prevents a second delete of the same objects in the next TearDown.
    TearDown();
    objects.clear();
    SetUp();
  }
  EXPECT_EQ(QueryChassisKind(), 0) << "no enclosure object";
  // As a 32-bit element 9 gives 2, so the 0 here comes from the element type alone.
  Add({{L"ChassisTypes", Ints({9}, VT_I2)}});
  EXPECT_EQ(QueryChassisKind(), 0) << "16-bit elements are not the expected type";
  EXPECT_EQ(lastQuery, L"ROOT\\cimv2|SELECT * FROM Win32_SystemEnclosure");
}

TEST_F(WmiTest, MakerAndModelFromTheFirstCompleteObject) {
  std::wstring maker = L"old", model = L"old";
  EXPECT_FALSE(QueryComputerMakerAndModel(maker, model));
  EXPECT_EQ(maker, L"old");
  // An empty model makes the object incomplete, so the search goes on to the next one.
  Add({{L"Manufacturer", Text(L"First")}, {L"Model", Text(L"")}});
  EXPECT_FALSE(QueryComputerMakerAndModel(maker, model));
  Add({{L"Manufacturer", Text(L"LENOVO")}, {L"Model", Text(L"20B7")}});
  // Also complete, but it comes after the match and must not replace it.
  Add({{L"Manufacturer", Text(L"Third")}, {L"Model", Text(L"X")}});
  ASSERT_TRUE(QueryComputerMakerAndModel(maker, model));
  EXPECT_EQ(maker, L"LENOVO");
  EXPECT_EQ(model, L"20B7");
}

TEST_F(WmiTest, FirstDiskCaptionOnlyAsText) {
  EXPECT_EQ(QueryFirstDiskCaption(), L"");
  // An array where text is expected gives an empty caption, and the usable second object is not
  // consulted.
  Add({{L"Caption", Ints({1})}});
  Add({{L"Caption", Text(L"ST3500418AS ATA Device")}});
  EXPECT_EQ(QueryFirstDiskCaption(), L"") << "only the first object counts";
  EXPECT_EQ(lastQuery, L"ROOT\\CIMV2|select * from Win32_DiskDrive");
}

namespace {
// Null makes the fake query fail; otherwise it must point to text that outlives the call.
std::wstring* g_dxText;
bool FakeDx(std::wstring& text) {
  if (!g_dxText) return false;
  text = *g_dxText;
  return true;
}
}  // namespace

TEST(DirectXVersion, ThroughTheDxDiagSeam) {
  std::wstring text = L"DirectX 9.0c (4.09.0000.0904)";
  g_dxText = &text;
  auto dx = OverrideHook(DxDiagQueryForTesting(), FakeDx);
  // The version in brackets and the space before it are cut off.
  EXPECT_EQ(GetDirectXVersion(), L"DirectX 9.0c");
  g_dxText = nullptr;
  EXPECT_EQ(GetDirectXVersion(), L"");
}

// --- fixture disks ---------------------------------------------------------------

namespace {

// Fills the IDENTIFY words the tests rely on: firmware in words 23 to 26, model in words 27 to 46
// and rotation rate in word 217. The rest of the sector is left as it was.
void DiskWithRate(FakeDrive& d, uint16_t rate, const char* model = "SAMSUNG SP0802N") {
  FakeDevices::PutAtaString(d.identify, 27, model, 20);
  FakeDevices::PutAtaString(d.identify, 23, "UR100-11", 4);
  FakeDevices::PutWord(d.identify, 217, rate);
}

// The order of members matters: version points at seven, so seven must be built first and
// destroyed last. A test that needs another system version installs a second one over this.
class DiskTest : public ::testing::Test {
 protected:
  const OSVERSIONINFOEXW seven = Version(6, 1);
  ScopedIdentifyVersion version{&seven};
  FakeDevices devices;
};

}  // namespace

// The expected results set the rule: a rate of 0 (not reported) or 1 (non-rotating) is rejected,
// and so is a second disk behind a fixed volume. A second volume on the same disk is fine.
TEST_F(DiskTest, SingleRotatingDiskBehindEveryFixedVolume) {
  struct Case {
    const char* name;
    int diskOfD;  // disk of D:, -2 for no D:
    uint16_t rate;
    bool found;
  } cases[] = {
      {"one disk with C: and D:", 0, 7200, true}, {"only C:", -2, 5400, true},   {"non-rotating medium", 0, 1, false},
      {"rate not reported", 0, 0, false},         {"two disks", 1, 7200, false},
  };
  for (const Case& c : cases) {
    // Volumes and drives start afresh in each case, but openedWith does not, so the checks after
    // the loop cover the opens of all cases.
    devices.volumes.clear();
    devices.drives.clear();
    devices.volumes[L'C'].disk = 0;
    if (c.diskOfD != -2) devices.volumes[L'D'].disk = c.diskOfD;
    devices.volumes[L'E'].type = DRIVE_CDROM;
    // Disk 3 differs from the disk of C:, so counting this CD drive would turn every case into one
    // with two disks.
    devices.volumes[L'E'].disk = 3;
    DiskWithRate(devices.drives[0], c.rate);
    // Drive 1 exists with the same good rate, so the two-disk case can't fail merely because the
    // drive is missing.
    DiskWithRate(devices.drives[1], c.rate);
    // 99 is no expected result, so it shows that a failed search leaves the caller's rate alone.
    uint32_t rate = 99, disk = 99;
    EXPECT_EQ(FindSingleRotatingDisk(rate, disk), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(rate, c.rate) << c.name;
      EXPECT_EQ(disk, 0u) << c.name;
    } else {
      EXPECT_EQ(rate, 99u) << c.name;
    }
  }
  // Volumes are asked without access rights; the drive with read and write.
  EXPECT_EQ(devices.openedWith[L"\\\\.\\C:"], 0u);
  EXPECT_EQ(devices.openedWith[L"\\\\.\\PhysicalDrive0"], DWORD(GENERIC_READ | GENERIC_WRITE));
  // count looks the path up without adding it, which operator[] would do.
  EXPECT_EQ(devices.openedWith.count(L"\\\\.\\E:"), 0u) << "a CD drive is not a fixed volume";
}

TEST_F(DiskTest, IdentifyFallsBackToTheSmartCommand) {
  DiskWithRate(devices.drives[0], 5400);
  // Bytes 54 to 93 are the 40 model characters (words 27 to 46). The rate in word 217 survives and
  // is checked below.
  memset(devices.drives[0].identify + 54, 0, 40);
  uint8_t data[512];
  // The pass-through answers with an empty model: the S.M.A.R.T. identify
  // is asked next and gives the same empty model, which it accepts.
  ASSERT_TRUE(ReadIdentifyData(0, data));
  EXPECT_EQ(devices.codes.back(), DWORD(SMART_RCV_DRIVE_DATA));
  EXPECT_EQ(RotationRateFromIdentify(data), 5400u);

  devices.codes.clear();
  devices.drives[0].ataPassThrough = false;
  DiskWithRate(devices.drives[0], 7200);
  ASSERT_TRUE(ReadIdentifyData(0, data));
  // Refused requests are recorded too, so the two codes are the failed pass-through and the
  // S.M.A.R.T. read that answered.
  EXPECT_EQ(devices.codes.size(), 2u);
  devices.drives[0].identifyOk = false;
  // The filler is not zero, so the zero checked below must have been written by the failed read.
  memset(data, 0xEE, sizeof(data));
  EXPECT_FALSE(ReadIdentifyData(0, data));
  EXPECT_EQ(data[0], 0) << "a failed read leaves zeros";
  EXPECT_FALSE(ReadIdentifyData(5, data)) << "no such drive";
  EXPECT_EQ(GetRotationRate(5), 0u);

  const OSVERSIONINFOEXW xpSp1 = Version(5, 1, L"Service Pack 1");
  // Replaces the fixture's version and drops the method already chosen. The model is filled in
  // again by now, so the first request is enough and just one code is recorded.
  ScopedIdentifyVersion xp(&xpSp1);
  devices.codes.clear();
  devices.drives[0].ataPassThrough = true;
  devices.drives[0].identifyOk = true;
  ASSERT_TRUE(ReadIdentifyData(0, data));
  ASSERT_EQ(devices.codes.size(), 1u);
  EXPECT_EQ(devices.codes[0], DWORD(IOCTL_IDE_PASS_THROUGH));
}

TEST_F(DiskTest, FixedDriveSpaceAddsEveryFixedDrive) {
  devices.volumes[L'C'] = {DRIVE_FIXED, 0, 100ull << 30, 2ull << 30};
  devices.volumes[L'D'] = {DRIVE_FIXED, 0, 150ull << 30, 50ull << 30};
  devices.volumes[L'E'] = {DRIVE_REMOVABLE, 1, 8ull << 30, 8ull << 30};
  // Starting at 1 shows that the sums are added to the caller's values: 100 + 150 GiB gives 250
  // GiB plus 1 byte. The removable E: is left out of both.
  uint64_t total = 1, free = 1;
  ASSERT_TRUE(SumFixedDriveSpace(total, free));
  EXPECT_EQ(total, (250ull << 30) + 1);
  EXPECT_EQ(free, (52ull << 30) + 1);
}

// --- S.M.A.R.T. reader ---------------------------------------------------------

namespace {

// The system folder's drive letter, where the reader looks for the disk.
wchar_t SystemLetter() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  // Upper case, to match the keys of the volumes map. If the folder can't be read, the zeroed
  // buffer gives letter 0.
  return static_cast<wchar_t>(towupper(folder[0]));
}

}  // namespace

// One raw count of 2000000 is read in four units chosen by the caption: unchanged as hours, / 60 =
// 33333 for minutes, / 120 = 16666 for half-minutes and / 3600 = 555 for seconds. Fractions are
// dropped.
TEST_F(DiskTest, SmartReaderHoursCyclesAndFirmware) {
  // Disk 2 rather than 0, so the reader must take the drive number from the system volume.
  devices.volumes[SystemLetter()].disk = 2;
  FakeDrive& d = devices.drives[2];
  // Seven characters are stored with a padding space, which the reader is expected to trim.
  FakeDevices::PutAtaString(d.identify, 23, "0085001", 4);
  FakeDevices::PutAttribute(d.smartData, 0, 1, 0);
  // Slots 1 and 2 stay empty with id 0 and must not be counted, hence three attributes. The
  // threshold for id 9 lies in slot 0, so the two sectors have to be matched by id and not by
  // position.
  FakeDevices::PutAttribute(d.smartData, 3, 9, 2000000);
  FakeDevices::PutAttribute(d.smartData, 4, 12, 1234);
  FakeDevices::PutThreshold(d.thresholds, 0, 9, 7);
  FakeDevices::PutThreshold(d.thresholds, 1, 200, 9);  // no record for it

  struct Case {
    const wchar_t* caption;
    uint32_t hours;
  } cases[] = {
      {L"ST3500418AS ATA Device", 2000000},  // hours
      {L"FUJITSU MHT2040BH", 33333},         // minutes
      {L"SAMSUNG SV0412H", 16666},           // half-minutes
      {L"FUJITSU MHG2040AT", 555},           // seconds
  };
  for (const Case& c : cases) {
    DiskSmartReader reader(c.caption);
    ASSERT_EQ(reader.ReadPowerOnHours(), 0) << c.caption;
    EXPECT_EQ(reader.powerOnHours(), c.hours) << c.caption;
    EXPECT_EQ(reader.powerCycles(), 1234u) << c.caption;
    EXPECT_EQ(reader.firmware(), L"0085001");
    EXPECT_EQ(reader.attributeCount(), 3);
    const SmartAttribute* a = reader.FindAttribute(2, 9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->threshold, 7u);
    EXPECT_EQ(a->current, 100);
    EXPECT_EQ(a->worst, 99);
    EXPECT_EQ(a->flags, 0x32);
    EXPECT_EQ(reader.FindAttribute(0, 9), nullptr) << "records are keyed by drive";
  }
}

// Separates hard failures, which return -1, from a drive that just gives no attributes, which
// returns 0. Each step restores the previous flag, so one cause is tested at a time.
TEST_F(DiskTest, SmartReaderFailures) {
  devices.volumes[SystemLetter()].disk = 0;
  FakeDrive& d = devices.drives[0];
  FakeDevices::PutAtaString(d.identify, 23, "BH100-11", 4);
  FakeDevices::PutAttribute(d.smartData, 0, 9, 5000);

  d.smartCapable = false;
  {
    DiskSmartReader reader(L"SAMSUNG SP0802N");
    EXPECT_EQ(reader.ReadPowerOnHours(), -1);
    EXPECT_EQ(reader.powerOnHours(), 0u);
    EXPECT_EQ(reader.powerCycles(), 0u);
  }
  d.smartCapable = true;
  d.readDataOk = false;
  {
    DiskSmartReader reader(L"SAMSUNG SP0802N");
    // The identify step has already worked, so the firmware is kept while hours, cycles and
    // attributes stay at zero.
    EXPECT_EQ(reader.ReadPowerOnHours(), 0);
    EXPECT_EQ(reader.powerOnHours(), 0u);
    EXPECT_EQ(reader.powerCycles(), 0u);
    EXPECT_EQ(reader.firmware(), L"BH100-11");
    EXPECT_EQ(reader.attributeCount(), 0);
  }
  d.readDataOk = true;
  // The pass-through flag is still on, so the -1 shows that this reader does not get its identify
  // data that way.
  d.identifyOk = false;
  {
    DiskSmartReader reader(L"SAMSUNG SP0802N");
    EXPECT_EQ(reader.ReadPowerOnHours(), -1);
  }
  // The volume still opens, but Control refuses the device-number query, so the reader has no
  // drive to ask.
  devices.volumes[SystemLetter()].disk = -1;
  {
    DiskSmartReader reader(L"SAMSUNG SP0802N");
    EXPECT_EQ(reader.ReadPowerOnHours(), -1) << "no device number for the system volume";
  }
  EXPECT_EQ(devices.openedWith[std::wstring(L"\\\\.\\") + SystemLetter() + L":"], 0u);
}

// --- the real probes ---------------------------------------------------------------

TEST(RealProbes, RunQuietlyOnThisSystem) {
  // The WMI queries need COM on this thread. S_FALSE also counts as success and must be balanced,
  // so the last line tests SUCCEEDED.
  HRESULT com = CoInitialize(nullptr);
  std::wstring os = GetOsDisplayName();
  EXPECT_FALSE(os.empty());
  GetDirectXVersion();
  // Hardware differs between machines, so only the range of the result is checked, and some calls
  // are made just to see that they return.
  int kind = QueryChassisKind();
  EXPECT_GE(kind, 0);
  EXPECT_LE(kind, 2);
  std::wstring maker, model;
  QueryComputerMakerAndModel(maker, model);
  QueryFirstDiskCaption();
  uint64_t total = 0, free = 0;
  EXPECT_TRUE(SumFixedDriveSpace(total, free));
  uint32_t rate = 0, disk = 0;
  FindSingleRotatingDisk(rate, disk);
  DiskSmartReader reader(L"Wine disk");
  int read = reader.ReadPowerOnHours();
  // A machine may lack a readable S.M.A.R.T. disk, so both outcomes pass.
  EXPECT_TRUE(read == 0 || read == -1);
  if (SUCCEEDED(com)) CoUninitialize();
}
