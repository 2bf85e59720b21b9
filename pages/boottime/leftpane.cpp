#include "pages/boottime/leftpane.h"

#include <stdio.h>
#include <wchar.h>

#include <algorithm>
#include <string>

#include "boottime/bootcore.h"
#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "boottime/bootlibrary.h"
#include "boottime/entryref.h"
#include "boottime/rating.h"
#include "boottime/resultwidgets.h"
#include "boottime/resulttext.h"
#include "engine/entryhelpers.h"
#include "engine/themeformat.h"
#include "iface/engine/startoptext.h"
#include "module/config/config.h"
#include "module/config/settings.h"
#include "module/formats/textcodec.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/osinfo.h"
#include "module/system/regmsg.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

const wchar_t kDisable[] = L"禁止";     // 33130
const wchar_t kDisabled[] = L"已禁止";  // 33138
const wchar_t kSelfProtected[] = L"未能成功设置启动方式。原因可能是\r\n该软件进行了自我保护拦截，或系统权限\r\n不足。";

// The suite's own programs that count as protected boot items, scrambled
// with the key "pxo".
const wchar_t* const kCheckNames[] = {
    L"WmVyeGVwWHZlfTJpfGk=", L"VXlzdnppcmhlcDJpfGk=",     L"WmVyeGVwRnZlcXBpeDJpfGk=",
    L"Vml+eXppVmVobTJpfGk=", L"WmVyeGVwSGlqaXJoMml8aQ==", L"W3ZpckZzfFd6ZzJpfGk=",
};

HookSlot<ProtectedFileTrust> g_trust;

const COLORREF kSummaryGrey = 0x8a8a8b;

using entryref::Fetch;

CString TextOf(IStUpText* text) {
  if (!text) return CString();
  const wchar_t* s = Profiled(text)->GetText();
  return CString(s ? s : L"");
}

CString NameOf(IStUpInfo* info) {
  CKernelRef<IStUpText> name;
  if (!info || FAILED(Profiled(info)->GetName(name.out()))) return CString();
  return TextOf(name.p);
}

CString DisplayNameOf(IStUpInfo* info) {
  CKernelRef<IStUpText> name;
  if (!info || FAILED(Profiled(info)->GetSecondText(name.out()))) return CString();
  return TextOf(name.p);
}

const wchar_t* HeaderFormat(int group) {
  switch (group) {
    case 1:
      return L"建议优化的项目共占用时间 {&#color=0x275eff}%0.1f{&#/color} 秒";  // 33132
    case 2:
      return L"可以根据需要优化的项目共占用时间 {&#color=0xc97e08}%0.1f{&#/color} 秒";  // 33133
    case 3:
      return L"建议开机启动的项目共占用时间 {&#color=0x275eff}%0.1f{&#/color} 秒";  // 33134
    case 4:
      return L"建议维持开机启动的项目共占用时间 {&#color=0x27ce9d}%0.1f{&#/color} 秒";  // 34036
    default:
      return nullptr;
  }
}

struct GroupImages {
  UINT bar, label;
};
GroupImages ImagesOf(int group) {
  switch (group) {
    case 1:
      return {33059, 33056};
    case 2:
      return {33060, 33057};
    case 4:
      return {34035, 34034};
    default:
      return {33061, 33058};
  }
}

void SetButtonDisabledText(CWbxButton4* button) {
  if (!button) return;
  button->SetText(kDisabled);
  button->SetDisabled(true);
  button->Redraw();
}

}  // namespace

HookSlot<ProtectedFileTrust>& ProtectedFileTrustForTesting() { return g_trust; }

CString DescrambleCheckName(const wchar_t* scrambled) {
  if (!scrambled) return CString();
  int n = WideCharToMultiByte(CP_ACP, 0, scrambled, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return CString();
  std::string ansi(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, scrambled, -1, &ansi[0], n, nullptr, nullptr);
  ansi.resize(size_t(n - 1));
  std::string plain = UnscrambleText(ansi, GetScrambleShift('p'));
  if (plain.empty()) return CString();
  int w = MultiByteToWideChar(CP_ACP, 0, plain.data(), int(plain.size()), nullptr, 0);
  std::wstring wide(size_t(w > 0 ? w : 0), L'\0');
  if (w > 0) MultiByteToWideChar(CP_ACP, 0, plain.data(), int(plain.size()), &wide[0], w);
  return CString(wide.c_str());
}

BOOL IsProtectedBootItem(CWndBoottimeLeft* pane, int32_t index) {
  return IsProtectedBootEntry(pane ? pane->Service() : nullptr, index);
}

BOOL IsProtectedBootEntry(IStartOptimize2* service, int32_t index) {
  CKernelRef<IStUpInfo> info;
  if (!service || FAILED(Profiled(service)->GetInfo(index, info.out())) || !info) return FALSE;
  CKernelRef<IStUpText> program;
  if (FAILED(Profiled(info.p)->GetProgram(program.out())) || !program) return FALSE;
  bool matched = false;
  for (const wchar_t* stored : kCheckNames) {
    if (Profiled(program.p)->CompareNoCase(DescrambleCheckName(stored)) == 0) {
      matched = true;
      break;
    }
  }
  if (!matched) return FALSE;
  CKernelRef<IStUpText> file;
  Profiled(info.p)->GetFile(file.out());
  CString path = TextOf(file.p);
  ProtectedFileTrust trust = g_trust.Get();
  return (trust ? trust(path) : IsTrustedSiblingFile(path)) ? TRUE : FALSE;
}

// --- The list ----------------------------------------------------------------------

void CBoottimeListbox::DrawRowBackground(HDC hdc, BOOL, BOOL, const RECT* rect, int, int, const RECT*) {
  FillRect(hdc, rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// --- The pane ----------------------------------------------------------------------

CWndBoottimeLeft::CWndBoottimeLeft() { InitItemGroupMaps(m_itemGroups); }

CWndBoottimeLeft::~CWndBoottimeLeft() {
  delete m_scrollTimer;
  m_scrollTimer = nullptr;
  for (auto& icon : m_icons) delete icon.second;
  m_icons.clear();
  for (HICON h : m_iconHandles) DestroyIcon(h);
  m_iconHandles.clear();
  if (m_service) m_service->Release();
  m_service = nullptr;
  FreeItemGroupMaps(m_itemGroups);
}

void CWndBoottimeLeft::SetService(IStartOptimize2* service) {
  if (service) service->AddRef();
  if (m_service) m_service->Release();
  m_service = service;
}

void CWndBoottimeLeft::DrawBackground(HDC hdc, const RECT*) {
  RECT c = {};
  ::GetClientRect(m_hWnd, &c);
  FillRect(hdc, &c, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void CWndBoottimeLeft::UpdateScrollbarTimer::OnTimer(UINT_PTR) {
  Stop();
  if (::IsWindow(m_bar)) ::InvalidateRect(m_bar, nullptr, TRUE);
}

LRESULT CWndBoottimeLeft::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_windows7OrLater = BootOsClass() >= kOsWin7;
  m_bootTime = GetLastBootTimeMs();

  const UINT shown = kWbxVisible | kWbxAutoSize;
  m_title.Create(this, shown, 0);
  m_summary.Create(this, shown, 0);
  m_paneImage.Create(this, shown, 0);
  m_speedTag.Create(this, shown, 0);
  m_line1.Create(this, shown, 0);
  m_systemBox.Create(this, shown, kSystemBoxId);

  m_hosted = ShouldHostStartScreenSetting();
  if (m_hosted) {
    m_line2.m_line = GetSkin(33091);
    m_line2.Create(this, shown, 0);
    RECT r = {0, 0, 0, 0};
    m_setting.Create(m_hWnd, r, nullptr, 0x56000000);
  }
  m_listShown = ShouldShowBootItemList();
  if (m_listShown) {
    RECT r = {0, 0, 0, 0};
    m_list.Create(m_hWnd, r, kListId);
    m_list.AddColumn(0, 460, 1.0f);
    m_list.AddColumn(0, 75, 0.0f);
    LONG style = m_list.GetStyle();
    if (!(style & LBS_NOSEL)) ::SetWindowLongW(m_list.m_hWnd, GWL_STYLE, style | LBS_NOSEL);
    ::SetFocus(m_list.m_hWnd);
    g_hBootListWnd = m_list.m_hWnd;
    m_scrollBar.Create(m_hWnd, r, nullptr, 0x56000000);
    m_scrollBar.m_trackSkin = GetSkinV3(34260);
    m_scrollBar.m_thumbSkin = GetSkinV3(34261);
    m_scrollBar.m_grip = GetSkin(34262);
    m_scrollBar.Attach(m_list.m_hWnd);
  } else {
    m_systemBox.SetVisible(false);
    m_systemBox.Redraw();
  }

  m_title.m_defaultFont = g_FontTable[m_windows7OrLater ? 8 : 5];
  m_title.SetTextColor(0x444444);
  m_title.SetText(L"本次开机速度：");  // 33124
  m_paneImage.SetImage(GetSkin(212));
  m_line1.m_line = GetSkin(33091);
  int32_t beat = GetBeatPercentCached();
  m_speedTag.SetImage(GetSkin(ByBeatColour<UINT>(beat, 33053, 33054, 33055)));
  m_speedTag.m_text = LoadBootSpeedWord();
  m_systemBox.SetText(L"显示系统及安全关键项目");  // 34037
  m_systemBox.UpdateLayout();

  m_groups.ReadThisBootNames();
  if (m_listShown && m_service) Profiled(m_service)->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());
  if (!m_listShown) {
    UpdateSummaryLine();
    ::PostMessageW(GetParent(), GetBootWndLeftOkMsg(), 0, 0);
  }
  return 0;
}

LRESULT CWndBoottimeLeft::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  int W = LOWORD(lParam), H = HIWORD(lParam);
  if (W == 0 && H == 0) return 0;
  MoveChildTo(&m_title, 80, m_windows7OrLater ? 26 : 28);
  MoveChildTo(&m_summary, 80, 50);
  MoveChildTo(&m_paneImage, 27, 20);
  MoveChildTo(&m_speedTag, m_windows7OrLater ? 190 : 200, 24);
  MoveChildTo(&m_systemBox, W - m_systemBox.Width() - 20, 50);
  MoveChild(&m_line1, 24, 77, W - 50, 1);
  if (m_hosted) {
    MoveChild(&m_line2, 24, 239, W - 50, 1);
    if (m_setting.IsWindow()) m_setting.MoveWindow(0, 78, W, 161);
  }
  int top = m_hosted ? 240 : 90;
  if (m_listShown && m_list.IsWindow()) {
    ::SetWindowPos(m_list.m_hWnd, nullptr, 24, top, W - 38, H > top ? H - top : 0, SWP_NOZORDER | SWP_NOACTIVATE);
    m_list.LayoutColumns(0);
    int width = ColumnWidth() - 5;
    for (int k = 0; k < m_list.GetCount(); ++k) {
      ListRow* row = m_list.RowAt(k);
      if (!row || row->children.empty()) continue;
      CWbxWnd* first = row->children[0];
      m_list.ResizeChild(first, width, first->Height());
    }
  }
  if (m_scrollBar.IsWindow()) {
    RECT lr = {};
    if (m_list.IsWindow()) ::GetWindowRect(m_list.m_hWnd, &lr);
    int listW = lr.right - lr.left, listH = lr.bottom - lr.top;
    ::SetWindowPos(m_scrollBar.m_hWnd, HWND_TOP, listW + 11, top + 10, 12, listH > 20 ? listH - 20 : 0, SWP_NOACTIVATE);
  }
  return 0;
}

LRESULT CWndBoottimeLeft::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wParam) {
    if (m_scrollBar.IsWindow()) {
      delete m_scrollTimer;
      m_scrollTimer = new UpdateScrollbarTimer(m_scrollBar.m_hWnd);
      m_scrollTimer->Start(100);
    }
    if (m_list.IsWindow()) ::SetFocus(m_list.m_hWnd);
  } else if (m_setting.IsWindow()) {
    ::PostMessageW(m_setting.m_hWnd, GetHideWin8TipMsg(), 0, 0);
  }
  return 0;
}

LRESULT CWndBoottimeLeft::OnStartupNotify(WPARAM wParam) {
  WORD code = LOWORD(wParam);
  if (code == kStartNotifyChanged && HIWORD(wParam) == kStartNotifyChangedHigh) {
    RebuildList();
    UpdateSummaryLine();
  } else if (code == kStartNotifyLoaded) {
    MatchEngineItemsWithLibrary(m_service);
    if (m_itemGroups.service != m_service) {
      if (m_service) m_service->AddRef();
      if (m_itemGroups.service) m_itemGroups.service->Release();
      m_itemGroups.service = m_service;
    }
    RebuildItemGroups(m_itemGroups);
    RebuildList();
    if (m_list.IsWindow() && m_list.GetCount() == 0 && !m_groups.AnyProtectedCost() && !m_hosted)
      ::SendMessageW(GetParent(), GetBootWndNoResultMsg(), 0, 0);
    ::PostMessageW(GetParent(), GetBootWndLeftOkMsg(), 0, 0);
    UpdateSummaryLine();
  }
  return 1;
}

CString CWndBoottimeLeft::FormatSummaryLine(int32_t programs, uint32_t bootMs, bool hosted, bool windows81) {
  wchar_t buf[512];
  if (hosted) {
    swprintf(buf, 512, L"%ls采用混合启动模式，启动完成后，在Modern屏即可使用各种应用",  // 34305
             windows81 ? L"Win8.1" : L"Win8");                                          // 34347, 34346
    return CString(buf);
  }
  CString line;
  if (programs != 0) {
    swprintf(buf, 512,
             L"{&#color=0x%x}本次开机共启动了 {&#/color}{&#color=0x11980f}%d{&#/color}{&#color=0x%x} 个程序{&#/color}",
             unsigned(kSummaryGrey), int(programs), unsigned(kSummaryGrey));  // 34005
    line = buf;
  }
  uint32_t s = bootMs / 1000, m = s / 60, r = s % 60;
  if (m == 0 && r == 0) return line;
  if (bootMs < 20000) {
    wchar_t v[32];
    swprintf(v, 32, L"%0.2f", double(float(bootMs) / 1000.0f));
    swprintf(buf, 512, L"{&#font=3}{&#color=0x%x}，共用时 {&#/color}{&#color=0x11980f}%0.2f{&#/color}{&#/font} 秒",
             unsigned(kSummaryGrey), double(wcstof(v, nullptr)));  // 34309
    line += buf;
    return line;
  }
  wchar_t minutes[64] = L"", text[128];
  if (m > 0 && r > 0) {
    swprintf(minutes, 64, L"%d分", int(m));             // 34006
    swprintf(text, 128, L"%ls%2d秒", minutes, int(r));  // 34008
  } else if (m > 0) {
    swprintf(text, 128, L"%d分钟", int(m));  // 34007
  } else {
    swprintf(text, 128, L"%ls%2d秒", L"", int(r));
  }
  swprintf(buf, 512, L"{&#font=3}{&#color=0x%x}，共用时 {&#/color}{&#color=0x11980f}%ls{&#/color}{&#/font}",
           unsigned(kSummaryGrey), text);  // 34009
  line += buf;
  return line;
}

void CWndBoottimeLeft::UpdateSummaryLine() {
  CString line =
      FormatSummaryLine(CountBootStartingEntries(m_service), m_bootTime, m_hosted, GetBootPaneSystem().isWindows81());
  m_summary.SetTextColor(kSummaryGrey);
  m_summary.SetText(line);
}

LRESULT CWndBoottimeLeft::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (LOWORD(wParam) == kDisableId && HIWORD(wParam) == kListChildCommand) return OnItemAction(int32_t(lParam));
  if (LOWORD(wParam) == kSystemBoxId && HIWORD(wParam) == 0) return OnShowSystemItems();
  handled = FALSE;
  return 0;
}

int CWndBoottimeLeft::ColumnWidth() const {
  const auto& sections = m_list.Sections();
  if (sections.empty() || sections[0].empty()) return 400;
  return sections[0][0].width > 0 ? sections[0][0].width : 400;
}

// --- Costs ------------------------------------------------------------------------

// The library's figure, else the floor for an entry of the process-wide list.
uint32_t CWndBoottimeLeft::GetEntryCost(int32_t index) {
  return m_groups.EntryCost(m_service, index, BootGroups::kProcessWideList);
}

float CWndBoottimeLeft::GetGroupSeconds(int group) {
  return m_groups.GroupSeconds(group, m_systemBox.m_ticked, m_bootTime);
}

CString CWndBoottimeLeft::GetGroupHeaderText(int group) {
  const wchar_t* format = HeaderFormat(group);
  if (!format) return CString();
  float s = GetGroupSeconds(group);
  if (s < 0.1f) s = 0.1f;
  wchar_t text[256];
  swprintf(text, 256, format, double(s));
  return CString(text);
}

int CWndBoottimeLeft::FindDisplayGroup(int32_t index) const { return m_groups.GroupOf(index); }

int CWndBoottimeLeft::GetBarPercent(int rowId) {
  uint32_t t = rowId == kSystemRowId ? uint32_t(m_systemCost) : m_groups.Cost(rowId);
  if (m_groups.Largest() == 0) m_groups.RaiseLargest(m_bootTime);
  // Nothing measured: an empty bar rather than a division by zero.
  if (m_groups.Largest() == 0) return 0;
  return int(double(t * 100u) / double(m_groups.Largest()));
}

// --- Rows --------------------------------------------------------------------------

void CWndBoottimeLeft::SetListRedraw(bool on) {
  if (!m_list.m_hWnd) return;
  ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, on ? TRUE : FALSE, 0);
  if (on) ::RedrawWindow(m_list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CWndBoottimeLeft::AddGroup(int group) {
  AddGroupHeaderRow(group, GetGroupHeaderText(group));
  AddGroupRows(group);
}

void CWndBoottimeLeft::AddGroupHeaderRow(int group, const CString& text, int at) {
  auto* header = new CWbxTextWnd;
  header->m_defaultFont = g_FontTable[3];
  ListChildLayout layout = {0, header, 0, 9, 0, 0, 0, kWbxVisible | kWbxAutoSize};
  m_list.m_rowHeight = 35;
  if (m_list.InsertItem(at, &layout, 1, kHeaderRowBase + group - 1) < 0) {
    delete header;
    return;
  }
  header->SetTextColor(0x444444);
  header->SetText(text);
}

void CWndBoottimeLeft::AddGroupRows(int group) {
  std::vector<int32_t>& listed = m_groups.Group(group);
  m_groups.DropZeroCost(listed);
  m_groups.SortByCost(listed);
  const std::vector<int32_t> entries = listed;
  for (size_t k = 0; k < entries.size(); ++k) AddEntryRow(group, entries[k], k + 1 == entries.size());
}

void CWndBoottimeLeft::AddEntryRow(int group, int32_t index, bool last) {
  auto* cell = new CSpeedItemWndWithtip;
  cell->SetTime(int32_t(m_groups.Cost(index)));
  cell->m_percent = GetBarPercent(index);
  GroupImages images = ImagesOf(group);
  cell->m_bar = GetSkinH3(images.bar);
  cell->m_label = GetSkin(images.label);
  CKernelRef<IStUpInfo> info;
  if (m_service && SUCCEEDED(Profiled(m_service)->GetInfo(index, info.out()))) cell->m_name = DisplayNameOf(info.p);
  FillTipData(group, index, cell->m_tipData);

  auto* button = new CWbxButton4;
  button->m_background = GetSkin(33066);
  m_list.m_rowHeight = last ? 35 : 30;
  ListChildLayout layouts[2] = {{0, cell, 0, 0, ColumnWidth() - 5, 24, kTimeCellId, kWbxVisible},
                                {1, button, 2, 0, 0, 0, kDisableId, kWbxVisible | kWbxAutoSize}};
  if (m_list.InsertItem(-1, layouts, 2, index) < 0) {
    delete cell;
    delete button;
    return;
  }
  button->SetText(kDisable);
  button->UpdateLayout();
  if (m_groups.ShownDisabled(index)) SetButtonDisabledText(button);
}

void CWndBoottimeLeft::RebuildList() {
  m_groups.Classify(m_service, &IsProtectedBootEntry);
  m_groups.ComputeCosts(m_service, BootGroups::kProcessWideList);
  for (int g = 1; g <= 4; ++g) m_groups.DropZeroCost(m_groups.Group(g));
  if (!m_list.m_hWnd) return;
  SetListRedraw(false);
  ::SendMessageW(m_list.m_hWnd, LB_RESETCONTENT, 0, 0);
  for (int g : {1, 2, 4, 3})
    if (!m_groups.Group(g).empty() && m_groups.AnyCost(m_groups.Group(g))) AddGroup(g);
  SetListRedraw(true);
}

void CWndBoottimeLeft::UpdateBarPercents() {
  int n = m_list.GetCount();
  for (int k = 0; k < n; ++k) {
    ListRow* row = m_list.RowAt(k);
    if (!row || row->children.empty()) continue;
    auto* cell = dynamic_cast<CSpeedItemWnd*>(row->children[0]);
    if (!cell) continue;
    cell->m_percent = GetBarPercent(row->id);
    cell->Redraw();
  }
}

// --- Tips and icons ----------------------------------------------------------------

CWbxBitmap9Part* CWndBoottimeLeft::GetTipBackground(int group) const {
  static const UINT kNewer[] = {0, 34041, 34042, 34040, 34043};
  static const UINT kOlder[] = {0, 34014, 34015, 34016, 34038};
  if (group < 1 || group > 4) return nullptr;
  return GetSkin9(m_windows7OrLater ? kNewer[group] : kOlder[group]);
}

CWbxBitmap* CWndBoottimeLeft::GetEntryIcon(int32_t index) {
  auto cached = m_icons.find(index);
  if (cached != m_icons.end()) return cached->second;
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (Fetch(m_service, index, info, ext)) {
    auto* extra = dynamic_cast<IStUpInfoExtra*>(ext.p);
    if (extra && CProfiledPtr<IStUpInfoExtra>(extra)->IsSystemEntry() != 0) return GetSkin(34212);
  }
  if (!info) return nullptr;
  CKernelRef<IStUpText> file;
  Profiled(info.p)->GetFile(file.out());
  HICON icon = LoadItemIcon(TextOf(file.p));
  if (!icon) return nullptr;
  auto* bitmap = new CWbxBitmap(icon, 32);
  m_iconHandles.insert(icon);
  m_icons[index] = bitmap;
  return bitmap;
}

void CWndBoottimeLeft::FillTipData(int group, int32_t index, SpeedTipData& tip) {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (!Fetch(m_service, index, info, ext)) return;
  tip.background = GetTipBackground(group);
  tip.icon = GetEntryIcon(index);
  tip.title = DisplayNameOf(info.p);
  CKernelRef<IStUpText> description;
  if (SUCCEEDED(Profiled(ext.p)->GetDescription(description.out()))) tip.description = TextOf(description.p);
  tip.time = int32_t(m_groups.Cost(index));
  tip.disableRate = GetEntryDisableRate(m_service, index);
}

void CWndBoottimeLeft::FillSystemTipData(int32_t time, SpeedTipData& tip) {
  tip.background = GetTipBackground(3);
  tip.icon = GetSkin(34212);
  tip.title = L"系统关键项目";                                                                // 34032
  tip.description = L"系统关键服务，禁止启动后会对系统稳定性造成影响，所以不提供优化功能。";  // 34033
  tip.time = time;
  tip.disableRate = 0;
}

// --- System items ------------------------------------------------------------------

void CWndBoottimeLeft::RemoveAdvisedStartRows() {
  if (!m_list.m_hWnd) return;
  std::vector<int> ids = {kHeaderRowBase + 2, kSystemRowId};
  ids.insert(ids.end(), m_groups.Group(3).begin(), m_groups.Group(3).end());
  for (int id : ids) {
    int at = m_list.FindItemIndex(id);
    if (at >= 0) ::SendMessageW(m_list.m_hWnd, LB_DELETESTRING, at, 0);
  }
}

void CWndBoottimeLeft::RefreshAdvisedStartHeader() {
  auto* header = dynamic_cast<CWbxTextWnd*>(m_list.GetItemChild(kHeaderRowBase + 2, 0));
  if (header) header->SetText(GetGroupHeaderText(3));
}

void CWndBoottimeLeft::ShowSystemItems() {
  SetListRedraw(false);
  RemoveAdvisedStartRows();
  m_groups.ShowProtected();

  double remainder = (double(GetGroupSeconds(3)) - double(m_groups.ShownSeconds(3))) * 1000.0;
  int32_t t = int32_t(remainder);
  if (t < 0) t = 8000;
  m_systemCost = t;

  if (m_list.FindItemIndex(kHeaderRowBase + 2) < 0) AddGroupHeaderRow(3, GetGroupHeaderText(3));
  if (t != 0) {
    auto* cell = new CSpeedItemWndWithtip;
    cell->SetTime(t);
    GroupImages images = ImagesOf(3);
    cell->m_bar = GetSkinH3(images.bar);
    cell->m_label = GetSkin(images.label);
    cell->m_name = L"系统核心启动项目，禁止后会导致无法进入操作系统";  // 34211
    FillSystemTipData(t, cell->m_tipData);
    auto* button = new CWbxButton4;
    button->m_background = GetSkin(33066);
    m_list.m_rowHeight = 30;
    ListChildLayout layouts[2] = {{0, cell, 0, 0, ColumnWidth(), 24, kTimeCellId, kWbxVisible},
                                  {1, button, 5, 0, 0, 0, kDisableId, kWbxAutoSize | kWbxDisabled}};
    int header = m_list.FindItemIndex(kHeaderRowBase + 2);
    if (m_list.InsertItem(header + 1, layouts, 2, kSystemRowId) < 0) {
      delete cell;
      delete button;
    } else {
      button->SetText(kDisable);
    }
  }
  if (t > 0) m_groups.RaiseLargest(uint32_t(t));
  AddGroupRows(3);
  UpdateBarPercents();
  SetListRedraw(true);
}

void CWndBoottimeLeft::HideSystemItems() {
  SetListRedraw(false);
  RemoveAdvisedStartRows();
  m_groups.HideProtected();
  m_systemCost = 0;
  m_groups.ResetLargest();
  m_groups.ComputeCosts(m_service, BootGroups::kProcessWideList);
  m_groups.DropZeroCost(m_groups.Group(3));
  if (!m_groups.Group(3).empty() && m_groups.AnyCost(m_groups.Group(3))) AddGroup(3);
  UpdateBarPercents();
  SetListRedraw(true);
}

int CWndBoottimeLeft::OnShowSystemItems() {
  GetBootItemLibrary()->countedProcesses.clear();
  if (m_systemBox.m_ticked) {
    ShowSystemItems();
  } else {
    HideSystemItems();
  }
  RefreshAdvisedStartHeader();
  return 0;
}

// --- The disable action --------------------------------------------------------------

bool CWndBoottimeLeft::DisableEntry(int32_t index) {
  if (!m_service) return false;
  if (FAILED(Profiled(m_service)->SetStartState(index, kStartStateDisabled))) return false;
  SetButtonDisabledText(dynamic_cast<CWbxButton4*>(m_list.GetItemChild(index, 1)));
  return true;
}

int CWndBoottimeLeft::OnItemAction(int32_t index) {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  // An entry that cannot be read is left alone: without it no warning could
  // be chosen, the active-defence service's included.
  if (!Fetch(m_service, index, info, ext)) return 0;
  int group = FindDisplayGroup(index);
  if (group == 0) return 0;

  CString title, message;
  CKernelRef<IStUpText> note;
  if (NameOf(info.p).CompareNoCase(L"Quorvendal") == 0) {
    title = L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。";  // 33135
    message = L"您是否确定要禁止此服务的启动？";                                                  // 33136
  } else if (SUCCEEDED(Profiled(ext.p)->GetEffects(note.out())) && note && Profiled(note.p)->IsNonEmpty() != 0) {
    title = L"禁止此项的开机启动可能导致: ";  // 33137
    message = TextOf(note.p);
  }
  if (!title.IsEmpty() && !message.IsEmpty()) {
    CDlgAlert alert;
    alert.SetTitle(title);
    alert.SetMessage(message);
    if (alert.DoModal(GetActiveWindow()) != IDOK) return 0;
  } else if (group == 3 || group == 4) {
    CCommonAlert alert;
    alert.SetTitle(DisplayNameOf(info.p));
    alert.SetMessage(NameOf(info.p));
    if (alert.AskByMessageBox(GetActiveWindow()) != IDOK) return 0;
  }

  std::vector<int32_t> targets(1, index);
  int32_t key = m_itemGroups.FindGroupOf(index);
  if (key != -1) targets = m_itemGroups.GetGroup(key);
  bool refused = false;
  for (int32_t j : targets) {
    // A member of the item group that no display group lists has no row and
    // no state to give it.
    if (FindDisplayGroup(j) == 0) continue;
    if (!DisableEntry(j)) refused = true;
  }
  if (IsHostedByMainProgram()) {
    BroadcastForceRefresh(m_hWnd);
  } else if (HWND parent = GetParent()) {
    ::PostMessageW(parent, GetZorbForceRefreshMsg(), 0, 0);
  }
  if (refused) ShowOptimizeMessageBox(kSelfProtected, MB_ICONINFORMATION);
  return 0;
}
