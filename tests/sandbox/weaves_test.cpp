// The stand-in UI engine and its proxy as the module and its pages use them:
// a fixture suite tree (theme XML, a theme package built here, resources and
// layouts) under the working folder, objects made through the engine's own
// DllGetClassObject, events through connection points, real input through
// SendInput on the painted window, and a screenshot of a page.
#include <windows.h>

#include <commctrl.h>
#include <objidl.h>
#include <olectl.h>
#include <shlwapi.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/message_pump.h"
#include "tests/common/png_image.h"
#include "tests/common/suite_layout.h"
#include "iface/weave/weaveiface.h"

namespace {

using Bytes = std::vector<uint8_t>;
using velox_test::DrainMessages;
using velox_test::PumpUntil;

// --- Fixture files ----------------------------------------------------------------------

std::wstring WorkFolder() {
  // The buffer is zeroed first, so a call that writes nothing still leaves a terminated, empty
  // string to return.
  wchar_t buf[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, buf);
  return buf;
}

// The text before the last backslash is created as the folder, so the path has to contain one: for
// a bare file name, find_last_of gives npos and the whole name would be taken as a folder.
// CREATE_ALWAYS truncates a file left by an earlier run in the same working folder. The ASSERT
// returns from this helper alone; the caller carries on with the test already marked as failed.
void WriteBytes(const std::wstring& path, const void* data, size_t size) {
  velox_test::MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << "cannot write fixture";
  DWORD done = 0;
  WriteFile(f, data, DWORD(size), &done, nullptr);
  CloseHandle(f);
}

void WriteUtf8(const std::wstring& path, const std::wstring& text) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written to the file. Two Chinese characters such as those of IDS_COMMON_OK give n = 6. Empty
  // text makes the call return 0, so s stays empty and a file of zero bytes is written, which the
  // first case of the bad layouts needs.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &s[0], n, nullptr, nullptr);
  WriteBytes(path, s.data(), s.size());
}

// The bitwise CRC-32 that ZIP entries carry, in its reflected form: the register starts as all
// ones, takes each byte into its low end and is inverted at the end. Empty data never enters the
// loop and gives 0.
uint32_t Crc32(const Bytes& d) {
  uint32_t c = 0xFFFFFFFF;
  for (uint8_t b : d) {
    c ^= b;
    // 0 - (c & 1) is a mask: all ones when the low bit is set, zero otherwise. The polynomial is
    // therefore applied just for the bits that are shifted out as 1, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

// Low byte first, the order ZIP uses for its numbers: 0x1234 is appended as 34 12. The order is
// written out by shifts, so it doesn't depend on the memory layout of the host.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// The low half goes first, which keeps all four bytes little-endian. The signature 0x04034b50
// comes out as 50 4b 03 04, the letters PK followed by 3 and 4.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}

// A ZIP of stored entries as the suite's packages are; `method` 8 marks the
// entries compressed (the data stays as given) to make a package the reader refuses.
Bytes MakeZip(const std::vector<std::pair<std::string, Bytes>>& entries, uint16_t method = 0) {
  // Two buffers grow side by side: out takes the local headers with their data, central takes the
  // directory records. The directory has to follow the last entry in the file, so it is kept apart
  // and appended after the loop.
  Bytes out, central;
  for (auto& e : entries) {
    // The offset is read before anything of this entry is appended, because the directory must
    // point at the start of the local header. With the 36 bytes of scan.xml as the first entry,
    // the header takes 30 bytes and the name 8, so the second entry starts at 30 + 8 + 36 = 74.
    uint32_t offset = uint32_t(out.size()), crc = Crc32(e.second), size = uint32_t(e.second.size());
    Put32(out, 0x04034b50);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, method);
    // One 32-bit zero fills two 16-bit fields, the time and the date of the entry. Fixed values
    // keep the package identical from run to run.
    Put32(out, 0);
    Put32(out, crc);
    // Compressed and uncompressed size, in that order. They are equal because the data is written
    // as it is, and this holds even when method says 8.
    Put32(out, size);
    Put32(out, size);
    Put16(out, uint16_t(e.first.size()));
    Put16(out, 0);
    out.insert(out.end(), e.first.begin(), e.first.end());
    out.insert(out.end(), e.second.begin(), e.second.end());
    // The directory record repeats the fields of the local header, after an extra version field,
    // and must agree with them. The name is appended last, after the fixed part of 46 bytes.
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, uint16_t(e.first.size()));
    // Lengths of the extra field and the comment, the disk number and the internal attributes, all
    // zero for a plain archive on one disk. The 32-bit external attributes follow, then the offset
    // of the local header.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central.insert(central.end(), e.first.begin(), e.first.end());
  }
  // Taken before the directory is appended, so it is the position where the directory begins. The
  // closing record stores it, and a reader finds the entries through it.
  uint32_t centralOffset = uint32_t(out.size());
  out.insert(out.end(), central.begin(), central.end());
  // The end record: two disk numbers, the entry count for this disk and for the archive, the size
  // and offset of the directory, and the length of the comment. The counts are 16 bits wide, which
  // limits the number of entries to 65535. With no comment after it, the record is the last 22
  // bytes.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, uint16_t(entries.size()));
  Put16(out, uint16_t(entries.size()));
  Put32(out, uint32_t(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

Bytes SavePng(Gdiplus::Bitmap& bmp) {
  const std::string png = velox_test::EncodePng(bmp);
  return Bytes(png.begin(), png.end());
}

// The logo: a green square with a white disc, so a screenshot can find it.
Bytes MakeLogoPng() {
  // GDI+ has to be running here; the Suite constructor starts it before it asks for the logo. The
  // disc has its centre at (24, 24) and a radius of 10, so (4, 4) is green and (24, 24) is white.
  // The screenshot test samples exactly these two points, shifted by the position of the image
  // element.
  Gdiplus::Bitmap bmp(48, 48, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bmp);
  Gdiplus::SolidBrush green(Gdiplus::Color(255, 20, 160, 60)), white(Gdiplus::Color(255, 255, 255, 255));
  g.FillRectangle(&green, 0, 0, 48, 48);
  g.FillEllipse(&white, 14, 14, 20, 20);
  return SavePng(bmp);
}

// Tests read these entries back by name: skin_change_9 as a colour, panel_boottime_gray_bk as a
// background, and note as the style of label 32 in the page. A changed value here also changes the
// numbers that the theme and pixel tests expect.
const wchar_t kTheme[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<theme>
  <color name="skin_change_9" value="#1E6FD9"/>
  <color name="skin_change_link_10" value="rgb(30,111,217)"/>
  <background name="panel_boottime_gray_bk" color="#F2F2F2"/>
  <font name="title_text" face="Microsoft YaHei" size="12" bold="true" color="#202020"/>
  <value name="tip_delay" value="500"/>
  <style name="note" size="9" color="#808080"/>
</theme>
)XML";

// Both spellings of a string are covered, as element text and as a value attribute. The logo is
// found through the package, since no such file is written to the disk. IDI_MISSING is declared on
// purpose with a file that exists nowhere, so a known name without an image can be told from a
// name the file lacks.
const wchar_t kCommonResource[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<resources>
  <string name="IDS_COMMON_OK">确定</string>
  <string name="IDS_COMMON_TITLE" value="VeloxOpt"/>
  <image name="IDI_LOGO" file="VeloxOpt\Image\logo.png"/>
  <image name="IDI_MISSING" file="VeloxOpt\Image\nothing.png"/>
</resources>
)XML";

// The page of the screenshot: an image, styled Chinese and Latin text with a
// link, a button, a check box, two tabs and a scrolling list.
const wchar_t kPage[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="480" height="320" background="#F4F6F9" title="weaves fixture page">
  <resources>
    <string name="IDS_PAGE_TITLE">开机加速 Boot speed-up</string>
  </resources>
  <styles>
    <style name="caption" font="Microsoft YaHei" size="14" bold="true" color="#FFFFFF"/>
  </styles>
  <templates>
    <template name="tile">
      <panel height="28" background="#FFFFFF" border="#D0D7E2" hoverbackground="#EEF4FD">
        <label id="70" rect="8,0,300,28" size="9" color="#333333" text="row"/>
      </panel>
    </template>
  </templates>
  <panel id="10" dock="top" height="64" background="#1E6FD9">
    <image id="11" rect="8,8,56,56" image="IDI_LOGO"/>
    <label id="12" rect="68,8,470,56" style="caption" text="IDS_PAGE_TITLE"/>
  </panel>
  <label id="20" rect="16,76,464,128" wrap="true" size="10" color="#333333" text="[.]size=10;bold=true;color=rgb(214,40,40);[/.]已优化 12 项，[.]size=10;bold=false;color=rgb(51,51,51);[/.]可以在 [.]underline=true;hand=true;size=10;bold=false;link=8889;urltype=false;color=rgb(30,111,217);hovercolor=rgb(255,88,0);[/.]优化记录[.]size=10;bold=false;color=rgb(51,51,51);[/.] 中恢复 (restore them in the history)."/>
  <button id="30" rect="16,140,136,172" background="#1E6FD9" hoverbackground="#3B82E6" pressedbackground="#1557B0" color="#FFFFFF" size="10" text="一键优化"/>
  <check id="31" rect="150,146,330,166" size="9" text="Start with Windows"/>
  <label id="32" rect="340,146,470,166" style="note" text="IDS_COMMON_OK"/>
  <panel id="40" rect="16,184,464,304" background="#FFFFFF" border="#D0D7E2">
    <tab id="41" rect="0,0,80,24" panel="51" check="1" text="Tab A" size="9" selectedbackground="#E8F0FC"/>
    <tab id="42" rect="80,0,160,24" panel="52" text="Tab B" size="9"/>
    <scroll id="51" rect="1,24,447,119">
      <list id="60" rect="0,0,446,0" autosize="true" spacing="2">
        <use template="tile" id="61"/>
        <use template="tile" id="62"/>
        <use template="tile" id="63"/>
        <use template="tile" id="64"/>
      </list>
    </scroll>
    <panel id="52" rect="1,24,447,119" visible="false"/>
  </panel>
</layout>
)XML";

// A source of rows to clone. The layout states no size of its own, which the BuildTree test uses
// to see it fill its parent. Panel 1043 is hidden, so a clone of it stays hidden until the visible
// bit is set on it.
const wchar_t kRowTemplates[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout>
  <resources>
    <image name="IDI_ICON_OPTIMIZED" file="Image\logo.png"/>
  </resources>
  <panel id="1043" height="30" background="#FFFFFF" visible="false">
    <label id="1044" rect="8,0,300,30" size="9" text="title row"/>
    <button id="1045" rect="310,4,360,26" text="go"/>
  </panel>
</layout>
)XML";

// The files, modules and GDI+ session that the tests share. The constructor does its work in a
// fixed order: GDI+, folders, copies of the modules, fixture files, and then loading. It has no
// destructor, so the modules stay loaded and GDI+ stays up until the process ends.
struct Suite {
  std::wstring root, theme, screenshot;
  HMODULE engine = nullptr, proxy = nullptr;
  PFN_WeaveDllGetClassObject getClassObject = nullptr;
  ULONG_PTR gdiplus = 0;

  Suite() {
    // This comes first because MakeLogoPng draws and encodes with GDI+ further down. Without a
    // started session, the package would have no usable logo.
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&gdiplus, &in, nullptr);
    std::wstring work = WorkFolder();
    screenshot = work + L"\\weaves_screenshot.png";
    root = work + L"\\weaves_suite";
    theme = root + L"\\Config\\newui\\themes\\default";
    std::wstring bin = velox_test::BinFolder();
    // CopyFileW doesn't create folders, so the target tree must exist before the two copies. FALSE
    // as the last argument of the copies lets them overwrite the modules of an earlier run, so a
    // rerun tests the newly built ones.
    velox_test::MakeFolders(root + L"\\UTILS");
    CopyFileW((bin + L"\\weaves.dll").c_str(), (root + L"\\weaves.dll").c_str(), FALSE);
    CopyFileW((bin + L"\\WeaveUIProxy.dll").c_str(), (root + L"\\UTILS\\WeaveUIProxy.dll").c_str(), FALSE);
    WriteUtf8(theme + L"\\theme_veloxopt2.xml", kTheme);
    WriteUtf8(theme + L"\\Common\\XML\\CommonResource.xml", kCommonResource);
    WriteUtf8(theme + L"\\VeloxOpt\\TestPage.xml", kPage);
    WriteUtf8(theme + L"\\VeloxOpt\\ResouceNew.xml", kRowTemplates);
    Bytes logo = MakeLogoPng();
    std::string scan = "<categorys><cat id=\"1\"/></categorys>";
    Bytes package = MakeZip({{"scan.xml", Bytes(scan.begin(), scan.end())}, {"Image/logo.png", logo}});
    WriteBytes(theme + L"\\VeloxOpt\\VeloxOpt_theme.ui", package.data(), package.size());
    // The same entry as in the good package but marked with method 8, while its bytes stay
    // uncompressed. The theme tests load this package and expect a failing result.
    Bytes compressed = MakeZip({{"scan.xml", Bytes(scan.begin(), scan.end())}}, 8);
    WriteBytes(theme + L"\\VeloxOpt\\compressed.ui", compressed.data(), compressed.size());
    // The copies are loaded, not the modules in the output folder. A failure leaves a null handle
    // here, and nothing is reported until WeavesTest::SetUp or the proxy test checks it.
    engine = LoadLibraryW((root + L"\\weaves.dll").c_str());
    proxy = LoadLibraryW((root + L"\\UTILS\\WeaveUIProxy.dll").c_str());
    if (engine)
      getClassObject = reinterpret_cast<PFN_WeaveDllGetClassObject>(GetProcAddress(engine, "DllGetClassObject"));
  }
  template <class F>
  F Fn(const char* name) const {
    // The cast is unchecked: F must have the signature and calling convention of the export. A
    // name that the module lacks gives a null function pointer, and calling it crashes, so tests
    // for optional exports compare the result with null first.
    return reinterpret_cast<F>(GetProcAddress(engine, name));
  }
  template <class F>
  F ProxyFn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(proxy, name));
  }
  std::wstring Path(const std::wstring& relative) const { return theme + L"\\" + relative; }
};

Suite& S() {
  // Built on the first call, which for these tests is the first SetUp, and never deleted. The
  // engine is thus still loaded when the last COM objects and windows of a test are released,
  // whatever the order in which statics are destroyed at exit.
  static Suite* suite = new Suite;
  return *suite;
}

template <class T>
CComPtr<T> Make(const CLSID& clsid) {
  // Creation without the registry: the DLL's entry point gives the class factory, and the factory
  // gives the object with the interface T. Any step that fails leaves out empty, so the caller
  // gets a null pointer and no error code. Tests that need the code call the factory themselves.
  CComPtr<T> out;
  CComPtr<IClassFactory> factory;
  if (S().getClassObject &&
      SUCCEEDED(S().getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory)
    factory->CreateInstance(nullptr, __uuidof(T), reinterpret_cast<void**>(&out));
  return out;
}

template <class T>
CComPtr<T> As(IUnknown* p) {
  // Null goes in and null comes out, so calls can be nested as in As<IWeaveControl>(Child(root,
  // 20)) and checked once at the end. The reference returned by QueryInterface is owned by the
  // smart pointer.
  CComPtr<T> out;
  if (p) p->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&out));
  return out;
}

CComPtr<IWeaveElement> Child(IUnknown* parent, WORD id, LONG deep = 1) {
  // With deep at 1 the whole subtree is searched, with 0 just the direct children, as the lookup
  // table of the layout test shows. A parent that is null or no element gives null, the same as an
  // id that isn't there.
  CComPtr<IWeaveElement> e = As<IWeaveElement>(parent);
  CComPtr<IWeaveElement> found;
  if (e) e->FindChildById(id, deep, &found);
  return found;
}

WORD IdOf(IUnknown* p) {
  // 0xFFFF is the answer for null and for objects that aren't elements. It can't be mixed up with
  // 0, which elements without an id report.
  WORD id = 0xFFFF;
  if (CComPtr<IWeaveElement> e = As<IWeaveElement>(p)) e->GetId(&id);
  return id;
}

std::wstring Text(IUnknown* p) {
  // The CComBSTR frees the string on return. An object without the control interface and a null
  // string both give empty text, so a comparison with expected text fails without a crash.
  CComBSTR t;
  if (CComPtr<IWeaveControl> c = As<IWeaveControl>(p)) c->GetText(&t);
  return t.m_str ? std::wstring(t.m_str) : std::wstring();
}

std::wstring Dump(IUnknown* scope) {
  // 65536 characters take 128 KB, hence static storage in place of the stack. Each call overwrites
  // the buffer, but the caller gets a string copied from it, so two dumps can be held side by
  // side. It is meant for one thread.
  static wchar_t buf[1 << 16];
  S().Fn<PFN_SandboxWeaveDumpTree>("SandboxWeaveDumpTree")(scope, buf, ARRAYSIZE(buf));
  return buf;
}

// Messages this thread took from its queue, seen by a hook: input reaching
// a window and timers going off are events a test can wait for.
struct Retrieved {
  std::vector<MSG> messages;
  HHOOK hook = nullptr;
  // A hook procedure receives no pointer of its own, so the active object is found through this
  // single slot. Only one Retrieved may therefore exist at a time: a second would take over the
  // messages, and its destructor would clear the slot for both.
  static Retrieved*& Current() {
    static Retrieved* current = nullptr;
    return current;
  }
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    // PM_REMOVE filters out messages that were merely peeked at and left in the queue. Without the
    // test, such a message would be counted again when it is really taken, and a wait for two
    // timer messages could end after one.
    if (code == HC_ACTION && wParam == PM_REMOVE && Current())
      Current()->messages.push_back(*reinterpret_cast<const MSG*>(lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  Retrieved() {
    // The slot is filled before the hook is installed and emptied after it is removed, so the
    // procedure doesn't run for an object that isn't ready. The hook covers just the calling
    // thread, which needs no module handle.
    Current() = this;
    hook = SetWindowsHookExW(WH_GETMESSAGE, Hook, nullptr, GetCurrentThreadId());
  }
  ~Retrieved() {
    if (hook) UnhookWindowsHookEx(hook);
    Current() = nullptr;
  }
  // WPARAM(-1) stands for any wParam. The club test passes a registration id to count the WM_TIMER
  // messages of that timer alone.
  size_t Count(UINT message, WPARAM wParam = WPARAM(-1)) const {
    size_t n = 0;
    for (const MSG& m : messages)
      if (m.message == message && (wParam == WPARAM(-1) || m.wParam == wParam)) ++n;
    return n;
  }
};

// The page recipe's theme step and common resources, into a clean engine.
void LoadTheme() {
  // Resetting first takes out what an earlier test loaded or changed, such as a recoloured theme
  // entry, so the tests don't depend on their order.
  S().Fn<PFN_SandboxWeaveReset>("SandboxWeaveReset")();
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  ASSERT_TRUE(app);
  CComPtr<IWeaveThemeManager> manager;
  ASSERT_EQ(app->GetThemeManager(&manager), S_OK);
  // The loader is a second interface of the same manager object, so what it loads is what the
  // manager's queries later see.
  CComPtr<IWeaveThemeLoader> loader = As<IWeaveThemeLoader>(manager);
  ASSERT_TRUE(loader);
  ASSERT_EQ(loader->LoadThemeXml(CComBSTR(S().Path(L"theme_veloxopt2.xml").c_str())), S_OK);
  ASSERT_EQ(loader->LoadThemePackage(CComBSTR(S().Path(L"VeloxOpt\\VeloxOpt_theme.ui").c_str())), S_OK);
  CComPtr<IWeaveResource> res = Make<IWeaveResource>(CLSID_WeaveResource);
  ASSERT_EQ(res->LoadFromFile(0, CComBSTR(S().Path(L"Common\\XML\\CommonResource.xml").c_str())), S_OK);
  CComPtr<IWeaveResourceRegistry> registry;
  ASSERT_EQ(app->GetResourceRegistry(&registry), S_OK);
  // Once registered, the names of this file can be used in layouts. Label 32 of the page has the
  // text IDS_COMMON_OK, which the page doesn't define itself. The registry is handed the resource
  // object, while the local pointer goes out of scope here.
  ASSERT_EQ(registry->RegisterResource(0, res), S_OK);
}

// A sink as pages have them: IDispatch, arguments read back in call order.
struct Event {
  // Set to -1 when the engine calls with anything but DISPATCH_METHOD, so a wrong kind of call
  // doesn't pass for an event in Of().
  DISPID dispid;
  // The element argument is left out here and kept in element. Pointers travel as numbers too: in
  // a WM_NOTIFY event, args[1] is the row and args[2] the header. Turning them back with a cast
  // requires pointers that fit in 32 bits.
  std::vector<ULONG> args;  // the numbers, first argument first
  std::vector<VARTYPE> types;
  WORD element;     // id of the element argument
  UINT notifyCode;  // WM_NOTIFY: the code of the header, read during the call
  DWORD thread;
};

class Sink final : public IDispatch {
 public:
  std::vector<Event> events;
  // The sink lives on the stack of a test, so the count starts at 1 for that owner and Release
  // never deletes. After Unadvise a test can require refs to be 1, which shows that the engine has
  // given back each reference it took.
  LONG refs = 1;
  HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
    // The event interface is a dispinterface, so the IDispatch pointer serves for it as well.
    // Without that third id, a connection point that asks the sink for its event interface would
    // be refused.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == weavesUI::DIID_Iweave_events) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
  ULONG __stdcall Release() override { return ULONG(InterlockedDecrement(&refs)); }
  HRESULT __stdcall GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT __stdcall GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT __stdcall GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT __stdcall Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                           UINT*) override {
    Event e{id, {}, {}, 0xFFFF, 0, GetCurrentThreadId()};
    if (!(flags & DISPATCH_METHOD)) e.dispid = -1;
    // COM passes arguments in reverse, so the loop runs from the last index down to 0. For a click
    // on button 30, rgvarg[3] is WM_COMMAND, [2] is 30, [1] is 0 and [0] is the element, and args
    // becomes {WM_COMMAND, 30, 0}. Testing i before the decrement keeps the unsigned index from
    // wrapping, and with no arguments the body doesn't run.
    for (UINT i = p->cArgs; i-- > 0;) {
      e.types.push_back(p->rgvarg[i].vt);
      if (p->rgvarg[i].vt == VT_DISPATCH)
        e.element = IdOf(p->rgvarg[i].pdispVal);
      else
        e.args.push_back(p->rgvarg[i].ulVal);
    }
    // The size and the pointer are checked before the cast, so other events with dispid 1, such as
    // WM_COMMAND, keep notifyCode at 0. The code is copied out because the header belongs to the
    // sender and needn't outlive the call.
    if (id == 1 && e.args.size() == 3 && e.args[0] == WM_NOTIFY && e.args[2])
      e.notifyCode = reinterpret_cast<NMHDR*>(e.args[2])->code;
    events.push_back(e);
    // A caller that doesn't want a result passes null, so the answer is written only if there is a
    // place for it.
    if (result) {
      result->vt = VT_I4;
      result->lVal = 0;
    }
    return S_OK;
  }
  // Returns copies, so a test can hold on to the list while pumping messages adds more events. The
  // order of arrival is kept.
  std::vector<Event> Of(DISPID id) const {
    std::vector<Event> out;
    for (auto& e : events)
      if (e.dispid == id) out.push_back(e);
    return out;
  }
};

// Returns 0 if the element offers no connection points or the call fails, and tests assert a
// nonzero cookie. The cookie has to go back to Unadvise on the same element before a sink on the
// stack ends, unless the element itself is gone by then.
DWORD Advise(IUnknown* element, IUnknown* sink) {
  CComPtr<IConnectionPointContainer> c = As<IConnectionPointContainer>(element);
  CComPtr<IConnectionPoint> cp;
  DWORD cookie = 0;
  if (c && SUCCEEDED(c->FindConnectionPoint(weavesUI::DIID_Iweave_events, &cp)) && cp) cp->Advise(sink, &cookie);
  return cookie;
}

void Unadvise(IUnknown* element, DWORD cookie) {
  CComPtr<IConnectionPointContainer> c = As<IConnectionPointContainer>(element);
  CComPtr<IConnectionPoint> cp;
  if (c && SUCCEEDED(c->FindConnectionPoint(weavesUI::DIID_Iweave_events, &cp)) && cp) cp->Unadvise(cookie);
}

// A built page in its own top-level window.
struct Page {
  CComPtr<IWeaveWindowHost> host;
  CComPtr<IUnknown> root;
  HWND hwnd = nullptr;
  // Any failure leaves hwnd null without a report, since a constructor can't use ASSERT; tests
  // check page.hwnd before they use the page. The parent window goes through the interface as a
  // plain number.
  explicit Page(const std::wstring& layout, HWND parent = nullptr) {
    CComPtr<IWeaveLayoutBuilder> b = Make<IWeaveLayoutBuilder>(CLSID_WeaveLayoutBuilder);
    if (!b) return;
    b->CreateWindowFromXml(CComBSTR(S().Path(layout).c_str()), DWORD_PTR(parent), 0, &host);
    if (host) {
      host->GetRoot(&root);
      host->GetWindow(&hwnd);
    }
  }
  ~Page() {
    // The window goes first, while host and root still hold their objects; after the body, the
    // members are released in reverse order. IsWindow covers a window that is already gone. A
    // window with a parent or owner is left for that window to destroy.
    if (hwnd && IsWindow(hwnd) && !GetParent(hwnd)) DestroyWindow(hwnd);
  }
};

class WeavesTest : public ::testing::Test {
 protected:
  // Runs before each test. A fatal failure in here, including one inside LoadTheme, makes gtest
  // skip the test body, so the bodies can rely on a loaded engine and theme.
  void SetUp() override {
    ASSERT_TRUE(S().engine) << "weaves.dll did not load from the fixture suite";
    ASSERT_TRUE(S().getClassObject);
    LoadTheme();
  }
};

// --- Class objects ------------------------------------------------------------------------------

TEST_F(WeavesTest, ClassObjectsServeTheModulesClassesWithoutRegistration) {
  struct Case {
    const char* name;
    CLSID clsid;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {"application", CLSID_WeaveApplication, IID_IWeaveApplication, S_OK},
      {"resource", CLSID_WeaveResource, IID_IWeaveResource, S_OK},
      {"layout builder", CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, S_OK},
      {"element", CLSID_WeaveElement, IID_IWeaveElement, S_OK},
      {"window element", CLSID_WeaveWindowElement, IID_IWeaveWindowElement, S_OK},
      {"application as resource", CLSID_WeaveApplication, IID_IWeaveResource, E_NOINTERFACE},
  };
  // The class object and the instance are checked apart. The last case asks a valid class for a
  // foreign interface: its factory must be delivered, and only CreateInstance may fail, without
  // leaving an object.
  for (auto& c : cases) {
    CComPtr<IClassFactory> f;
    ASSERT_EQ(S().getClassObject(c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK) << c.name;
    CComPtr<IUnknown> object;
    EXPECT_EQ(f->CreateInstance(nullptr, c.iid, reinterpret_cast<void**>(&object)), c.expected) << c.name;
    EXPECT_EQ(object != nullptr, c.expected == S_OK) << c.name;
  }
  // The pointer starts with a value that isn't null, so the last check shows that the failing call
  // cleared it. Starting from null would pass even if the engine left the output alone.
  void* out = reinterpret_cast<void*>(1);
  const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(S().getClassObject(unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
}

// The module's custom-drawn controls: an outer object that implements
// Iweave_outer and aggregates the engine's custom element.
class Outer final : public weavesUI::Iweave_outer {
 public:
  // The engine's own IUnknown of the aggregated element. It is the one pointer that controls the
  // inner object's lifetime; the other interfaces of the inner object count their references on
  // the outer one.
  CComPtr<IUnknown> inner;
  int prepared = 0, drawn = 0;
  RECT drawnAt = {};
  LONG refs = 1;
  HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == weavesUI::IID_Iweave_outer) {
      *out = static_cast<weavesUI::Iweave_outer*>(this);
      AddRef();
      return S_OK;
    }
    // Forwards the two interfaces that the inner element supplies, and only after inner has been
    // filled in. Through this line the pair looks like one object, and OnDraw can ask itself for
    // its rectangle.
    if ((iid == IID_IWeaveCustomElement || iid == IID_IWeaveExtra) && inner) return inner->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
  ULONG __stdcall Release() override { return ULONG(InterlockedDecrement(&refs)); }
  HRESULT __stdcall OnSize(LONG, LONG) override { return S_OK; }
  HRESULT __stdcall OnMove(LONG, LONG) override { return S_OK; }
  HRESULT __stdcall OnDraw(HDC dc, LONG) override {
    ++drawn;
    CComPtr<IWeaveCustomElement> self;
    QueryInterface(IID_IWeaveCustomElement, reinterpret_cast<void**>(&self));
    RECT r = {};
    // The rectangle is relative to the parent element, and the device context is expected to have
    // the parent's origin. That is why the same numbers can be filled unchanged: 300,2 to 340,22
    // inside panel 40 must colour the window pixel (336, 196).
    self->GetRect(&r);
    drawnAt = r;
    HBRUSH b = CreateSolidBrush(RGB(200, 0, 200));
    FillRect(dc, &r, b);
    DeleteObject(b);
    return S_OK;
  }
  HRESULT __stdcall OnMouse(UINT, WPARAM, LONG, LONG) override { return S_OK; }
  HRESULT __stdcall OnPrepare(LONG) override {
    ++prepared;
    return S_OK;
  }
  HRESULT __stdcall OnStateChange(DWORD, DWORD, LONG) override { return S_OK; }
  HRESULT __stdcall OnShow(LONG) override { return S_OK; }
  HRESULT __stdcall OnDestroy() override { return S_OK; }
  HRESULT __stdcall OnKey(UINT, WPARAM) override { return S_OK; }
  HRESULT __stdcall OnTimer(DWORD, DWORD) override { return S_OK; }
};

TEST_F(WeavesTest, CustomElementIsAggregatedAndDrawnByItsOuterObject) {
  CComPtr<IClassFactory> f;
  ASSERT_EQ(S().getClassObject(CLSID_WeaveCustomElement, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  Outer outer;
  // COM's rule: an aggregating caller may only ask for IUnknown.
  CComPtr<IUnknown> refused;
  EXPECT_EQ(f->CreateInstance(&outer, IID_IWeaveCustomElement, reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  CComPtr<IWeaveCustomElement> custom;
  ASSERT_EQ(outer.QueryInterface(IID_IWeaveCustomElement, reinterpret_cast<void**>(&custom)), S_OK);
  {
    // The page has a scope of its own inside the test. Its window and elements are gone before
    // custom and inner are released below, so the final reference count is not disturbed by
    // anything the page still holds.
    Page page(L"VeloxOpt\\TestPage.xml");
    ASSERT_TRUE(page.hwnd);
    CComPtr<IWeaveElement> panel = Child(page.root, 40);
    // Over a free part of the panel: later children would paint over it.
    RECT r = {300, 2, 340, 22};
    ASSERT_EQ(custom->SetId(10021), S_OK);
    ASSERT_EQ(custom->SetRect(&r, TRUE), S_OK);
    // At index 0 the element is the first child and is painted first. GetChildAt with index 0 must
    // give it back, recognisable by the id 10021.
    ASSERT_EQ(panel->InsertChild(0, custom), S_OK);
    CComPtr<IWeaveElement> first;
    VARIANT v;
    v.vt = VT_INT;
    v.intVal = 0;
    ASSERT_EQ(panel->GetChildAt(v, &first), S_OK);
    WORD firstId = 0;
    first->GetId(&firstId);
    EXPECT_EQ(firstId, 10021);
    // The parent holds the custom element through the outer object.
    EXPECT_GT(outer.refs, 1);
    UpdateWindow(page.hwnd);
    // RDW_UPDATENOW paints before the call returns, so the counters can be read on the next lines
    // without pumping messages. OnPrepare must have been called once in spite of repeated
    // painting, while OnDraw may run several times.
    RedrawWindow(page.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(outer.prepared, 1);
    EXPECT_GE(outer.drawn, 1);
    EXPECT_EQ(outer.drawnAt.left, 300);
    // Drawn in place: panel 40 lies at (16, 184), so the custom rectangle is at (316, 186).
    HDC dc = GetDC(page.hwnd);
    COLORREF c = GetPixel(dc, 316 + 20, 186 + 10);
    ReleaseDC(page.hwnd, dc);
    EXPECT_EQ(c, RGB(200, 0, 200));
    panel->RemoveChild(custom);
  }
  // The references are dropped in this order because custom counts on the outer object and inner
  // keeps the engine's element alive. Once both are gone, refs must be back at the 1 it started
  // with; a higher number would mean that the engine kept the outer object.
  custom.Release();
  outer.inner.Release();
  EXPECT_EQ(outer.refs, 1);
}

// --- Resources and themes ------------------------------------------------------------------------

TEST_F(WeavesTest, ResourceTextsAndImagesByName) {
  CComPtr<IWeaveResource> res = Make<IWeaveResource>(CLSID_WeaveResource);
  ASSERT_EQ(res->LoadFromFile(0, CComBSTR(S().Path(L"Common\\XML\\CommonResource.xml").c_str())), S_OK);
  struct Case {
    const wchar_t* name;
    HRESULT hr;
    const wchar_t* text;
  } texts[] = {
      {L"IDS_COMMON_OK", S_OK, L"确定"},
      {L"IDS_COMMON_TITLE", S_OK, L"VeloxOpt"},
      // A name the file lacks comes back as itself.
      {L"IDS_NOT_THERE", S_FALSE, L"IDS_NOT_THERE"},
  };
  for (auto& c : texts) {
    CComBSTR t;
    EXPECT_EQ(res->GetString(CComBSTR(c.name), &t), c.hr) << c.name;
    EXPECT_STREQ(t, c.text);
  }
  // Two of the handles start as 1, so the null checks show that a lookup answered with S_FALSE
  // also clears its output. A declared image without a file and an undeclared name get the same
  // answer.
  HWEAVEIMAGE logo = nullptr, missing = reinterpret_cast<HWEAVEIMAGE>(1), unknown = reinterpret_cast<HWEAVEIMAGE>(1);
  EXPECT_EQ(res->GetImage(CComBSTR(L"IDI_LOGO"), &logo), S_OK);
  EXPECT_NE(logo, nullptr);
  EXPECT_EQ(res->GetImage(CComBSTR(L"IDI_MISSING"), &missing), S_FALSE);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(res->GetImage(CComBSTR(L"IDI_UNKNOWN"), &unknown), S_FALSE);
  EXPECT_EQ(unknown, nullptr);
  // The image lives in the package: its storage name reads through the storage exports.
  CComBSTR storage;
  ASSERT_EQ(res->GetImagePath(CComBSTR(L"IDI_LOGO"), &storage), S_OK);
  LONG length = S().Fn<PFN_GetFileLengthFromStorage>("GetFileLengthFromStorage")(storage);
  // A PNG begins with a signature of 8 bytes, so a longer entry is needed for any image at all.
  // Bytes 1 and 2 of that signature are the letters P and N, which shows that the image data
  // itself was read and not some other entry.
  ASSERT_GT(length, 8);
  std::vector<uint8_t> png(static_cast<size_t>(length), 0);
  ASSERT_TRUE(S().Fn<PFN_GetFileDataFromStorage>("GetFileDataFromStorage")(storage, png.data(), length));
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(png[2], 'N');
}

TEST_F(WeavesTest, BadResourceFilesFailQuietlyAndKeepWhatWasLoaded) {
  std::wstring bad = S().Path(L"Common\\XML\\Broken.xml");
  // The document breaks off inside an element. The good file is loaded first into the same object,
  // then the broken file, an absent file and a null path are tried on it. The string read at the
  // end must still be the one from the good file.
  WriteUtf8(bad, L"<resources><string name=\"IDS_X\">half");
  CComPtr<IWeaveResource> res = Make<IWeaveResource>(CLSID_WeaveResource);
  ASSERT_EQ(res->LoadFromFile(0, CComBSTR(S().Path(L"Common\\XML\\CommonResource.xml").c_str())), S_OK);
  // A failing HRESULT is a negative number, so this accepts any error code. The tests pin the
  // exact code only where they compare with EXPECT_EQ.
  EXPECT_LT(res->LoadFromFile(0, CComBSTR(bad.c_str())), 0);
  EXPECT_LT(res->LoadFromFile(0, CComBSTR(S().Path(L"nowhere.xml").c_str())), 0);
  EXPECT_LT(res->LoadFromFile(0, nullptr), 0);
  CComBSTR t;
  EXPECT_EQ(res->GetString(CComBSTR(L"IDS_COMMON_OK"), &t), S_OK);
}

TEST_F(WeavesTest, ModuleResourcesGiveTheirPngImages) {
  // The test program itself serves as the module: its resources must contain a PNG with the id
  // 34285 and none with 34286. The later size check relies on that picture being 4 by 4 pixels.
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  CComPtr<IWeaveResource> res = Make<IWeaveResource>(CLSID_WeaveResource);
  ASSERT_EQ(res->LoadFile(CComBSTR(exe)), S_OK);
  HWEAVEIMAGE image = nullptr, again = nullptr, none = reinterpret_cast<HWEAVEIMAGE>(1);
  EXPECT_EQ(res->LoadImageResource(34285, CComBSTR(L"PNG"), &image), S_OK);
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(res->LoadImageResource(34285, CComBSTR(L"PNG"), &again), S_OK);
  // Loading the same resource twice must give the same handle, so repeated requests don't add
  // images.
  EXPECT_EQ(again, image);
  EXPECT_EQ(res->LoadImageResource(34286, CComBSTR(L"PNG"), &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  // An image element shows it at its natural size.
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  CComPtr<IWeaveImage> pic;
  ASSERT_EQ(app->CreateObject(CLSID_WeaveElement, IID_IWeaveImage, CComBSTR(L"image"), reinterpret_cast<void**>(&pic)),
            S_OK);
  ASSERT_EQ(pic->SetImage(image), S_OK);
  SIZE size = {};
  EXPECT_EQ(pic->GetImageSize(&size), S_OK);
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 4);
  // A number that isn't an image of the engine has to be recognised and refused, not used as a
  // pointer.
  EXPECT_EQ(pic->SetImage(reinterpret_cast<HWEAVEIMAGE>(0x1234)), E_INVALIDARG);
}

// Every page opening loads the theme again: a reload replaces what it
// names, so the lists stay the theme's size and the newest value wins.
TEST_F(WeavesTest, ThemeReloadReplacesItsEntries) {
  LoadTheme();
  auto entries = S().Fn<PFN_SandboxWeaveThemeEntries>("SandboxWeaveThemeEntries");
  // LoadTheme resets the engine, so this is the count after one load into an empty engine. The
  // three loads in the loop come without a reset, and the count must not move.
  const LONG loaded = entries();
  ASSERT_GT(loaded, 0);
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  CComPtr<IWeaveThemeManager> manager;
  ASSERT_EQ(app->GetThemeManager(&manager), S_OK);
  CComPtr<IWeaveThemeLoader> loader = As<IWeaveThemeLoader>(manager);
  ASSERT_TRUE(loader);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(loader->LoadThemeXml(CComBSTR(S().Path(L"theme_veloxopt2.xml").c_str())), S_OK);
  EXPECT_EQ(entries(), loaded);

  // Same name, other kind: both kept; same name and kind: replaced.
  WriteUtf8(S().Path(L"reload_theme.xml"),
            L"<theme><font name=\"skin_change_9\" size=\"9\"/>"
            L"<color name=\"skin_change_9\" value=\"#102030\"/><style name=\"NOTE\" size=\"10\"/></theme>");
  ASSERT_EQ(loader->LoadThemeXml(CComBSTR(S().Path(L"reload_theme.xml").c_str())), S_OK);
  // Three entries were read and the count grows by one. The colour skin_change_9 replaces the
  // colour of that name, the font skin_change_9 is of a new kind and is added, and the style NOTE
  // replaces note, so the case of a name doesn't matter.
  EXPECT_EQ(entries(), loaded + 1);
  CComPtr<IWeaveThemeValue> value;
  ASSERT_EQ(manager->QueryValue(11, CComBSTR(L"skin_change_9"), &value), S_OK);
  DWORD color = 0;
  value->GetValue(&color);
  EXPECT_EQ(color, RGB(0x10, 0x20, 0x30));
  // Takes the extra theme file out of the shared fixture tree again; the values it brought into
  // the engine are cleared by the reset before the next test.
  DeleteFileW(S().Path(L"reload_theme.xml").c_str());
}

TEST_F(WeavesTest, ThemeValuesObjectsAndPackages) {
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  CComPtr<IWeaveThemeManager> manager;
  ASSERT_EQ(app->GetThemeManager(&manager), S_OK);
  CComPtr<IWeaveThemeValue> value;
  ASSERT_EQ(manager->QueryValue(11, CComBSTR(L"skin_change_9"), &value), S_OK);
  DWORD color = 0;
  value->GetValue(&color);
  EXPECT_EQ(color, RGB(0x1E, 0x6F, 0xD9));  // red in the lowest byte
  CComPtr<IWeaveThemeValue> none;
  EXPECT_EQ(manager->QueryValue(11, CComBSTR(L"skin_change_404"), &none), E_FAIL);
  EXPECT_EQ(none, nullptr);

  struct Case {
    CLSID clsid;
    LONG kind;
    const wchar_t* name;
    HRESULT hr;
  } objects[] = {
      {CLSID_WeaveBackgroundTheme, 9, L"panel_boottime_gray_bk", S_OK},
      {CLSID_WeaveColorTheme, 11, L"skin_change_9", S_OK},
      {CLSID_WeaveColorTheme, 11, L"skin_change_404", E_FAIL},
      {CLSID_WeaveApplication, 11, L"skin_change_9", CLASS_E_CLASSNOTAVAILABLE},
  };
  // The table separates two failures: a name the theme lacks gives E_FAIL, while a class that
  // isn't a theme class gives CLASS_E_CLASSNOTAVAILABLE even with a valid name. Neither may leave
  // an object behind.
  for (auto& c : objects) {
    CComPtr<IUnknown> object;
    EXPECT_EQ(manager->CreateThemeObject(c.clsid, c.kind, CComBSTR(c.name), &object), c.hr) << c.name;
    EXPECT_EQ(object != nullptr, c.hr == S_OK) << c.name;
  }

  CComPtr<IWeaveThemeLoader> loader = As<IWeaveThemeLoader>(manager);
  // The colour element isn't closed, so the document isn't well formed. The calls after it cover a
  // missing theme file, a missing package, and the package whose entries are marked as compressed.
  WriteUtf8(S().Path(L"broken_theme.xml"), L"<theme><color name=\"a\" value=\"#fff\"></theme>");
  EXPECT_LT(loader->LoadThemeXml(CComBSTR(S().Path(L"broken_theme.xml").c_str())), 0);
  EXPECT_LT(loader->LoadThemeXml(CComBSTR(S().Path(L"no_theme.xml").c_str())), 0);
  EXPECT_LT(loader->LoadThemePackage(CComBSTR(S().Path(L"VeloxOpt\\no_package.ui").c_str())), 0);
  EXPECT_LT(loader->LoadThemePackage(CComBSTR(S().Path(L"VeloxOpt\\compressed.ui").c_str())), 0);

  // Package entries by their own name and by the name under the theme folder.
  auto length = S().Fn<PFN_GetFileLengthFromStorage>("GetFileLengthFromStorage");
  auto data = S().Fn<PFN_GetFileDataFromStorage>("GetFileDataFromStorage");
  // The document has 11 + 13 + 12 = 36 characters, one byte each. The next lines ask for the same
  // entry under the folder of its package and then with other case and a forward slash, and all
  // must find it. For an absent name and for null, the length is 0.
  EXPECT_EQ(length(L"scan.xml"), 36);
  EXPECT_EQ(length(L"VeloxOpt\\scan.xml"), 36);
  EXPECT_EQ(length(L"VELOXOPT/SCAN.XML"), 36);
  EXPECT_EQ(length(L"absent.xml"), 0);
  EXPECT_EQ(length(nullptr), 0);
  char buf[64] = {};
  EXPECT_TRUE(data(L"scan.xml", buf, sizeof buf));
  EXPECT_EQ(std::string(buf, 11), "<categorys>");
  // 10 bytes can't hold the 36 of the entry, and the call must fail, not deliver a part.
  EXPECT_FALSE(data(L"scan.xml", buf, 10));  // too small a buffer
  EXPECT_FALSE(data(L"absent.xml", buf, sizeof buf));
}

// --- Layouts ----------------------------------------------------------------------------------------

TEST_F(WeavesTest, LayoutBuildsTheTreeWithIdsKindsAndGeometry) {
  Page page(L"VeloxOpt\\TestPage.xml");
  ASSERT_TRUE(page.hwnd);
  struct Case {
    WORD id;
    LONG deep;
    bool found;
  } lookups[] = {
      {10, 0, true},                   // a direct child
      {12, 0, false},                  // a grandchild, not direct
      {12, 1, true},   {63, 1, true},  // made from a template
      {70, 1, true},                   // the first label inside the template copies
      {999, 1, false},
  };
  // The third column says whether the id should be found with that depth. Id 12 appears twice: it
  // is a child of panel 10, so a search of direct children misses it and a deep search finds it.
  for (auto& c : lookups) EXPECT_EQ(Child(page.root, c.id, c.deep) != nullptr, c.found) << c.id;

  struct Views {
    WORD id;
    bool control, button, container, image;
  } views[] = {
      {10, false, false, false, false}, {12, true, false, false, false}, {11, true, false, false, true},
      {30, true, true, false, false},   {31, true, true, false, false},  {41, true, true, false, false},
      {51, false, false, true, false},  {60, false, false, true, false},
  };
  // Which interfaces an element answers to depends on its tag. Buttons, check boxes and tabs share
  // the tab interface, plain panels have none of the four in the table, and the page root
  // interface and IDispatch are there for each of these elements.
  for (auto& v : views) {
    CComPtr<IWeaveElement> e = Child(page.root, v.id);
    ASSERT_TRUE(e) << v.id;
    EXPECT_EQ(As<IWeaveControl>(e) != nullptr, v.control) << v.id;
    EXPECT_EQ(As<IWeaveTabElement>(e) != nullptr, v.button) << v.id;
    EXPECT_EQ(As<IWeaveContainer>(e) != nullptr, v.container) << v.id;
    EXPECT_EQ(As<IWeaveImage>(e) != nullptr, v.image) << v.id;
    EXPECT_TRUE(As<IWeavePageRoot>(e)) << v.id;
    EXPECT_TRUE(As<IDispatch>(e)) << v.id;
  }
  // Docking, list rows stacked with their spacing, the list sized to its rows.
  std::wstring dump = Dump(page.root);
  for (const wchar_t* line : {
           L"panel id=1 rect=0,0,480,320\n",
           L"\n  panel id=10 rect=0,0,480,64\n",
           L"\n    label id=12 rect=68,8,470,56 text=\"开机加速 Boot speed-up\"\n",
           L"\n      list id=60 rect=0,0,446,118 content=118 scroll=0\n",
           L"\n        panel id=62 rect=0,30,446,58\n",
           L"\n    panel id=52 rect=1,24,447,119 hidden\n",
       })
    EXPECT_NE(dump.find(line), std::wstring::npos)
        << "missing: " << std::string(line, line + wcslen(line)).c_str() << "\nin:\n"
        << std::string(dump.begin(), dump.end());
  EXPECT_EQ(Text(Child(page.root, 32)), L"确定");  // IDS_ name through the registered resources
  CComPtr<IWeaveElement> tab;
  // The panel attribute of a tab holds an id, and the engine has to turn it into the element: tab
  // 42 names panel 52, which is hidden at this point.
  ASSERT_EQ(Child(page.root, 42)->GetTabPanel(&tab), S_OK);
  EXPECT_EQ(IdOf(tab), 52);
  HWND host = nullptr;
  Child(page.root, 70)->GetHostWindow(&host);
  EXPECT_EQ(host, page.hwnd);
}

TEST_F(WeavesTest, BadLayoutsFailQuietly) {
  // Each text breaks another rule: an empty file, an unclosed root, an unclosed child, an unquoted
  // attribute, a wrong root element, two roots, an unknown entity, and a bare less-than sign
  // inside an attribute.
  const wchar_t* bad[] = {
      L"",
      L"<layout>",
      L"<layout><panel id=\"1\"></layout>",
      L"<layout><panel id=1/></layout>",
      L"<theme/>",
      L"<layout/><layout/>",
      L"<layout>&unknown;</layout>",
      L"<?xml version=\"1.0\"?>\n<layout><label text=\"a<b\"/></layout>",
  };
  CComPtr<IWeaveLayoutBuilder> b = Make<IWeaveLayoutBuilder>(CLSID_WeaveLayoutBuilder);
  // The number of elements alive before the failures. It is compared again after all the bad
  // builds, which shows that a parse that breaks off halfway leaves no elements behind.
  LONG before = S().Fn<PFN_SandboxWeaveLiveElements>("SandboxWeaveLiveElements")();
  for (const wchar_t* text : bad) {
    WriteUtf8(S().Path(L"VeloxOpt\\Bad.xml"), text);
    CComPtr<IWeaveWindowHost> host;
    EXPECT_LT(b->CreateWindowFromXml(CComBSTR(S().Path(L"VeloxOpt\\Bad.xml").c_str()), 0, 0, &host), 0)
        << std::string(text, text + wcslen(text));
    EXPECT_EQ(host, nullptr);
  }
  // Nesting beyond what the builder accepts.
  std::wstring deep = L"<layout>";
  for (int i = 0; i < 150; ++i) deep += L"<panel>";
  for (int i = 0; i < 150; ++i) deep += L"</panel>";
  deep += L"</layout>";
  WriteUtf8(S().Path(L"VeloxOpt\\Bad.xml"), deep);
  CComPtr<IUnknown> root;
  EXPECT_LT(b->CreateObjectFromXml(CComBSTR(S().Path(L"VeloxOpt\\Bad.xml").c_str()), 0, 1, &root), 0);
  EXPECT_LT(b->CreateObjectFromXml(CComBSTR(S().Path(L"VeloxOpt\\Missing.xml").c_str()), 0, 1, &root), 0);
  // The layout is a good one here; the missing parent is what makes the call invalid, hence the
  // exact code E_INVALIDARG.
  EXPECT_EQ(b->BuildTree(CComBSTR(S().Path(L"VeloxOpt\\TestPage.xml").c_str()), nullptr, &root), E_INVALIDARG);
  EXPECT_EQ(S().Fn<PFN_SandboxWeaveLiveElements>("SandboxWeaveLiveElements")(), before);

  // Well-formed oddities build with defaults: unknown tags and attributes
  // are skipped, bad numbers and missing images leave the defaults.
  WriteUtf8(
      S().Path(L"VeloxOpt\\Odd.xml"),
      L"<layout width=\"100\" height=\"x\"><gadget id=\"5\"/><label id=\"6\" rect=\"1,2,3\" alpha=\"lots\" "
      L"color=\"#12\" flavour=\"sweet\"/><image id=\"7\" image=\"IDI_NOWHERE\"/><use template=\"none\"/></layout>");
  CComPtr<IUnknown> odd;
  ASSERT_EQ(b->CreateObjectFromXml(CComBSTR(S().Path(L"VeloxOpt\\Odd.xml").c_str()), 0, 1, &odd), S_OK);
  // The height "x" becomes 0 and the width stays 100. A rectangle with three numbers isn't taken
  // over in part but stays all zero. The unknown tag and the use of a missing template add no
  // element, so just the label and the image remain.
  EXPECT_EQ(Dump(odd), L"panel id=0 rect=0,0,100,0\n  label id=6 rect=0,0,0,0\n  image id=7 rect=0,0,0,0\n");
}

TEST_F(WeavesTest, BuildTreeAddsALayoutUnderAParentElementAndCloneCopiesTemplates) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveLayoutBuilder> b = Make<IWeaveLayoutBuilder>(CLSID_WeaveLayoutBuilder);
  CComPtr<IUnknown> templates;
  ASSERT_EQ(b->CreateObjectFromXml(CComBSTR(S().Path(L"VeloxOpt\\ResouceNew.xml").c_str()), 0, 1, &templates), S_OK);
  CComPtr<IWeaveElement> row = Child(templates, 1043);
  ASSERT_TRUE(row);
  HWND none = reinterpret_cast<HWND>(1);
  EXPECT_EQ(row->GetHostWindow(&none), S_FALSE);  // templates are not shown anywhere
  EXPECT_EQ(none, nullptr);

  CComPtr<IWeaveElement> list = Child(page.root, 60);
  ULONG before = 0;
  list->GetListItemCount(&before);
  std::vector<CComPtr<IWeaveElement>> clones;
  for (int i = 0; i < 3; ++i) {
    CComPtr<IWeaveElement> c;
    ASSERT_EQ(row->CloneElement(&c), S_OK);
    c->SetUserData(DWORD_PTR(100 + i));
    c->SetId(WORD(500 + i));
    // The first argument holds the bits to set, the second those to clear. The clone takes over
    // the hidden state of the template, so it has to be made visible before it is shown as a row.
    c->ModifyStyle(kWeaveStyleVisible, 0);
    clones.push_back(c);
  }
  ASSERT_EQ(list->AddListItem(clones[0]), S_OK);
  ASSERT_EQ(list->AddListItem(clones[2]), S_OK);
  // The first argument is the row to insert after. The third clone is already in the list, so the
  // second must land between the two, and the order 500, 501, 502 read back by index shows that it
  // wasn't merely appended.
  ASSERT_EQ(list->InsertListItem(clones[0], clones[1]), S_OK);  // right after the first clone
  ULONG after = 0;
  list->GetListItemCount(&after);
  EXPECT_EQ(after, before + 3);
  std::vector<WORD> order;
  for (ULONG i = 0; i < after; ++i) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = LONG(i);
    CComPtr<IWeaveElement> c;
    list->GetChildAt(v, &c);
    order.push_back(IdOf(c));
  }
  EXPECT_EQ(std::vector<WORD>(order.end() - 3, order.end()), (std::vector<WORD>{500, 501, 502}));
  // Rows are stacked under each other: 28 px tiles and 30 px rows, 2 px apart.
  RECT r = {};
  clones[1]->GetRect(&r);
  // The four tiles take 4 * (28 + 2) = 120, so the first clone lies from 120 to 150. After the gap
  // of 2, the second starts at 152.
  EXPECT_EQ(r.top, 4 * 30 + 30 + 2);
  EXPECT_EQ(r.bottom - r.top, 30);
  // A clone is its own copy: its text changes alone, its user data is its own.
  CComPtr<IWeaveControl> cloneLabel = As<IWeaveControl>(Child(clones[0], 1044));
  ASSERT_TRUE(cloneLabel);
  cloneLabel->SetText(CComBSTR(L"clone"));
  EXPECT_EQ(Text(Child(row, 1044)), L"title row");
  DWORD_PTR data = 0;
  clones[2]->GetUserData(&data);
  EXPECT_EQ(data, 102u);
  CComPtr<IWeaveExtra> extra = As<IWeaveExtra>(clones[2]);
  ASSERT_TRUE(extra);
  // The same value read through another interface of the element: both must reach one store, not
  // two.
  extra->GetUserData(&data);
  EXPECT_EQ(data, 102u);
  row->GetUserData(&data);
  EXPECT_EQ(data, 0u);

  // A layout built under an element of the page joins its window.
  CComPtr<IUnknown> sub;
  // Panel 52 is hidden, yet the new elements belong to the window of the page at once. The layout
  // states no size, so it takes the width of the panel, 447 - 1 = 446.
  ASSERT_EQ(b->BuildTree(CComBSTR(S().Path(L"VeloxOpt\\ResouceNew.xml").c_str()), Child(page.root, 52), &sub), S_OK);
  HWND host = nullptr;
  Child(sub, 1045)->GetHostWindow(&host);
  EXPECT_EQ(host, page.hwnd);
  RECT subRect = {};
  As<IWeaveElement>(sub)->GetRect(&subRect);
  EXPECT_EQ(subRect.right, 446);  // no size of its own: it fills its parent
  // Cycles are refused.
  EXPECT_EQ(clones[0]->AppendChild(list), E_INVALIDARG);
  // An element can't become its own child. The line above is the longer form of the same cycle,
  // since the first clone is already a row of the list it is asked to take in.
  EXPECT_EQ(list->AppendChild(list), E_INVALIDARG);
}

// --- Texts ---------------------------------------------------------------------------------------------

TEST_F(WeavesTest, TextsWithStyleRunsAndLinks) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveControl> label = As<IWeaveControl>(Child(page.root, 20));
  ASSERT_TRUE(label);
  std::wstring text =
      L"[.]size=9;bold=false;color=rgb(51,51,51);[/.]已优化的项目，可以在 "
      L"[.]underline=true;hand=true;size=9;bold=false;link=8889;urltype=false;color=rgb(30,111,217);"
      L"hovercolor=rgb(255,88,0);[/.]优化记录[.]size=9;color=rgb(51,51,51);[/.]中恢复，或者[.]link=8888;[/.]反馈";
  ASSERT_EQ(label->SetText(CComBSTR(text.c_str())), S_OK);
  // The text comes back with its style marks, exactly as it was set. A page can thus read, change
  // and set it again without losing the runs.
  EXPECT_EQ(Text(label), text);
  LONG extent[2] = {};
  ASSERT_EQ(label->GetProperty(kWeavePropTextWidth, extent, sizeof extent), S_OK);
  EXPECT_GT(extent[0], 100);
  EXPECT_GT(extent[1], 10);
  auto linkRect = S().Fn<PFN_SandboxWeaveLinkRect>("SandboxWeaveLinkRect");
  RECT a = {}, b = {}, none = {};
  // Links are found by the number in their run, here 8889 and 8888. The text has no run with the
  // number 1, so that lookup must fail.
  ASSERT_TRUE(linkRect(page.root, 20, 8889, &a));
  ASSERT_TRUE(linkRect(page.root, 20, 8888, &b));
  EXPECT_FALSE(linkRect(page.root, 20, 1, &none));
  EXPECT_LT(a.left, b.left);  // the feedback link comes later in the line

  Sink sink;
  DWORD cookie = Advise(page.root, &sink);
  ASSERT_NE(cookie, 0u);
  ASSERT_TRUE(S().Fn<PFN_SandboxWeaveClickLink>("SandboxWeaveClickLink")(page.root, 20, 8889));
  auto msgs = sink.Of(1);
  ASSERT_EQ(msgs.size(), 1u);
  // A link reports like a button, as WM_COMMAND with the id of its element, but has its own number
  // as the third value, where a button click has 0.
  EXPECT_EQ(msgs[0].args, (std::vector<ULONG>{WM_COMMAND, 20, 8889}));
  EXPECT_EQ(msgs[0].element, 20);
  Unadvise(page.root, cookie);

  // Flag 0x8000 cuts a line that does not fit; without it the text runs on.
  CComPtr<IWeaveControl> note = As<IWeaveControl>(Child(page.root, 32));  // 130 px wide
  note->SetText(CComBSTR(L"A rather long note that cannot fit in the narrow label"));
  LONG full[2] = {}, cut[2] = {};
  note->GetProperty(kWeavePropTextWidth, full, sizeof full);
  note->ModifyFlags(0x8000, 0);
  note->GetProperty(kWeavePropTextWidth, cut, sizeof cut);
  // The label is 470 - 340 = 130 wide. In full the text is wider than that; with the flag it has
  // to fit. The lower bound of 100 shows that the line was shortened near the edge and not
  // emptied.
  EXPECT_GT(full[0], 130);
  EXPECT_LE(cut[0], 130);
  EXPECT_GT(cut[0], 100);

  // Malformed runs are drawn as plain text, never dropped.
  ASSERT_EQ(label->SetText(CComBSTR(L"[.]size=9;no end here")), S_OK);
  ASSERT_EQ(label->GetProperty(kWeavePropTextWidth, extent, sizeof extent), S_OK);
  EXPECT_GT(extent[0], 20);
}

// --- Geometry, alpha, visibility --------------------------------------------------------------------

TEST_F(WeavesTest, AlphaVisibilityAndGeometryAreKeptAndLogged) {
  Page page(L"VeloxOpt\\TestPage.xml");
  auto logCalls = S().Fn<PFN_SandboxWeaveLogCalls>("SandboxWeaveLogCalls");
  auto callLog = S().Fn<PFN_SandboxWeaveCallLog>("SandboxWeaveCallLog");
  // Calls are recorded from here to logCalls(FALSE), so the exact comparison below sees just the
  // four calls in between. Any further call on an element inside this stretch would add a line and
  // break it.
  logCalls(TRUE);
  CComPtr<IWeaveElement> button = Child(page.root, 30);
  RECT moved = {20, 140, 140, 172};
  button->SetRect(&moved, TRUE);
  button->SetAlpha(128);
  button->Redraw(FALSE);
  button->ModifyStyle(0, kWeaveStyleVisible);
  wchar_t buf[4096];
  callLog(buf, ARRAYSIZE(buf));
  logCalls(FALSE);
  // Each line holds the id, the call and its arguments. Clearing the visible bit is logged as
  // Hide, not as a change of style bits.
  EXPECT_STREQ(buf, L"30 SetRect 20,140,140,172 1\n30 SetAlpha 128\n30 Redraw 0\n30 Hide\n");
  WORD alpha = 0;
  button->GetAlpha(&alpha);
  EXPECT_EQ(alpha, 128);
  DWORD style = 0;
  button->GetStyle(&style);
  EXPECT_EQ(style & kWeaveStyleVisible, 0u);
  POINT inside = {60, 150};
  EXPECT_EQ(button->HitTest(inside), S_FALSE);  // hidden
  button->ModifyStyle(kWeaveStyleVisible, 0);
  EXPECT_EQ(button->HitTest(inside), S_OK);
  POINT outside = {10, 150};
  EXPECT_EQ(button->HitTest(outside), S_FALSE);
  // A hidden ancestor hides its subtree.
  CComPtr<IWeaveElement> panel = Child(page.root, 40), row = Child(page.root, 61);
  // Panel 40 starts at (16, 184) and the scroll view lies at (1, 24) inside it, so row 61 covers y
  // from 208 to 236 in the window. The point is given in window coordinates and lies within that
  // row.
  POINT onRow = {100, 220};
  EXPECT_EQ(row->HitTest(onRow), S_OK);
  panel->ModifyStyle(0, kWeaveStyleVisible);
  EXPECT_EQ(row->HitTest(onRow), S_FALSE);
  // The second style word and the flag word are the pages' own.
  As<IWeaveElement>(page.root)->ModifyStyleEx(0xFF00, 0);
  DWORD ex = 0;
  As<IWeaveElement>(page.root)->GetStyleEx(&ex);
  EXPECT_EQ(ex, 0xFF00u);
}

TEST_F(WeavesTest, ScrollContainersKeepContentHeightAndPosition) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveContainer> scroll = As<IWeaveContainer>(Child(page.root, 51));
  ASSERT_TRUE(scroll);
  LONG content = 0;
  scroll->GetContentHeight(&content);
  EXPECT_EQ(content, 118);  // four 28 px tiles, 2 px apart
  struct Case {
    LONG set, expected;
  } positions[] = {{10, 10}, {-5, 0}, {500, 118 - 95}};
  for (auto& c : positions) {
    scroll->SetScrollPos(c.set);
    LONG pos = -1;
    scroll->GetScrollPos(&pos);
    EXPECT_EQ(pos, c.expected) << c.set;
  }
  CComPtr<IWeaveScrollBar> bar;
  ASSERT_EQ(Child(page.root, 62)->GetScrollBar(&bar), S_OK);  // a row's bar is its container's
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  // 0x17 is SIF_ALL: range, page, position and track position. The range is inclusive and starts
  // at 0, so 118 pixels of content give nMax = 117. The position is still 23 from the last case
  // above.
  si.fMask = 0x17;
  bar->GetScrollInfo(&si);
  EXPECT_EQ(si.nMax, 117);
  EXPECT_EQ(si.nPage, 95u);
  EXPECT_EQ(si.nPos, 23);
  // Adds 40 to the stored height, so 118 becomes 158, and the End key must go to 158 - 95 = 63.
  // The extra height lasts until UpdateLayout measures the rows again.
  scroll->OffsetContentHeight(40);
  LRESULT handled = 0;
  scroll->SendElementMessage(WM_KEYDOWN, VK_END, 0, &handled);
  EXPECT_EQ(handled, 1);
  LONG pos = 0;
  scroll->GetScrollPos(&pos);
  EXPECT_EQ(pos, 158 - 95);
  // Content measured again from the rows.
  scroll->UpdateLayout();
  scroll->GetContentHeight(&content);
  EXPECT_EQ(content, 118);
  CComPtr<IWeaveScrollBar> noBar;
  EXPECT_EQ(Child(page.root, 30)->GetScrollBar(&noBar), S_FALSE);
}

TEST_F(WeavesTest, AListThatGrowsInsideAScrollViewGivesTheViewItsExtent) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveContainer> scroll = As<IWeaveContainer>(Child(page.root, 51));
  CComPtr<IWeaveElement> list = Child(page.root, 60);
  ASSERT_TRUE(scroll && list);
  // Reads the height afresh for each check. It starts at -1, so a call that sets nothing can't
  // pass for an empty view with height 0.
  auto content = [&] {
    LONG c = -1;
    scroll->GetContentHeight(&c);
    return c;
  };
  ASSERT_EQ(content(), 118);
  // Rows added while the list is held, as a page fills a long list, and
  // rows added one by one: the view can be scrolled to the last either way.
  list->ModifyState(0xFFF0, 0, FALSE);
  for (int i = 0; i < 2; ++i) {
    CComPtr<IWeaveElement> copy;
    ASSERT_EQ(Child(page.root, 61)->CloneElement(&copy), S_OK);
    list->AppendChild(copy);
  }
  list->ModifyState(0, 0xFFF0, FALSE);
  EXPECT_EQ(content(), 118 + 2 * 30);
  CComPtr<IWeaveElement> one;
  ASSERT_EQ(Child(page.root, 61)->CloneElement(&one), S_OK);
  list->AppendChild(one);
  EXPECT_EQ(content(), 118 + 3 * 30);
  scroll->SetScrollPos(1000);
  LONG pos = 0;
  scroll->GetScrollPos(&pos);
  // Seven rows make 118 + 90 = 208, and the view shows 95 of them, so the requested 1000 is
  // limited to 113. A view that had kept its old extent would stop at 23.
  EXPECT_EQ(pos, 118 + 3 * 30 - 95);
  // A list shown or hidden after it grew counts as it is shown.
  list->ModifyStyle(0, kWeaveStyleVisible);
  EXPECT_EQ(content(), 0);
  list->ModifyStyle(kWeaveStyleVisible, 0);
  EXPECT_EQ(content(), 118 + 3 * 30);
}

TEST_F(WeavesTest, IntAndStringPropertiesAreKeptAndTheCursorPropertyActs) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveProperties> props = As<IWeaveProperties>(Child(page.root, 20));
  ASSERT_TRUE(props);
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_EQ(props->SetIntProperty(kWeavePropCursor, LONG_PTR(hand)), S_OK);
  props->SetIntProperty(kWeavePropImageFont, 1);
  props->SetStringProperty(kWeavePropImageFontFolder, CComBSTR(L"C:\\fonts"));
  LONG_PTR v = 0;
  EXPECT_EQ(props->GetIntProperty(kWeavePropCursor, &v), S_OK);
  EXPECT_EQ(v, LONG_PTR(hand));
  EXPECT_EQ(props->GetIntProperty(4242, &v), S_FALSE);
  CComBSTR s;
  EXPECT_EQ(props->GetStringProperty(kWeavePropImageFontFolder, &s), S_OK);
  EXPECT_STREQ(s, L"C:\\fonts");
  // The first argument is the first id and the others are the values for ids 2, 3, 4 and 5. Even
  // ids therefore hold 1 and odd ids 0, which the loop checks.
  ASSERT_EQ(props->SetPropertyBlock(2, 1, 0, 1, 0), S_OK);
  for (LONG id = 2; id < 6; ++id) {
    EXPECT_EQ(props->GetIntProperty(id, &v), S_OK);
    EXPECT_EQ(v, (id % 2) ? 0 : 1) << id;
  }
}

TEST_F(WeavesTest, AnyElementKeepsTheRangeItIsGivenAndRefusesAReversedOne) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveElement> panel = Child(page.root, 52);
  CComPtr<IWeaveRange> range = As<IWeaveRange>(panel);
  ASSERT_TRUE(range);
  LONG got[2] = {-1, -1};
  // Before a range is set, the property answers S_FALSE and the dump has no range entry, so an
  // unset range differs from one of 0 to 0.
  EXPECT_EQ(panel->GetProperty(kWeavePropRange, got, sizeof(got)), S_FALSE);
  EXPECT_EQ(Dump(panel).find(L"range="), std::wstring::npos);

  ASSERT_EQ(range->SetRange(0, 100), S_OK);
  // The refused call must leave the stored range alone; the values read next are still 0 and 100.
  EXPECT_EQ(range->SetRange(7, 3), E_INVALIDARG);
  ASSERT_EQ(panel->GetProperty(kWeavePropRange, got, sizeof(got)), S_OK);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 100);
  EXPECT_EQ(Dump(panel), L"panel id=52 rect=1,24,447,119 hidden range=0,100\n");

  CComPtr<IWeaveElement> copy;
  ASSERT_EQ(panel->CloneElement(&copy), S_OK);
  // The values are overwritten first, so what is read next must come from the copy and not from
  // the earlier call on the panel.
  got[0] = got[1] = -1;
  ASSERT_EQ(copy->GetProperty(kWeavePropRange, got, sizeof(got)), S_OK);
  EXPECT_EQ(got[1], 100);
}

// Draws the whole client area into a bitmap and reads one pixel in client coordinates. PrintWindow
// makes the window paint itself, so windows lying over it don't matter. Each call paints anew and
// thus shows the latest state of the elements. The point has to lie inside the client area.
Gdiplus::Color PixelOf(HWND hwnd, int x, int y) {
  RECT c;
  GetClientRect(hwnd, &c);
  Gdiplus::Bitmap shot(c.right, c.bottom, PixelFormat32bppRGB);
  {
    // The inner scope ends the Graphics object before the bitmap is read. ReleaseHDC has to come
    // first, since what was drawn through the device context must be back in the bitmap.
    Gdiplus::Graphics g(&shot);
    HDC dc = g.GetHDC();
    PrintWindow(hwnd, dc, PW_CLIENTONLY);
    g.ReleaseHDC(dc);
  }
  Gdiplus::Color col;
  shot.GetPixel(x, y, &col);
  return col;
}

TEST_F(WeavesTest, AlphaAndAttachedThemesShowInThePaintedWindow) {
  Page page(L"VeloxOpt\\TestPage.xml");
  ASSERT_TRUE(page.hwnd);
  // Button 30 (#1E6FD9) at (16,140)-(136,172) over the page background #F4F6F9.
  CComPtr<IWeaveElement> button = Child(page.root, 30);
  // Four pixels inside the corner of the button, away from its middle, so the fill is measured and
  // not the text.
  Gdiplus::Color opaque = PixelOf(page.hwnd, 20, 144);
  EXPECT_EQ(opaque.GetB(), 0xD9);
  button->SetAlpha(128);
  Gdiplus::Color half = PixelOf(page.hwnd, 20, 144);
  // 128 of 255 is about one half, so red should be near (30 + 244) / 2 = 137 and green near (111 +
  // 246) / 2 = 178. The tolerance of 3 leaves room for rounding.
  EXPECT_NEAR(half.GetR(), (0x1E + 0xF4) / 2, 3);
  EXPECT_NEAR(half.GetG(), (0x6F + 0xF6) / 2, 3);
  button->SetAlpha(0);
  EXPECT_EQ(PixelOf(page.hwnd, 20, 144).GetR(), 0xF4);

  // A named background replaces the plain fill, and follows later changes.
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  CComPtr<IWeaveThemeManager> manager;
  app->GetThemeManager(&manager);
  CComPtr<IUnknown> gray;
  ASSERT_EQ(manager->CreateThemeObject(CLSID_WeaveBackgroundTheme, 9, CComBSTR(L"panel_boottime_gray_bk"), &gray),
            S_OK);
  CComPtr<IWeaveElement> header = Child(page.root, 10);
  ASSERT_EQ(header->AttachBackground(gray), S_OK);
  // The point lies in the header below its label, which ends at 56, and right of the logo, so just
  // the background shows. The three later checks of the header use the same point.
  EXPECT_EQ(PixelOf(page.hwnd, 300, 60).GetR(), 0xF2);
  // The colour is changed on the theme object after it was attached, and the header must show it.
  // The value is in ARGB order, so blue is the lowest byte, 0x30, unlike a COLORREF, which has red
  // there.
  As<IWeaveThemeObject>(gray)->SetColor(0xFF102030, 0);
  EXPECT_EQ(PixelOf(page.hwnd, 300, 60).GetB(), 0x30);
  EXPECT_EQ(header->AttachBackground(app), E_INVALIDARG);  // not a theme object
  header->AttachBackground(nullptr);
  EXPECT_EQ(PixelOf(page.hwnd, 300, 60).GetB(), 0xD9);
}

TEST_F(WeavesTest, ElementsGoWhenTheirWindowAndReferencesGo) {
  auto live = S().Fn<PFN_SandboxWeaveLiveElements>("SandboxWeaveLiveElements");
  LONG before = live();
  {
    Page page(L"VeloxOpt\\TestPage.xml");
    ASSERT_TRUE(page.hwnd);
    // The layout gives 14 elements plus four tiles of a panel and a label each, 22 in all, which
    // is more than 20 above the count before.
    EXPECT_GT(live(), before + 20);
    Sink sink;
    DWORD cookie = Advise(Child(page.root, 30), &sink);
    S().Fn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(page.root, 30);
    CComPtr<IWeaveElement> clone;
    Child(page.root, 61)->CloneElement(&clone);
    Child(page.root, 60)->AddListItem(clone);
    Unadvise(Child(page.root, 30), cookie);
    // The sink is declared after the page and so ends before it. The engine must have let go of it
    // by now, or the closing page would call an object that no longer exists.
    EXPECT_EQ(sink.refs, 1);
  }
  // Compared after the block, when the clone, the sink and the page are gone in that order. A
  // difference means that an element is still kept by a reference, by the events or by a list row.
  EXPECT_EQ(live(), before);
}

// A handler that takes the clicked element out of the tree while the engine
// is still raising its events.
class RemovingSink final : public IDispatch {
 public:
  CComPtr<IWeaveElement> parent;
  int calls = 0;
  HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
    *out = (iid == IID_IUnknown || iid == IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the stack of its test. Its lifetime isn't
  // tracked at all, so the test has to keep it in place for as long as an element may call it.
  ULONG __stdcall AddRef() override { return 2; }
  ULONG __stdcall Release() override { return 1; }
  HRESULT __stdcall GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT __stdcall GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT __stdcall GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT __stdcall Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    ++calls;
    // Removes all rows, including the one whose event is being raised. The engine has to keep that
    // row alive until its own call returns.
    if (parent) parent->RemoveAllChildren();
    return S_OK;
  }
};

TEST_F(WeavesTest, HandlersMayTearDownTheTreeWhileItsEventsRun) {
  Page page(L"VeloxOpt\\TestPage.xml");
  ASSERT_TRUE(page.hwnd);
  RemovingSink sink;
  // Assigning the raw pointer makes the member take its own reference, before the temporary
  // returned by Child gives up its own at the end of the statement.
  sink.parent = Child(page.root, 60).p;
  // The cookie isn't needed: the connection belongs to the row, and the row is removed by the
  // handler. A click otherwise raises three events, a press, a release and a command, of which
  // just the first can arrive here.
  Advise(Child(page.root, 62), &sink);
  ASSERT_TRUE(S().Fn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(page.root, 62));
  EXPECT_EQ(sink.calls, 1);  // the row left the tree: its sinks went with it
  ULONG n = 1;
  sink.parent->GetChildCount(&n);
  EXPECT_EQ(n, 0u);
  // Forces a full paint of the changed tree, which would touch any pointer to a removed row that
  // the window still kept.
  RedrawWindow(page.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

class ReverseById final : public weavesUI::Iweave_sort {
 public:
  HRESULT __stdcall QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG __stdcall AddRef() override { return 1; }
  ULONG __stdcall Release() override { return 1; }
  LONG __stdcall Compare(DWORD, DWORD, IWeaveElement* a, IWeaveElement* b) override {
    WORD x = 0, y = 0;
    a->GetId(&x);
    b->GetId(&y);
    // A negative result places the first element before the second, so higher ids come first: 64
    // leads and 61 ends the list.
    return x > y ? -1 : x < y ? 1 : 0;
  }
};

TEST_F(WeavesTest, ListsSortTheirRowsWithThePagesCallback) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveContainer> list = As<IWeaveContainer>(Child(page.root, 60));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->SortChildren(0, 1), S_FALSE);  // no callback yet
  ReverseById sorter;
  list->SetSortCallback(&sorter);
  ASSERT_EQ(list->SortChildren(0, 1), S_OK);
  std::wstring dump = Dump(list);
  size_t a = dump.find(L"id=64"), b = dump.find(L"id=61");
  EXPECT_LT(a, b);
  // Row 64 was the fourth tile and must now lie at the top. Changing the order of the children
  // alone would leave it at its old place, three rows further down.
  EXPECT_NE(dump.find(L"panel id=64 rect=0,0,446,28"), std::wstring::npos) << "rows laid out again";
  // The sorter is on the stack, so the list must forget it before the test ends.
  list->SetSortCallback(nullptr);
  // The list's parent is the scrolling view the element animations ask for.
  CComPtr<IUnknown> parent;
  list->GetParent(&parent);
  EXPECT_TRUE(As<IWeaveContainer>(parent));
}

RECT RectOfElement(IWeaveElement* e) {
  // The value -1 on all sides tells a missing element or a failed call from an element at 0,0.
  RECT r = {-1, -1, -1, -1};
  if (e) e->GetRect(&r);
  return r;
}

TEST_F(WeavesTest, ListHeadersKeepTheirItemsAndHeldListsPlaceRowsOnRelease) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  CComPtr<IWeaveElement> header, plain;
  ASSERT_EQ(app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(WEAVE_LIST_HEADER_CLASS),
                              reinterpret_cast<void**>(&header)),
            S_OK);
  app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"), reinterpret_cast<void**>(&plain));
  CComPtr<IWeaveListHeader> view = As<IWeaveListHeader>(header);
  ASSERT_TRUE(view);
  EXPECT_FALSE(As<IWeaveListHeader>(plain)) << "only the header class answers";
  // Items: inserted in place, each given its hidden arrow after its title.
  for (WORD id : {2, 1}) {
    CComPtr<IWeaveElement> item, title;
    app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"), reinterpret_cast<void**>(&item));
    app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"label"), reinterpret_cast<void**>(&title));
    RECT r = {0, 0, 60, 22};
    item->SetRect(&r, FALSE);
    item->SetId(id);
    item->AppendChild(title);
    // Item 2 is appended with -1, then item 1 goes in at index 0, so the final order is 1, 2.
    // Inserting at the end alone wouldn't show that the index is used.
    ASSERT_EQ(view->InsertItem(id == 1 ? 0 : -1, item), S_OK);
  }
  LONG count = 0;
  view->GetItemCount(&count);
  EXPECT_EQ(count, 2);
  CComPtr<IWeaveElement> first;
  ASSERT_EQ(view->GetItem(0, &first), S_OK);
  WORD id = 0;
  first->GetId(&id);
  EXPECT_EQ(id, 1);
  // The image after the title was added by InsertItem. For an item of 60 by 22 it is 8 by 8, ends
  // 6 px before the right edge, 60 - 6 = 54, and is centred vertically at (22 - 8) / 2 = 7.
  EXPECT_EQ(Dump(first),
            L"panel id=1 rect=0,0,60,22\n  label id=0 rect=0,0,0,0\n  image id=0 rect=46,7,54,15 hidden\n");
  CComPtr<IWeaveElement> missing;
  EXPECT_EQ(view->GetItem(2, &missing), S_FALSE);
  EXPECT_FALSE(missing);
  // With two items, index 5 is out of range. This and the next two calls cover a bad index, a
  // number that is no image, and a header inserted into itself.
  EXPECT_EQ(view->SetItemImage(5, nullptr), E_INVALIDARG);
  EXPECT_EQ(view->SetSeparatorImage(reinterpret_cast<HWEAVEIMAGE>(0x1234)), E_INVALIDARG);
  EXPECT_EQ(view->InsertItem(-1, header), E_INVALIDARG);
  // A class the themes style is a label; an unknown one is refused.
  CComPtr<IWeaveElement> styled;
  EXPECT_EQ(app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"no_such_class"),
                              reinterpret_cast<void**>(&styled)),
            E_INVALIDARG);

  // Rows added while the page holds the list take their places on release.
  CComPtr<IWeaveContainer> list = As<IWeaveContainer>(Child(page.root, 60));
  ASSERT_TRUE(list);
  list->ModifyState(0xFFF0, 0, FALSE);
  CComPtr<IWeaveElement> row;
  app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"), reinterpret_cast<void**>(&row));
  RECT r = {0, 0, 0, 40};
  row->SetRect(&r, FALSE);
  row->SetId(99);
  list->AppendChild(row);
  // Even an explicit layout must not place the row while the list is held. The row keeps its top
  // of 0 until the state bits are cleared, which has to trigger the layout by itself.
  list->UpdateLayout();
  EXPECT_EQ(RectOfElement(row).top, 0) << "held";
  list->ModifyState(0, 0xFFF0, FALSE);
  EXPECT_GT(RectOfElement(row).top, 0) << "placed below the other rows";
}

TEST_F(WeavesTest, WindowElementsCarryTheirChildWindow) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  CComPtr<IWeaveWindowElement> holder;
  ASSERT_EQ(app->CreateObject(CLSID_WeaveWindowElement, IID_IWeaveWindowElement, CComBSTR(L"default"),
                              reinterpret_cast<void**>(&holder)),
            S_OK);
  // Created without WS_VISIBLE, so the later visibility check shows that attaching it made it
  // appear.
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, page.hwnd, nullptr, nullptr, nullptr);
  RECT r = {100, 10, 200, 50};
  holder->SetRect(&r, FALSE);
  ASSERT_EQ(Child(page.root, 40)->AppendChild(holder), S_OK);
  ASSERT_EQ(holder->AttachWindow(child), S_OK);
  RECT w;
  GetWindowRect(child, &w);
  // GetWindowRect gives screen coordinates. Mapped to the page, the window must be at panel 40's
  // origin plus the element's own: 16 + 100 = 116 and 184 + 10 = 194.
  MapWindowPoints(nullptr, page.hwnd, reinterpret_cast<POINT*>(&w), 2);
  EXPECT_EQ(w.left, 116);
  EXPECT_EQ(w.top, 194);
  EXPECT_EQ(w.right - w.left, 100);
  EXPECT_TRUE(IsWindowVisible(child));
  holder->ModifyStyle(0, kWeaveStyleVisible);
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_EQ(holder->AttachWindow(reinterpret_cast<HWND>(0x7777)), E_INVALIDARG);
  // The window was created by the test and is destroyed by it here, after the checks and while the
  // page still exists.
  DestroyWindow(child);
}

TEST_F(WeavesTest, AnimatedImagesStepThroughTheirFramesWhilePlaying) {
  // Two 8 x 8 frames side by side: red, then blue.
  Gdiplus::Bitmap strip(16, 8, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&strip);
    Gdiplus::SolidBrush red(Gdiplus::Color(255, 255, 0, 0)), blue(Gdiplus::Color(255, 0, 0, 255));
    g.FillRectangle(&red, 0, 0, 8, 8);
    g.FillRectangle(&blue, 8, 0, 8, 8);
  }
  Bytes png = SavePng(strip);
  WriteBytes(S().Path(L"VeloxOpt\\Image\\strip.png"), png.data(), png.size());
  WriteUtf8(S().Path(L"VeloxOpt\\Anim.xml"),
            L"<layout width=\"40\" height=\"40\"><image id=\"2\" rect=\"0,0,40,40\" imagemode=\"stretch\" frames=\"2\" "
            L"image=\"Image\\strip.png\"/></layout>");
  Page page(L"VeloxOpt\\Anim.xml");
  ASSERT_TRUE(page.hwnd);
  CComPtr<IWeaveImage> image = As<IWeaveImage>(Child(page.root, 2));
  ASSERT_TRUE(image);
  SIZE frame = {};
  image->GetImageSize(&frame);
  // The strip is 16 wide and has two frames, so the size reported is that of one frame. Stretched
  // over 40 by 40, the first frame covers the point (20, 20) with red and the second with blue.
  EXPECT_EQ(frame.cx, 8);
  EXPECT_EQ(PixelOf(page.hwnd, 20, 20).GetR(), 255);
  LONG delays[2] = {30, 30};
  ASSERT_EQ(image->SetFrameDelays(2, delays), S_OK);
  ASSERT_EQ(image->Play(), S_OK);
  // Pumping messages lets the animation advance, and each round paints the window again and looks
  // for blue. The wait ends as soon as the second frame shows, so it doesn't depend on the exact
  // delay.
  ASSERT_TRUE(PumpUntil([&] { return PixelOf(page.hwnd, 20, 20).GetB() == 255; }, 1000));
  image->Stop();
  EXPECT_EQ(PixelOf(page.hwnd, 20, 20).GetR(), 255);  // back at the first frame
  EXPECT_EQ(image->SetFrameDelays(-1, delays), E_INVALIDARG);
}

TEST_F(WeavesTest, ShadowEdgeFollowsItsWindow) {
  auto create = S().Fn<PFN_CreateShadowEdgeInstance>("CreateShadowEdgeInstance");
  ASSERT_TRUE(create);
  IWeaveShadowEdge* shadow = create();
  ASSERT_TRUE(shadow);
  Page page(L"VeloxOpt\\TestPage.xml");
  EXPECT_FALSE(shadow->Attach(nullptr, 0, nullptr, 0));
  ASSERT_TRUE(shadow->Attach(page.hwnd, 0, nullptr, 0));
  // Searches the top-level windows by class name, so the edge is a window of its own and not a
  // child of the page. The owner check ties it to this page in case another one exists.
  HWND edge = FindWindowExW(nullptr, nullptr, L"WeavesShadowEdge", nullptr);
  ASSERT_TRUE(edge);
  EXPECT_EQ(GetWindow(edge, GW_OWNER), page.hwnd);
  RECT w, e;
  GetWindowRect(page.hwnd, &w);
  GetWindowRect(edge, &e);
  EXPECT_EQ(e.left, w.left - 8);
  EXPECT_EQ(e.right, w.right + 8);
  // Starts at 1 so the check after WM_MOVE can see that the filter wrote 0.
  LRESULT r = 1;
  // The filter never consumes a message: the window handles each one itself too.
  SetWindowPos(page.hwnd, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The window has really moved before the filter is told, because the message carries zeros here
  // and the expected edge position, 60 - 8 = 52, comes from the real place of the window.
  EXPECT_FALSE(shadow->FilterMessage(page.hwnd, WM_MOVE, 0, 0, &r, 0));
  EXPECT_EQ(r, 0);
  GetWindowRect(edge, &e);
  EXPECT_EQ(e.left, 60 - 8);
  // Only the filter is told about the end; the page window still exists. The edge must
  // nevertheless be destroyed on this message.
  EXPECT_FALSE(shadow->FilterMessage(page.hwnd, WM_DESTROY, 0, 0, &r, 0));
  EXPECT_FALSE(IsWindow(edge));
  shadow->Release();
}

// --- Events --------------------------------------------------------------------------------------------

TEST_F(WeavesTest, DriverEventsReachSinksWithTheirArgumentsInOrder) {
  Page page(L"VeloxOpt\\TestPage.xml");
  Sink sink;
  DWORD rootCookie = Advise(page.root, &sink);
  // Also advised on the button itself: an event reaches a sink once.
  DWORD buttonCookie = Advise(Child(page.root, 30), &sink);
  ASSERT_TRUE(rootCookie && buttonCookie);
  ASSERT_TRUE(S().Fn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(page.root, 30));
  // One click makes three events: pressed set, pressed cleared, and the command. State events
  // carry the bits that were added and then those removed. The sink is advised in two places, so
  // six events would mean that it was called once for each connection.
  ASSERT_EQ(sink.events.size(), 3u);
  EXPECT_EQ(sink.events[0].dispid, 2);
  EXPECT_EQ(sink.events[0].args, (std::vector<ULONG>{kWeaveStatePressed, 0}));
  EXPECT_EQ(sink.events[1].args, (std::vector<ULONG>{0, kWeaveStatePressed}));
  EXPECT_EQ(sink.events[2].dispid, 1);
  EXPECT_EQ(sink.events[2].args, (std::vector<ULONG>{WM_COMMAND, 30, 0}));
  EXPECT_EQ(sink.events[2].types, (std::vector<VARTYPE>{VT_UI4, VT_UI4, VT_UI4, VT_DISPATCH}));
  EXPECT_EQ(sink.events[2].element, 30);
  EXPECT_EQ(sink.events[1].types, (std::vector<VARTYPE>{VT_UI4, VT_UI4, VT_DISPATCH}));

  sink.events.clear();
  auto hover = S().Fn<PFN_SandboxWeaveHover>("SandboxWeaveHover");
  ASSERT_TRUE(hover(page.root, 41, TRUE));
  ASSERT_TRUE(hover(page.root, 41, FALSE));
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].args, (std::vector<ULONG>{kWeaveStateHover, 0}));
  EXPECT_EQ(sink.events[1].args, (std::vector<ULONG>{0, kWeaveStateHover}));
  EXPECT_EQ(sink.events[1].element, 41);

  sink.events.clear();
  auto notify = S().Fn<PFN_SandboxWeaveListNotify>("SandboxWeaveListNotify");
  struct Case {
    LONG row;
    LONG code;
  } notices[] = {
      {1, LONG(NM_DBLCLK)}, {2, LONG(NM_RCLICK)}, {0, LONG(kWeaveNotifyChildEnter)}, {0, LONG(kWeaveNotifyChildLeave)}};
  // Rows count from 0, and since the tiles have the ids 61 to 64, row 2 is the element 63. A row
  // that doesn't exist and an unknown list must fail without raising an event, hence exactly four
  // events.
  for (auto& c : notices) ASSERT_TRUE(notify(page.root, 60, c.row, c.code));
  EXPECT_FALSE(notify(page.root, 60, 99, LONG(NM_DBLCLK)));
  EXPECT_FALSE(notify(page.root, 999, 0, LONG(NM_DBLCLK)));
  ASSERT_EQ(sink.events.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sink.events[i].args[0], ULONG(WM_NOTIFY));
    EXPECT_EQ(sink.events[i].notifyCode, UINT(notices[i].code));
    EXPECT_EQ(sink.events[i].element, 60);
    // The second argument is the row element itself as a number. Turning it back into a pointer
    // after the call works because the page still holds its rows.
    EXPECT_EQ(IdOf(reinterpret_cast<IDispatch*>(sink.events[i].args[1])), WORD(61 + notices[i].row));
  }

  // Withdrawn sinks hear nothing; unknown ids raise nothing.
  Unadvise(page.root, rootCookie);
  Unadvise(Child(page.root, 30), buttonCookie);
  sink.events.clear();
  S().Fn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(page.root, 30);
  EXPECT_FALSE(S().Fn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(page.root, 999));
  EXPECT_TRUE(sink.events.empty());
  // Both connections must have returned their references, leaving the one of the test.
  EXPECT_EQ(sink.refs, 1);
}

TEST_F(WeavesTest, ConnectionPointsRefuseWhatTheyCannotServe) {
  Page page(L"VeloxOpt\\TestPage.xml");
  CComPtr<IConnectionPointContainer> c = As<IConnectionPointContainer>(page.root);
  CComPtr<IConnectionPoint> cp, other;
  const IID someIid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(c->FindConnectionPoint(someIid, &other), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(c->FindConnectionPoint(weavesUI::DIID_Iweave_events, &cp), S_OK);
  DWORD cookie = 0;
  // A null sink must be refused when it is advised, not when the first event is raised. Removing a
  // cookie that was never handed out gives the usual connection point error.
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cp->Unadvise(12345), CONNECT_E_NOCONNECTION);
}

// Real input: SendInput on the painted window, as a person clicks. Each step
// waits until the window has taken the one before from its queue, so the
// press lands where the pointer went.
void ClickAt(HWND hwnd, POINT client) {
  ClientToScreen(hwnd, &client);
  // The hook counts what this thread takes from its queue, so a step can wait for its own message.
  // The object lasts for this click and must not overlap with another Retrieved.
  Retrieved seen;
  ASSERT_TRUE(seen.hook);
  auto send = [&](DWORD flags, LONG dx, LONG dy, UINT message) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.dx = dx;
    in.mi.dy = dy;
    // Counted before the input is sent, so an earlier message of the same kind can't satisfy the
    // wait. A failed ASSERT in the lambda leaves just the lambda; the next step is still sent.
    const size_t before = seen.Count(message);
    ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(message) > before; })) << "input " << message << " never arrived";
  };
  // Absolute coordinates are 0 to 65535 across the screen; rounded up so
  // that they map back onto the very pixel.
  const LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // Rounding up undoes the truncation of the way back. On a screen 1920 wide, x = 100 gives
  // (6553600 + 1919) / 1920 = 3414, and 3414 * 1920 / 65536 is 100 again; rounding down to 3413
  // would land on 99. Absolute coordinates without further flags refer to the primary screen, so
  // the window has to be there.
  send(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ((client.x << 16) + w - 1) / w, ((client.y << 16) + h - 1) / h,
       WM_MOUSEMOVE);
  send(MOUSEEVENTF_LEFTDOWN, 0, 0, WM_LBUTTONDOWN);
  send(MOUSEEVENTF_LEFTUP, 0, 0, WM_LBUTTONUP);
}

POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(WeavesTest, RealClicksOnThePaintedWindowRaiseTheSameEvents) {
  Page page(L"VeloxOpt\\TestPage.xml");
  ASSERT_TRUE(page.hwnd);
  // Topmost and shown, because real input goes to whatever window is under the pointer. The queue
  // is drained before the sink is connected, so events from showing the window aren't recorded.
  SetWindowPos(page.hwnd, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(page.hwnd);
  UpdateWindow(page.hwnd);
  DrainMessages();
  Sink sink;
  DWORD cookie = Advise(page.root, &sink);
  auto rectOf = S().Fn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect");

  RECT button = {};
  ASSERT_TRUE(rectOf(page.root, 30, &button));
  ClickAt(page.hwnd, CentreOf(button));
  ASSERT_TRUE(PumpUntil([&] { return !sink.Of(1).empty(); })) << "no click event from SendInput";
  auto clicks = sink.Of(1);
  EXPECT_EQ(clicks.back().args, (std::vector<ULONG>{WM_COMMAND, 30, 0}));
  EXPECT_EQ(clicks.back().element, 30);
  // The event must be raised on the thread that owns the window, the one that pumped the messages,
  // so handlers need no locking.
  EXPECT_EQ(clicks.back().thread, GetCurrentThreadId());
  bool hovered = false, pressed = false;
  // The events with dispid 2 are searched, not compared as a list, since real pointer movement can
  // raise further state changes on other elements along the way.
  for (auto& e : sink.Of(2)) {
    if (e.element == 30 && e.args == std::vector<ULONG>{kWeaveStateHover, 0}) hovered = true;
    if (e.element == 30 && e.args == std::vector<ULONG>{kWeaveStatePressed, 0}) pressed = true;
  }
  EXPECT_TRUE(hovered);
  EXPECT_TRUE(pressed);

  // The pointer over a list row: the list tells about it.
  sink.events.clear();
  RECT row = {};
  ASSERT_TRUE(rectOf(page.root, 62, &row));
  POINT p = CentreOf(row);
  ClientToScreen(page.hwnd, &p);
  SetCursorPos(p.x, p.y);
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& e : sink.Of(1))
      if (e.notifyCode == kWeaveNotifyChildEnter && IdOf(reinterpret_cast<IDispatch*>(e.args[1])) == 62) return true;
    return false;
  }));

  // A click on the link run reports the link.
  sink.events.clear();
  RECT link = {};
  ASSERT_TRUE(S().Fn<PFN_SandboxWeaveLinkRect>("SandboxWeaveLinkRect")(page.root, 20, 8889, &link));
  ClickAt(page.hwnd, CentreOf(link));
  // The last event is examined, because moving the pointer to the link may raise notifications
  // before the command arrives. The size is checked first, since back() needs at least one event.
  ASSERT_TRUE(PumpUntil([&] { return !sink.Of(1).empty() && sink.Of(1).back().args[0] == WM_COMMAND; }));
  EXPECT_EQ(sink.Of(1).back().args, (std::vector<ULONG>{WM_COMMAND, 20, 8889}));
  Unadvise(page.root, cookie);
}

// --- Club -------------------------------------------------------------------------------------------------

struct ClubLog {
  std::vector<std::vector<DWORD_PTR>> calls;
  std::vector<DWORD> threads;
};
// The callbacks are plain functions without an object, so their record is global, and a test
// clears it before it counts. The three values given at registration come back as a, b and c.
ClubLog g_club;
void __stdcall ClubTick(DWORD_PTR, DWORD_PTR, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) {
  g_club.calls.push_back({a, b, c});
  g_club.threads.push_back(GetCurrentThreadId());
}
int g_witnessTicks = 0;
void __stdcall WitnessTick(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++g_witnessTicks; }

TEST_F(WeavesTest, ClubTicksRegistrationsOnTheUiThreadAndTheManualTickAdvancesOneFrame) {
  IWeaveMainThreadClub* club = S().Fn<PFN_GetMainThreadClub>("GetMainThreadClub")();
  ASSERT_TRUE(club);
  EXPECT_TRUE(club->IsReady());
  // A registration without a callback is refused with 0, which is therefore never a valid id.
  EXPECT_EQ(club->Register(40, 1, 2, 3, nullptr), 0u);
  g_club = {};
  DWORD id = club->Register(40, 7, 8, 9, ClubTick);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PumpUntil([] { return g_club.calls.size() >= 3; }, 2000));
  for (DWORD t : g_club.threads) EXPECT_EQ(t, GetCurrentThreadId());
  EXPECT_EQ(g_club.calls[0], (std::vector<DWORD_PTR>{7, 8, 9}));

  auto hold = S().Fn<PFN_SandboxWeaveHoldClub>("SandboxWeaveHoldClub");
  auto tick = S().Fn<PFN_SandboxWeaveTickClub>("SandboxWeaveTickClub");
  Retrieved seen;
  ASSERT_TRUE(seen.hook);
  hold(TRUE);
  // Cleared after the hold starts, so a timer call from before can't be counted. The manual tick
  // returns how many registrations it called, here one.
  g_club = {};
  EXPECT_EQ(tick(), 1);
  EXPECT_EQ(g_club.calls.size(), 1u);
  // Held: the timer goes off twice and calls nothing.
  const size_t fired = seen.Count(WM_TIMER, id);
  ASSERT_TRUE(PumpUntil([&] { return seen.Count(WM_TIMER, id) >= fired + 2; }));
  EXPECT_EQ(g_club.calls.size(), 1u);
  EXPECT_EQ(tick(), 1);
  EXPECT_EQ(g_club.calls.size(), 2u);
  club->Unregister(id);
  club->Unregister(id);  // twice is harmless
  EXPECT_EQ(tick(), 0);
  hold(FALSE);
  // Released, a registration of its own ticks twice; the removed one stays
  // silent.
  g_witnessTicks = 0;
  // The second registration serves as a clock: once it has ticked twice at the same interval, the
  // removed one would have run too if it were still active. Its record must still hold the two
  // manual ticks.
  DWORD witness = club->Register(40, 0, 0, 0, WitnessTick);
  ASSERT_NE(witness, 0u);
  ASSERT_TRUE(PumpUntil([] { return g_witnessTicks >= 2; }));
  club->Unregister(witness);
  EXPECT_EQ(g_club.calls.size(), 2u);
}

// --- Proxy ------------------------------------------------------------------------------------------------

TEST_F(WeavesTest, ProxyKeepsTheApplicationAndItsMessageBoxIsScriptable) {
  ASSERT_TRUE(S().proxy);
  auto getProxy = S().ProxyFn<PFN_GetWeaveUIProxy>("GetWeaveUIProxy");
  ASSERT_TRUE(getProxy && S().ProxyFn<PFN_GetFenluxCompatible>("GetFenluxCompatible"));
  EXPECT_TRUE(S().ProxyFn<PFN_GetFenluxCompatible>("GetFenluxCompatible")());
  IWeaveUIProxy* proxy = getProxy();
  ASSERT_TRUE(proxy);
  CComPtr<IWeaveApplication> app = Make<IWeaveApplication>(CLSID_WeaveApplication);
  EXPECT_EQ(proxy->SetApplication(app), S_OK);
  EXPECT_EQ(S().ProxyFn<PFN_SandboxProxyApplication>("SandboxProxyApplication")(), static_cast<IUnknown*>(app));
  IWeaveMessageBoxService* box = proxy->GetMessageBoxService();
  ASSERT_TRUE(box);
  // Sets the answer that the message box service returns, so the call below comes back without
  // anyone pressing a button.
  S().ProxyFn<PFN_SandboxProxySetAnswer>("SandboxProxySetAnswer")(IDCANCEL);
  LONG before = S().ProxyFn<PFN_SandboxProxyCallCount>("SandboxProxyCallCount")();
  EXPECT_EQ(box->ShowMessageBox(nullptr, CComBSTR(L"确定要优化吗？"), CComBSTR(L"VeloxOpt"), 0x21, 0, 0, 0), IDCANCEL);
  EXPECT_EQ(S().ProxyFn<PFN_SandboxProxyCallCount>("SandboxProxyCallCount")(), before + 1);
  wchar_t last[256];
  S().ProxyFn<PFN_SandboxProxyLastCall>("SandboxProxyLastCall")(last, 256);
  // The type 0x21 is recorded in hexadecimal without a prefix, as 21. A search for the part is
  // used because the record may have other fields around it.
  EXPECT_NE(std::wstring(last).find(L"type=21 caption=VeloxOpt text=确定要优化吗？"), std::wstring::npos);
  wchar_t skin[1024];
  EXPECT_EQ(proxy->GetSkinName(skin, 1024), S_OK);
  EXPECT_STREQ(skin, L"default");
  // Clears the application kept by the proxy, which belongs to the whole process, before the test
  // lets go of its own reference.
  proxy->SetApplication(nullptr);
}

TEST(WeaveProxyVariants, EachVariantLacksExactlyItsExport) {
  struct Case {
    const wchar_t* folder;
    const char* missing;
  } variants[] = {
      {L"variants\\proxy_noproxy", "GetWeaveUIProxy"},
      {L"variants\\proxy_nofenlux", "GetFenluxCompatible"},
      {L"variants\\proxy_noskin", "GetChangeSkinManager"},
  };
  const char* all[] = {"GetWeaveUIProxy", "GetFenluxCompatible", "GetChangeSkinManager"};
  for (auto& v : variants) {
    std::wstring path = velox_test::BinFolder() + L"\\" + v.folder + L"\\WeaveUIProxy.dll";
    // DONT_RESOLVE_DLL_REFERENCES maps the file without running its entry point or loading its
    // dependencies. That is enough to look up exports, but no function found this way may be
    // called. The test uses no fixture class, so the engine isn't needed for it.
    HMODULE m = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_TRUE(m) << v.missing;
    // All three exports are looked up in each variant, so a variant that lacks one more than it
    // should fails as well as one that still has the export named for it.
    for (const char* name : all)
      EXPECT_EQ(GetProcAddress(m, name) != nullptr, strcmp(name, v.missing) != 0) << v.missing << " / " << name;
    FreeLibrary(m);
  }
}

// --- Screenshot --------------------------------------------------------------------------------------------

TEST_F(WeavesTest, ScreenshotOfAPageShowsItsImageTextsAndLink) {
  Page page(L"VeloxOpt\\TestPage.xml");
  ASSERT_TRUE(page.hwnd);
  // The pointer stays off the page so nothing is hovered.
  SetCursorPos(1200, 1000);
  // SWP_NOACTIVATE leaves the focus where it was, so the page isn't painted with a state that
  // comes from being active.
  SetWindowPos(page.hwnd, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  DrainMessages();  // PrintWindow paints the window itself: nothing to wait for on screen
  RECT c;
  GetClientRect(page.hwnd, &c);
  Gdiplus::Bitmap shot(c.right, c.bottom, PixelFormat32bppRGB);
  {
    Gdiplus::Graphics g(&shot);
    HDC dc = g.GetHDC();
    ASSERT_TRUE(PrintWindow(page.hwnd, dc, PW_CLIENTONLY));
    g.ReleaseHDC(dc);
  }
  Bytes png = SavePng(shot);
  ASSERT_FALSE(png.empty());
  // The picture is written before the pixels are checked, so when a check fails, the image can be
  // looked at.
  WriteBytes(S().screenshot, png.data(), png.size());

  auto px = [&](int x, int y) {
    Gdiplus::Color col;
    shot.GetPixel(x, y, &col);
    return RGB(col.GetR(), col.GetG(), col.GetB());
  };
  // The point (2, 2) lies above and left of the logo, which starts at (8, 8), so it shows the
  // plain header.
  EXPECT_EQ(px(2, 2), RGB(0x1E, 0x6F, 0xD9));         // header background
  EXPECT_EQ(px(8 + 4, 8 + 4), RGB(20, 160, 60));      // logo corner, from the package
  EXPECT_EQ(px(8 + 24, 8 + 24), RGB(255, 255, 255));  // logo disc
  // Texts: pixels of each run's colour inside its element (antialiasing
  // blends the edges, so near colours count).
  auto count = [&](const RECT& r, COLORREF want) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        COLORREF v = px(x, y);
        if (abs(GetRValue(v) - GetRValue(want)) < 40 && abs(GetGValue(v) - GetGValue(want)) < 40 &&
            abs(GetBValue(v) - GetBValue(want)) < 40)
          ++n;
      }
    return n;
  };
  auto rectOf = S().Fn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect");
  RECT title = {}, body = {}, link = {};
  ASSERT_TRUE(rectOf(page.root, 12, &title));
  ASSERT_TRUE(rectOf(page.root, 20, &body));
  ASSERT_TRUE(S().Fn<PFN_SandboxWeaveLinkRect>("SandboxWeaveLinkRect")(page.root, 20, 8889, &link));
  EXPECT_GT(count(title, RGB(255, 255, 255)), 100) << "white title text";
  EXPECT_GT(count(body, RGB(214, 40, 40)), 30) << "red bold run";
  EXPECT_GT(count(link, RGB(30, 111, 217)), 30) << "link run";
  EXPECT_GT(count(body, RGB(51, 51, 51)), 100) << "plain runs";
  // The link is underlined: its bottom rows hold a line of its colour.
  RECT under = {link.left, link.bottom - 4, link.right, link.bottom};
  // An underline fills nearly one row across the link, so more than half its width in matching
  // pixels is expected in the last four rows. The lower parts of a few characters alone would
  // hardly reach that.
  EXPECT_GT(count(under, RGB(30, 111, 217)), (link.right - link.left) / 2);
}

}  // namespace
