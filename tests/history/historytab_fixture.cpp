/*
 * Carries the history tab's cases from layout to checks: it prepares a fixture suite, reads
 * elements, drives the pointer and dialogs, and answers as the items and the model. The case at
 * the end runs outside the suite, lays it out and starts the copied test there; in the copy that
 * case skips and the others run, with SharedLoader called before they build anything. ModalScript
 * reaches its timer callback through the global g_script, so only one script may exist at a time.
 */
#include "tests/history/historytab_fixture.h"

#include <time.h>

#include "history/historyitem.h"
#include "module/suite/suite.h"
#include "tests/common/message_pump.h"
#include "tests/common/png_image.h"
#include "tests/common/pointer_input.h"
#include "tests/common/suite_layout.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace historytab_test {

// The static keeps the first result for the whole process, so a failed initialisation is reported
// to each later case and not tried again.
int SharedLoader() {
  static const int result = velox_test::InitSharedLoaderAt(kSuite.Root());
  return result;
}

DWORD StyleOf(IWeaveElement* e) {
  DWORD s = 0;
  if (e) e->GetStyle(&s);
  return s;
}

// A null element has style 0 and so counts as not visible, the same answer as for a hidden one.
bool Visible(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }

// A control that isn't found and one without text both give an empty string.
std::wstring TextOf(IWeaveElement* scope, WORD id) {
  CComPtr<IWeaveControl> c = FindWeaveChildControl(CComPtr<IWeaveElement>(scope), id, 0);
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}

// Reads the image from the element's own line, the first of the dump; later lines belong to its
// descendants. "(none)" means no such element, an empty string an element without an image. The
// text after "image=", six characters, is returned up to the line's end.
std::wstring ImageOf(IWeaveElement* scope, WORD id) {
  CComPtr<IWeaveElement> e = FindWeaveChildElement(CComPtr<IWeaveElement>(scope), id, 0);
  if (!e) return L"(none)";
  std::wstring d = DumpWeaveTree(e);
  d = d.substr(0, d.find(L'\n'));
  size_t at = d.find(L"image=");
  return at == std::wstring::npos ? std::wstring() : d.substr(at + 6);
}

// The index travels as a VT_I4 variant; a null parent gives an empty pointer.
CComPtr<IWeaveElement> ChildAt(IWeaveElement* parent, ULONG index) {
  CComPtr<IWeaveElement> child;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = LONG(index);
  if (parent) parent->GetChildAt(v, &child);
  return child;
}

ULONG ChildCount(IWeaveElement* e) {
  ULONG n = 0;
  if (e) e->GetChildCount(&n);
  return n;
}

DWORD_PTR UserData(IWeaveElement* e) {
  DWORD_PTR d = 0;
  if (e) e->GetUserData(&d);
  return d;
}

// COM guarantees a stable address only for IUnknown, so both sides are queried for it before
// comparing. Null never matches, not even null, so a missing object can't pass as the expected
// one.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}

// Brought to the front first, since real pointer input goes to whichever window lies on top at
// that point.
void MoveTo(HWND hwnd, POINT client) {
  SetForegroundWindow(hwnd);
  velox_test::MovePointer(hwnd, client);
}

void ClickAt(HWND hwnd, POINT client, bool right) {
  velox_test::ClickPointer(hwnd, client, right ? velox_test::PointerButton::kRight : velox_test::PointerButton::kLeft);
}

// The middle of the element's rectangle in the host: 10,20,30,60 gives 20,40.
POINT CentreOf(IUnknown* scope, WORD id) {
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

namespace {
// The folder comes from the environment variable that the parent case sets for the copy.
std::wstring ShotPath(const std::wstring& name) { return velox_test::EnvironmentValue(kShotsVariable) + L"\\" + name; }
}  // namespace

// The flags make the window and its children repaint at once, so the picture shows the state the
// case has just set.
bool SaveWindowPng(HWND hwnd, const std::wstring& name) {
  return velox_test::SaveClientPng(hwnd, ShotPath(name), RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool SaveScreenPng(const RECT& r, const std::wstring& name) {
  velox_test::StartTestGdiplus();
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Returns before any device context or bitmap is created, so nothing needs releasing.
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // The bitmap has to leave the device context before GDI+ wraps it, as GDI+ can't use one that is
  // still selected.
  SelectObject(dc, old);
  ReleaseDC(nullptr, screen);
  bool saved;
  {
    // The inner scope destroys the GDI+ picture before DeleteObject frees the bitmap it was made
    // from.
    Gdiplus::Bitmap picture(bitmap, nullptr);
    saved = picture.Save(ShotPath(name).c_str(), &velox_test::PngEncoderClsid(), nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(dc);
  return saved;
}

namespace {
// A timer callback gets no pointer of the caller's, so Tick finds the running script here.
ModalScript* g_script = nullptr;

struct DialogSearch {
  HWND except;
  HWND found;
};
// "#32770" is the window class of the system's dialog boxes. Returning TRUE keeps the enumeration
// going, so with several dialogs the last one visited is found.
BOOL CALLBACK FindDialogProc(HWND w, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  if (w != search->except && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) search->found = w;
  return TRUE;
}
}  // namespace

HWND FindOtherDialog(HWND except) {
  DialogSearch search = {except, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindDialogProc, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

ModalScript::ModalScript(std::vector<std::function<bool()>> steps, int limitTicks)
    : m_steps(std::move(steps)), m_done(m_steps.size()), m_running(m_steps.size()), m_limit(limitTicks) {
  g_script = this;
  // With no window the id passed is ignored and the system returns a new one, which the destructor
  // needs to kill the timer.
  m_timer = SetTimer(nullptr, 0, 50, &ModalScript::Tick);
}

ModalScript::~ModalScript() {
  if (m_timer) KillTimer(nullptr, m_timer);
  g_script = nullptr;
}

void CALLBACK ModalScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
  // Nothing may unwind into the system's timer dispatch.
  try {
    if (g_script) g_script->Step();
  } catch (...) {
  }
}

void ModalScript::Step() {
  // A step that opens a modal box pumps the ticks itself: they run the
  // steps after it, which answer the box.
  const size_t n = m_steps.size();
  // The first step that is neither done nor running. If step 0 opens a box, the nested tick finds
  // 0 running and runs step 1, which closes the box; m_next stays 0 until step 0 returns, and then
  // moves on to 2.
  size_t index = m_next;
  while (index < n && (m_done[index] || m_running[index])) ++index;
  if (index < n) {
    m_running[index] = true;
    const bool done = m_steps[index]();
    // Cleared whatever the result, so a step that returned false is tried again on the next tick.
    m_running[index] = false;
    if (done) m_done[index] = true;
    while (m_next < n && m_done[m_next]) ++m_next;
  }
  // Ticks run only while a modal loop pumps them: one still running at the
  // limit hangs the case whether or not the steps are done.
  if (++m_ticks > m_limit && !gaveUp) {
    gaveUp = true;
    // No further step starts after this, and Finished() turns true, so a caller has to look at
    // gaveUp to tell a completed script from an abandoned one.
    for (size_t k = 0; k < n; ++k) m_done[k] = true;
    for (HWND w = FindOtherDialog(nullptr); w; w = FindOtherDialog(nullptr)) {
      SendMessageW(w, WM_CLOSE, 0, 0);
      // A dialog that stays open after WM_CLOSE would be found again without end, so the loop
      // stops there.
      if (IsWindowVisible(w)) break;
    }
  }
}

// An isdst of -1 lets the runtime decide whether daylight saving applies on that date. Days beyond
// the month's end roll over into the next month.
int64_t LocalTime(int year, int month, int day, int hour) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return _mktime64(&t);
}

// Records know two states, startup entries three: 0 disabled, 1 delayed and anything else, such as
// 2, enabled.
std::wstring Item::GetStateText() {
  if (live == 0) return state == 0 ? L"已优化" : L"可优化";
  return state == 1 ? L"已延迟" : state == 0 ? L"已禁用" : L"已开启";
}

// Without menu entries the preset choice is returned and nothing is shown, so a case can test a
// command without a modal menu.
UINT Item::ShowContextMenu(HWND owner) {
  ++menus;
  return menu.empty() ? menuChoice : TrackHistoryMenu(owner, menu);
}

// Exclusion counts for startup entries only, and before the state. A delayed entry, state 1, is
// offered the same action as an enabled one.
std::wstring Item::GetActionText() {
  if (live == 0) return state == 0 ? L"恢复默认" : L"立即优化";
  if (invalid) return L"删除该项";
  return state == 0 ? L"恢复启动" : L"禁止启动";
}

// Items are deleted through `owned` alone; the groups just refer to them. The flag tells a case
// that keeps it outside the model that the model is gone.
Model::~Model() {
  if (deleted) *deleted = true;
  for (Group* g : groups) delete g;
  for (Item* i : owned) delete i;
}

// SendMessageW returns only after the owner has handled the message, so the load is complete when
// StartLoad returns. Its wParam is 0, where Announce posts 1.
void Model::StartLoad() {
  ++loads;
  if (sendOnLoad && owner) SendMessageW(owner, message, 0, 0);
}

// `out` is emptied first, so an item without an entry yields an empty list; when an item is
// entered twice, the later entry wins.
std::vector<IStartupItem*>& Model::CollectRelated(std::vector<IStartupItem*>& out, IStartupItem* item) {
  out.clear();
  for (auto& r : related)
    if (r.first == item) out = r.second;
  return out;
}

// --- The parent case: lays out the fixture suite and runs the cases there. ---

namespace {

// Element 7 fills the whole layout and is the parent the cases build their trees under.
const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="1220" height="490" visible="false" background="#FFFFFF">
  <panel id="7" rect="0,0,1220,490"/>
</layout>
)XML";

// The skip keeps the copy, which contains this same case, from laying out and starting another
// suite.
TEST(HistoryTabSuite, CasesPassInAFixtureSuite) {
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  velox_test::ParentSuite suite(kSuite, L"velox-historytab");
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml", kHostLayout);
  for (const wchar_t* f : {L"wbxkernl.dll", L"startup_entries.txt"})
    velox_test::CopyFromBin(f, suite.root + L"\\WrenBox");

  // The filter can be narrowed through its environment variable; otherwise the three groups of
  // cases run. The last argument hands the copy its folder for screenshots.
  suite.RunCases(L"historytab_child.exe",
                 velox_test::ChosenFilter(L"VELOX_HISTORYTAB_FILTER", L"HistoryRows.*:RestoreDialog.*:HistoryPanel.*"),
                 {{kShotsVariable, velox_test::WorkingFolder()}});
}

}  // namespace
}  // namespace historytab_test
