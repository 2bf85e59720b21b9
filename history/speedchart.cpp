/*
 * Draws the boot history as a chart: one column per day, one dot per boot at the height of its
 * boot time, joined by a line, with badges for new startup items and tips for details. Records
 * enter through AddStoreRecord, which fills m_boots by boot number and m_days with the numbers of
 * each day; all geometry is worked out from these two maps, so they must be changed together. The
 * host loads the records before it creates the chart window, because OnCreate builds labels, dots
 * and axis from them. Later, ShowPage replaces the whole page, and OnSize drops days that no
 * longer fit. In delete mode erased boots are only marked, and the page is rebuilt on leaving it.
 */
#include "history/speedchart.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "boottime/rating.h"
#include "history/chartgdip.h"
#include "module/system/gdipflat.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "ui/weave/loader.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

// The day columns start at the value axis; a day of more than four boots
// is 20 px a boot wide with its dots 18 px apart, the other days share what
// the width leaves beyond 131 px, at least 60 px each. A resize drops days
// (empty ones first) until a column is 90 px wide again.
constexpr int kColumnsLeft = 70;
constexpr size_t kWideDayBoots = 4;
constexpr int kWideDayBootWidth = 20;
constexpr int kWideDayDotPitch = 18;
constexpr int kColumnsMargin = 131;
constexpr int kMinColumnWidth = 60;
constexpr int kFitColumnWidth = 90;
// The value axis stands at x 75, its labels end where the columns start.
constexpr int kValueAxisX = 75;
// The header line: the boot icon, the summary and, at the right, the delete
// link (nearer the edge while it reads "done").
constexpr int kBootIconLeft = 35;
constexpr int kBootIconTop = 13;
constexpr int kSummaryLeft = 80;
constexpr int kHeaderLineTop = 20;
constexpr int kDeleteLinkFromRight = 140;
constexpr int kDoneLinkFromRight = 115;
// A boot without a column is placed by its number alone.
constexpr int kLooseDotLeft = 90;
constexpr int kLooseDotPitch = 20;
// The value axis keeps 154 px of the height for the rest; its zero lies
// 82 px above the bottom.
constexpr int kPlotMargins = 154;
constexpr int kPlotBaseFromBottom = 82;
// An axis over the slowest boot rounded up to whole minutes, up to five;
// a slower boot is the axis top itself.
constexpr uint32_t kAxisRoundingMs = 60000;
constexpr uint32_t kAxisRoundedTopMs = 300000;
// The plot's frame: the x axis on the zero line from the value axis to 8 px
// past the last column, 5 px high; the value axis 4 px wide from y 62 to
// 75 px above the bottom.
constexpr int kXAxisPastColumns = 8;
constexpr int kXAxisHeight = 5;
constexpr int kValueAxisTop = 62;
constexpr int kValueAxisWidth = 4;
constexpr int kValueAxisFromBottom = 75;
// The selected day's column is filled from y 73 down to the zero line, clear
// of the value axis; every other column ends in a 1 px rule from y 63 to
// 87 px above the bottom. The value steps' rules are of that colour too.
constexpr int kHighlightTop = 73;
constexpr int kColumnRuleTop = 63;
constexpr int kColumnRuleFromBottom = 87;
// The day labels' bottoms stand 58 px above the client's.
constexpr int kDayLabelFromBottom = 58;
// A badge sits 9 px left of and 22 px above its dot's corner; the painted
// count ("+n") 2 px left of and 23 px above it in a 10 px box, never left
// of x 80.
constexpr int kBadgeLeftOfDot = 9;
constexpr int kBadgeAboveDot = 22;
constexpr int kCountLeftOfDot = 2;
constexpr int kCountAboveDot = 23;
constexpr int kCountBox = 10;
constexpr int kCountLeftmost = 80;
// A tip stands 3 px above its dot, centred on it, no further left than
// x 20 and 10 px clear of the right edge; without its background image it
// is 138 by 183, and each detail line past two adds 20 px.
constexpr int kTipAboveDot = 3;
constexpr int kTipLeftmost = 20;
constexpr int kTipRightMargin = 10;
constexpr int kTipWidth = 138;
constexpr int kTipHeight = 183;
constexpr int kTipLinesInHeight = 2;
constexpr int kTipLineHeight = 20;
// Colours.
constexpr COLORREF kChartBackground = 0xFFFFFF;
constexpr COLORREF kHighlightColour = 0xFDFAF3;
constexpr COLORREF kRuleColour = 0xFAF5EA;
constexpr COLORREF kCountColour = 0x0A95F8;
constexpr COLORREF kEndDateColour = 0xB3B3B3;
constexpr COLORREF kDayLabelColour = 0x999999;
constexpr COLORREF kValueLabelColour = 0x686868;
constexpr COLORREF kSummaryColour = 0x515151;
constexpr COLORREF kDeleteLinkColour = 0x808080;
constexpr COLORREF kLinkColour = 0xE59324;
constexpr COLORREF kLinkHoverColour = 0xFFBC5D;
// The line through the dots: ARGB, and its width in pixels.
constexpr DWORD kLineArgb = 0xFF15C3E5;
constexpr float kLineWidth = 3.0f;
// A stored key and new-item list are read up to these lengths.
constexpr int kBootKeyLimit = 64;
constexpr int kNewItemsLimit = 2048;

// A dot's look: orange for new items or a leak fix, green for a power-speed
// or reinstall boot; the plain dot also marks the axes' origin.
constexpr UINT kDotPlainSkin = 34085;
constexpr UINT kDotDeleteSkin = 34388;
UINT DotSkin(bool orange, bool green) {
  return orange && green ? 34404 : orange ? 34393 : green ? 34392 : kDotPlainSkin;
}
// The leak fix decides between the two combined looks: power speed with new items but no leak fix
// gives 34405, the same image as new items alone, and only power speed with a leak fix gives
// 34406.
UINT DotHoverSkin(bool powerSpeed, bool leakFix, bool hasNew) {
  return powerSpeed && leakFix ? 34406 : (leakFix || hasNew) ? 34405 : 34086;
}

// The width of a day of `boots` boots, `normal` for one that is not wide.
int ColumnOf(size_t boots, int normal) {
  // Six boots make a column of 120 px. Their dots stand 18 px apart, the last one 108 px from the
  // column's left edge, which leaves 12 px to the next column.
  return boots > kWideDayBoots ? kWideDayBootWidth * static_cast<int>(boots) : normal;
}

HookSlot<ChartClock> g_chartClock;
HookSlot<ChartRemoveRecord> g_removeRecord;
HookSlot<ChartServiceSource> g_serviceSource;

const wchar_t kRemovalNotStoredText[] = L"这次开机记录未能删除，请稍后再试。";

CString Res(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// At most 255 characters come out. _vsnwprintf writes no terminator when the text fills its limit,
// so the last place of the buffer is set by hand.
CString Format(const wchar_t* format, ...) {
  wchar_t buffer[256];
  va_list args;
  va_start(args, format);
  _vsnwprintf(buffer, 255, format, args);
  va_end(args);
  buffer[255] = L'\0';
  return CString(buffer);
}

// The resource text is used as the format itself, so each translation must take the same two
// integers in the same order as the fallback. The fallback steps in when the resource is absent or
// empty.
CString ResFormat(UINT id, const wchar_t* fallback, int a, int b) {
  CString f = Res(id);
  return Format(f.IsEmpty() ? fallback : f.GetString(), a, b);
}

// "03/05日" for a day column.
CString DayLabelText(int32_t dayKey) {
  int y = 0, m = 0, d = 0;
  ChartLocalDate(dayKey, &y, &m, &d);
  return ResFormat(34098, L"%02d/%02d日", m, d);
}

// "1分30秒" for a value step.
CString ValueLabelText(uint32_t seconds) {
  return ResFormat(34099, L"%d分%02d秒", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
}

HFONT Font(int index) { return g_FontTable[index]; }

void FillSolid(HDC hdc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT r = {left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(hdc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

HookSlot<ChartClock>& ChartClockForTesting() { return g_chartClock; }
HookSlot<ChartRemoveRecord>& ChartRemoveRecordForTesting() { return g_removeRecord; }
int64_t ChartNow() {
  ChartClock clock = g_chartClock.Get();
  return clock ? clock() : static_cast<int64_t>(_time64(nullptr));
}
HookSlot<ChartServiceSource>& ChartServiceSourceForTesting() { return g_serviceSource; }

// --- CSpeedChart ---------------------------------------------------------------

CSpeedChart::CSpeedChart() = default;

// The widgets are freed directly here, without the unlinking that DestroyWidget does for a chart
// that lives on. Dots go through Discard and not delete. The service is given back the way it was
// obtained: a kernel object to the kernel, one from the test source by its own Release.
CSpeedChart::~CSpeedChart() {
  for (auto& entry : m_boots) {
    ChartBoot& boot = entry.second;
    if (boot.dot) CChartItem::Discard(boot.dot);
    delete boot.tip;
    delete boot.badge;
  }
  for (CWbxTextWnd* label : valueLabels) delete label;
  for (CWbxImageWnd* mark : gridMarks) delete mark;
  for (CWbxTextWnd* label : dayLabels) delete label;
  m_boots.clear();
  valueLabels.clear();
  gridMarks.clear();
  dayLabels.clear();
  gdiplus = false;
  if (startupService) {
    if (m_serviceFromKernel)
      ReleaseKernelObject(startupService);
    else
      CProfiledPtr<IStartOptimize2>(startupService)->Release();
    startupService = nullptr;
  }
}

void CSpeedChart::ClientRect(RECT* rc) const {
  *rc = RECT{};
  if (m_hWnd) ::GetClientRect(m_hWnd, rc);
}

// The widget is told first, then removed from its owner's list, and only then freed; a child still
// listed would be a dangling pointer at the owner's next paint or mouse message. Null is accepted,
// so callers need not check which widgets a boot has.
void CSpeedChart::DestroyWidget(CWbxWnd* widget) {
  if (!widget) return;
  widget->OnDestroy();
  if (widget->m_owner) widget->m_owner->RemoveChild(widget);
  widget->m_owner = nullptr;
  if (CChartItem* dot = dynamic_cast<CChartItem*>(widget))
    CChartItem::Discard(dot);
  else
    delete widget;
}

// --- boots ------------------------------------------------------------------------

ChartBoot* CSpeedChart::FindBoot(int32_t index) {
  auto it = m_boots.find(index);
  return it == m_boots.end() ? nullptr : &it->second;
}

const ChartBoot* CSpeedChart::BootOf(int32_t index) const {
  auto it = m_boots.find(index);
  return it == m_boots.end() ? nullptr : &it->second;
}

// A boot can be in the map without a record, since AddNewItems creates the entry if it is not
// there yet; the recorded flag tells the two apart.
const ChartRecord* CSpeedChart::RecordOf(int32_t index) const {
  const ChartBoot* boot = BootOf(index);
  return boot && boot->recorded ? &boot->record : nullptr;
}

size_t CSpeedChart::RecordCount() const {
  size_t n = 0;
  for (const auto& entry : m_boots) n += entry.second.recorded;
  return n;
}

std::vector<CChartItem*> CSpeedChart::Dots() const {
  std::vector<CChartItem*> dots;
  for (const auto& entry : m_boots)
    if (entry.second.dot) dots.push_back(entry.second.dot);
  return dots;
}

std::vector<CNewbornTip*> CSpeedChart::Badges() const {
  std::vector<CNewbornTip*> badges;
  for (const auto& entry : m_boots)
    if (entry.second.badge) badges.push_back(entry.second.badge);
  return badges;
}

std::map<int32_t, CDotTip*> CSpeedChart::Tips() const {
  std::map<int32_t, CDotTip*> tips;
  for (const auto& entry : m_boots)
    if (entry.second.tip) tips[entry.first] = entry.second.tip;
  return tips;
}

CDotTip* CSpeedChart::TipOf(int32_t index) const {
  const ChartBoot* boot = BootOf(index);
  return boot ? boot->tip : nullptr;
}

bool CSpeedChart::IsTipShown(int32_t index) const {
  const ChartBoot* boot = BootOf(index);
  return boot && boot->tipShown;
}

const std::set<CString>& CSpeedChart::NewItemsOf(int32_t index) const {
  static const std::set<CString> kNone;
  const ChartBoot* boot = BootOf(index);
  return boot ? boot->newItems : kNone;
}

const std::vector<int32_t>& CSpeedChart::MatchedOf(int32_t index) const {
  static const std::vector<int32_t> kNone;
  const ChartBoot* boot = BootOf(index);
  return boot ? boot->matched : kNone;
}

bool CSpeedChart::DayHasLiveBoot(const std::vector<int32_t>& boots) const {
  for (int32_t index : boots) {
    const ChartRecord* r = RecordOf(index);
    if (r && !r->erased) return true;
  }
  return false;
}

void CSpeedChart::DestroyBootWidgets(ChartBoot& boot) {
  DestroyWidget(boot.dot);
  DestroyWidget(boot.badge);
  DestroyWidget(boot.tip);
  boot.dot = nullptr;
  boot.badge = nullptr;
  boot.tip = nullptr;
}

// Takes the first k boots out of the numbering and moves the others down: with k = 3, boot 5
// becomes boot 2. The number is held in the map key, the record, the three widget ids and the day
// lists, and messages look boots up by it, so all of them must change together. Widgets of boots
// below k are destroyed here because the map swap drops the only pointers to them.
void CSpeedChart::RenumberFrom(int k) {
  std::map<int32_t, ChartBoot> kept;
  for (auto& entry : m_boots) {
    ChartBoot& boot = entry.second;
    if (entry.first < k) {
      DestroyBootWidgets(boot);
      continue;
    }
    const int32_t n = entry.first - k;
    boot.record.index = n;
    if (boot.dot) boot.dot->m_id = static_cast<UINT>(n);
    if (boot.badge) boot.badge->m_id = static_cast<UINT>(n);
    if (boot.tip) boot.tip->m_id = static_cast<UINT>(n);
    kept[n] = std::move(boot);
  }
  m_boots.swap(kept);
  for (auto& day : m_days) {
    std::vector<int32_t> numbers;
    for (int32_t index : day.second)
      if (index >= k) numbers.push_back(index - k);
    day.second.swap(numbers);
  }
}

void CSpeedChart::AddRecord(int32_t dayKey, uint32_t bootTimeMs, const wchar_t* bootKey, int32_t index, BOOL powerSpeed,
                            BOOL leakFix, BOOL reinstall) {
  // An entry that AddNewItems made earlier is reused and keeps its new items; only the record is
  // reset. The number is then appended to its day without a check, so each boot is to be added
  // once.
  ChartBoot& boot = m_boots[index];
  ChartRecord& r = boot.record;
  r = ChartRecord();
  r.index = index;
  r.dayKey = dayKey;
  r.bootTimeMs = bootTimeMs;
  r.bootKey = bootKey ? bootKey : L"";
  r.powerSpeed = powerSpeed;
  r.leakFix = leakFix;
  r.reinstall = reinstall;
  boot.recorded = true;
  m_days[dayKey].push_back(index);
}

void CSpeedChart::AddStoreRecord(const BootRecord& r, int32_t index) {
  // The store holds UTF-8 keys and names: read them as such, as the pages do.
  AddRecord(r.dkey, r.btime, ChartUtf8ToWide(r.bootkey, kBootKeyLimit), index, r.powerspeedflag == 1,
            r.leakfixflag == 1, r.reinstallflag == 1);
  if (!r.newborn[0]) return;
  CString text = ChartUtf8ToWide(r.newborn, kNewItemsLimit);
  // The comma ends the last name as well, so that each name in the text is followed by a separator
  // when it is split.
  text += L",";
  std::vector<CString> names;
  BootRecordStore::SplitList(text, names);
  if (!names.empty()) AddNewItems(index, names);
}

void CSpeedChart::EnsureDay(int32_t dayKey) { m_days.insert(std::make_pair(dayKey, std::vector<int32_t>())); }

void CSpeedChart::AddNewItems(int32_t index, const std::vector<CString>& names) {
  std::set<CString>& set = m_boots[index].newItems;
  for (const CString& name : names) set.insert(name);
}

// --- new items --------------------------------------------------------------------

CString CSpeedChart::GetSummaryText() {
  const size_t count = CountRecentNewItems();
  if (count == 0) {
    CString none = Res(34124);
    return none.IsEmpty() ? CString(L"最近没有新增开机启动的软件") : none;
  }
  return ResFormat(34121, L"最近新增了{&#a=button:%d} %d 个开机启动的软件{&#/a}，您可以根据需要进行优化",
                   kChartCmdRecentNewItems, static_cast<int>(count));
}

// --- axis -------------------------------------------------------------------------

void CSpeedChart::ComputeAxisMax() {
  // Rounds the slowest boot up in steps of a minute. For 95 s the loop stops at 120000, which
  // becomes the axis top. For 320 s it passes 300000 while still below the value, so the 320000
  // itself is kept. Without any boot time the previous axis top stays, which keeps the scale
  // usable on a page of empty days.
  uint32_t m = 0;
  for (const auto& day : m_days)
    for (int32_t index : day.second)
      if (const ChartRecord* r = RecordOf(index)) m = std::max(m, r->bootTimeMs);
  uint32_t v = 0;
  bool over = false;
  while (v < m) {
    v += kAxisRoundingMs;
    if (v > kAxisRoundedTopMs) {
      over = true;
      break;
    }
  }
  if (!over) m = v;
  if (m != 0) axisMaxMs = m;
}

// Only the texts change here. The number of value labels was fixed in OnCreate, so a new scale is
// written onto the labels that exist, label i standing for i + 1 steps.
void CSpeedChart::RelabelAxis() {
  ComputeAxisMax();
  SelectAxisScale();
  for (size_t i = 0; i < valueLabels.size(); ++i) {
    valueLabels[i]->SetText(ValueLabelText(axisStepSeconds * static_cast<uint32_t>(i + 1)));
  }
}

// --- geometry --------------------------------------------------------------------

int32_t CSpeedChart::ValueToY(uint32_t ms) const {
  RECT rc;
  ClientRect(&rc);
  uint32_t step = axisStepSeconds ? axisStepSeconds : 1;
  uint32_t steps = (axisMaxMs / 1000) / step;
  if (steps == 0) steps = 1;
  uint32_t pitch = static_cast<uint32_t>(rc.bottom - rc.top - kPlotMargins) / steps;
  return rc.bottom - static_cast<int32_t>(((pitch * ms) / 1000) / step) - kPlotBaseFromBottom;
}

int CSpeedChart::DayWidth(size_t count) const { return ColumnOf(count, ColumnWidth()); }

// Wide days take their fixed width first and the others share the rest. In a client of 1000 px
// with seven days, one of them with 6 boots, 1000 - 131 - 120 = 749 px are left for six days, 124
// px each. The result does not go below 60 px, even if the columns then run past the right edge;
// no days at all give 0.
int CSpeedChart::ColumnWidth() const {
  if (m_days.empty()) return 0;
  RECT rc;
  ClientRect(&rc);
  int wide = 0;
  size_t normal = 0;
  for (const auto& day : m_days) {
    if (day.second.size() > kWideDayBoots)
      wide += ColumnOf(day.second.size(), 0);
    else
      ++normal;
  }
  int available = (rc.right - rc.left) - kColumnsMargin - wide;
  if (available < kMinColumnWidth) return kMinColumnWidth;
  if (!normal) return available;
  return std::max(kMinColumnWidth, static_cast<int>(static_cast<unsigned>(available) / normal));
}

// Sums the widths of the first k columns. With k equal to the number of days it gives the right
// edge of the last column, which DrawBackground uses as the end of the plot.
int CSpeedChart::DayLeft(uint32_t k) const {
  int x = kColumnsLeft;
  uint32_t i = 0;
  int normal = ColumnWidth();
  for (const auto& day : m_days) {
    if (i++ >= k) break;
    x += ColumnOf(day.second.size(), normal);
  }
  return x;
}

// A position past the last day yields the plot's right edge and a width of 0, so a caller can tell
// it from a real column by the width.
int CSpeedChart::DayCentre(uint32_t k, int* width) const {
  int x = kColumnsLeft;
  uint32_t i = 0;
  int normal = ColumnWidth();
  for (const auto& day : m_days) {
    int w = ColumnOf(day.second.size(), normal);
    if (i++ == k) {
      if (width) *width = w;
      return x + w / 2;
    }
    x += w;
  }
  if (width) *width = 0;
  return x;
}

// The place within the day comes from the boot key, compared without case, and not from the boot
// number; the first boot of the day with an equal key gives the position. The three outputs are
// written only when the result is true.
bool CSpeedChart::FindRecordPosition(int32_t index, int* dayPos, int* dayCount, int* posInDay) const {
  const ChartRecord* rec = RecordOf(index);
  if (!rec) return false;
  int pos = 0;
  for (const auto& day : m_days) {
    if (day.first == rec->dayKey) {
      for (size_t i = 0; i < day.second.size(); ++i) {
        const ChartRecord* other = RecordOf(day.second[i]);
        if (other && other->bootKey.CompareNoCase(rec->bootKey) == 0) {
          *dayPos = pos;
          *dayCount = static_cast<int>(day.second.size());
          *posInDay = static_cast<int>(i);
          return true;
        }
      }
      return false;
    }
    ++pos;
  }
  return false;
}

// Dots divide a normal column evenly: three boots in a column of 120 px that starts at x 70 stand
// at 100, 130 and 160. In a wide day they keep a fixed pitch, so six boots starting at x 70 stand
// at 88, 106 and so on up to 178.
int CSpeedChart::DotX(int32_t index) const {
  int c = 0, n = 0, p = 0;
  if (!FindRecordPosition(index, &c, &n, &p)) return kLooseDotPitch * index + kLooseDotLeft;
  if (n > static_cast<int>(kWideDayBoots)) return DayLeft(static_cast<uint32_t>(c)) + kWideDayDotPitch * (p + 1);
  return DayLeft(static_cast<uint32_t>(c)) +
         static_cast<int>(static_cast<unsigned>(ColumnWidth() * (p + 1)) / static_cast<unsigned>(n + 1));
}

// The point is left untouched for a boot without a record, which is why the callers preset it to
// 0, 0; the return value is 1 either way and tells nothing about success.
int CSpeedChart::DotPosition(int32_t index, POINT* point) const {
  if (const ChartRecord* rec = RecordOf(index)) {
    point->x = DotX(rec->index);
    point->y = ValueToY(rec->bootTimeMs);
  }
  return 1;
}

// For a dot at x 400, y 250 and a tip of 138 by 183, the tip goes to x 400 - 69 = 331 and y 250 -
// 183 - 3 = 64. A dot at y 150 would need y -36, so the tip is held at 0 and the dot is marked as
// clamped, since the tip may then cover it; OnCheckOtherTips leaves out the hover image for such a
// dot.
void CSpeedChart::PlaceDotTips() {
  RECT rc;
  ClientRect(&rc);
  const int clientWidth = rc.right - rc.left;
  for (auto& entry : m_boots) {
    CDotTip* tip = entry.second.tip;
    if (!tip) continue;
    POINT pt = {0, 0};
    DotPosition(entry.first, &pt);
    if (pt.y < 0) continue;
    int y = pt.y - tip->Height() - kTipAboveDot;
    if (y < 0) {
      y = 0;
      if (entry.second.dot) entry.second.dot->tipClamped = TRUE;
    }
    int w = tip->Width();
    int x = pt.x > w / 2 ? pt.x - w / 2 : kTipLeftmost;
    if (x + w > clientWidth) x = clientWidth - w - kTipRightMargin;
    MoveChildTo(tip, x, y);
  }
}

// The map is ordered by day key, so the first day with a boot that is not erased is the earliest.
// 0 means that there is none, and callers test for it before they update the navigation.
int32_t CSpeedChart::FirstLiveDay() const {
  for (const auto& day : m_days)
    if (DayHasLiveBoot(day.second)) return day.first;
  return 0;
}

int32_t CSpeedChart::LastLiveDay() const {
  for (auto it = m_days.rbegin(); it != m_days.rend(); ++it)
    if (DayHasLiveBoot(it->second)) return it->first;
  return 0;
}

// The order of the steps matters: days are dropped first, because that changes the column widths,
// and only then are the highlight, dots, labels and axis marks placed. A window without any area
// is left alone; otherwise minimising it would throw all the days away.
void CSpeedChart::OnSize() {
  RECT rc;
  ClientRect(&rc);
  if (rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0) return;
  // Every widget moves and the chart is invalidated at the end anyway: one
  // paint, not one per moved widget.
  CWbxPaintHold hold(*this, true);
  int width = ColumnWidth();
  // Empty days go first, the earliest ahead of the others, and the width is worked out again after
  // each, so no more go than needed. Boots are dropped only if the columns are still below 90 px
  // after that.
  if (width <= kFitColumnWidth) {
    for (auto it = m_days.begin(); it != m_days.end() && width <= kFitColumnWidth;) {
      if (it->second.empty()) {
        it = m_days.erase(it);
        width = ColumnWidth();
      } else {
        ++it;
      }
    }
    DropOldestDayAndRenumber(width);
  }
  PlaceDotTips();
  std::vector<int32_t> shown;
  for (const auto& day : m_days) shown.push_back(day.first);
  // Dropped days move the columns: the highlight stays on its day, or goes
  // with it.
  if (selectedColumn >= 0) {
    auto selected = std::find(shown.begin(), shown.end(), selectedDayKey);
    selectedColumn = selected == shown.end() ? -1 : static_cast<int32_t>(selected - shown.begin());
  }
  LayoutPage(shown);

  const int clientWidth = rc.right - rc.left;
  MoveChildTo(&bootIcon, kBootIconLeft, kBootIconTop);
  MoveChildTo(&summaryText, kSummaryLeft, kHeaderLineTop);
  MoveChildTo(&deleteLink, clientWidth - kDeleteLinkFromRight, kHeaderLineTop);
  m_slider.Layout(rc);
  for (size_t k = 1; k <= valueLabels.size(); ++k) {
    int y0 = ValueToY(axisStepSeconds * static_cast<uint32_t>(k) * 1000);
    SIZE size = {};
    MeasureTextExtent(valueLabels[k - 1]->Text().c_str(), -1, Font(2), &size);
    // Right-aligns the label against the start of the columns at x 70 and centres it on the height
    // of its value.
    if (kColumnsLeft - size.cx < clientWidth) MoveChildTo(valueLabels[k - 1], kColumnsLeft - size.cx, y0 - size.cy / 2);
  }
  CWbxBitmap* axis = GetSkin9(34092);
  int axisWidth = 2;
  if (axis) {
    axis->Load();
    if (axis->FrameWidth()) axisWidth = axis->FrameWidth();
  }
  for (size_t k = 1; k <= gridMarks.size(); ++k)
    MoveChildTo(gridMarks[k - 1], axisWidth + kValueAxisX, ValueToY(axisStepSeconds * static_cast<uint32_t>(k) * 1000));
  UpdateSummaryLine();
  if (!m_days.empty()) {
    int32_t first = FirstLiveDay(), last = LastLiveDay();
    if (first && last) m_slider.UpdateNavigation(first, last);
  }
  InvalidateChart();
}

// k counts the boots taken away. They are the lowest numbers as long as boots are numbered in day
// order, and that is what RenumberFrom relies on. New items are matched and the axis is scaled
// again because both depended on the boots that are gone.
void CSpeedChart::DropOldestDayAndRenumber(int width) {
  if (width >= kFitColumnWidth) return;
  int k = 0;
  DropOldestDay(&k);
  if (k <= 0) return;
  // An open tip stays known as open under its boot's new number, so that
  // the next dot's check still closes it.
  RenumberFrom(k);
  std::set<CString> scratch;
  MatchNewItems(scratch);
  RelabelAxis();
}

// Takes boots from the front of the earliest day until the columns reach 90 px. In a normal day
// the width changes only once the day itself goes, so such a day is removed whole. A wide day gets
// 20 px narrower with each boot and can therefore survive in part. The width is tested again after
// the day is erased because that is when the other columns grow.
void CSpeedChart::DropOldestDay(int* removed) {
  for (auto day = m_days.begin(); day != m_days.end();) {
    std::vector<int32_t>& list = day->second;
    while (!list.empty()) {
      auto boot = m_boots.find(list.front());
      if (boot != m_boots.end()) {
        DestroyBootWidgets(boot->second);
        m_boots.erase(boot);
        ++*removed;
      }
      list.erase(list.begin());
      if (ColumnWidth() >= kFitColumnWidth) break;
    }
    if (list.empty())
      day = m_days.erase(day);
    else
      ++day;
    if (ColumnWidth() >= kFitColumnWidth) return;
  }
}

// --- pages -----------------------------------------------------------------------

void CSpeedChart::ComposePage(int32_t dayKey, std::vector<BootRecord>& records, std::set<int32_t>& days) {
  ComposePageRecords(dayKey, records, days, dayLabels.size(),
                     [this](int32_t last, std::vector<BootRecord>& out) { store.QueryRecordsAfter(last, out); });
}

CWbxBitmap* CSpeedChart::DotImageFor(int32_t index) {
  const ChartBoot* boot = BootOf(index);
  const CChartItem* dot = boot ? boot->dot : nullptr;
  bool a = (boot && !boot->newItems.empty()) || (dot && dot->leakFix);
  bool b = dot && (dot->powerSpeed || dot->reinstall);
  return GetSkin(DotSkin(a, b));
}

// Works in two passes: all records go in first, then the new items are matched over the whole
// page, and only then can the widgets be given their final counts. Both loops skip records without
// a boot time in the same way, so that n means the same boot in each.
void CSpeedChart::BuildPageItems(const std::vector<BootRecord>& records) {
  int32_t n = 0;
  for (const BootRecord& r : records) {
    if (r.btime == 0) continue;
    AddStoreRecord(r, n);
    ++n;
  }
  std::set<CString> scratch;
  MatchNewItems(scratch);
  n = 0;
  for (const BootRecord& r : records) {
    if (r.btime == 0) continue;
    const int count = static_cast<int>(NewItemCount(n));
    const bool powerSpeed = r.powerspeedflag == 1, leakFix = r.leakfixflag == 1, reinstall = r.reinstallflag == 1;
    const bool hasNew = count > 0;
    const bool orange = hasNew || leakFix, green = powerSpeed || reinstall;
    CString key = ChartUtf8ToWide(r.bootkey, kBootKeyLimit);
    ChartBoot& boot = m_boots[n];
    if (CChartItem* dot = new (std::nothrow) CChartItem) {
      dot->normalImage = GetSkin(DotSkin(orange, green));
      dot->hoverImage = GetSkin(DotHoverSkin(powerSpeed, leakFix, hasNew));
      dot->deleteImage = GetSkin(kDotDeleteSkin);
      dot->bootTimeMs = r.btime;
      dot->hasNewItems = hasNew;
      dot->powerSpeed = powerSpeed;
      dot->leakFix = leakFix;
      dot->reinstall = reinstall;
      dot->dayKey = r.dkey;
      dot->SetBootKey(key);
      dot->deleteMode = deleteMode ? TRUE : FALSE;
      dot->Create(this, kWbxVisible | kWbxAutoSize, static_cast<UINT>(n));
      // The dot is created at no useful position yet, so it is hidden again without a repaint;
      // LayoutPage shows it once it has been moved to its place.
      dot->m_flags &= ~kWbxVisible;
      dot->SetImage(deleteMode ? dot->deleteImage : dot->normalImage);
      DestroyWidget(boot.dot);
      boot.dot = dot;
    }
    if (CNewbornTip* badge = new (std::nothrow) CNewbornTip) {
      badge->count = count;
      badge->font = Font(5);
      badge->Create(this, count > 0 ? (kWbxAutoSize | kWbxVisible) : kWbxAutoSize, static_cast<UINT>(n));
      DestroyWidget(boot.badge);
      boot.badge = badge;
    }
    if (CDotTip* tip = MakeDotTip(n, r.btime, key, powerSpeed, leakFix, reinstall, count)) {
      DestroyWidget(boot.tip);
      boot.tip = tip;
    }
    ++n;
  }
}

// The tip is created without the visible flag and appears only through OnShowTip. Its height grows
// with the detail lines: new items, power speed and a leak fix make three lines, one more than the
// height allows for, so the default 183 px become 203. The background must be loaded before its
// size can be read.
CDotTip* CSpeedChart::MakeDotTip(int32_t n, uint32_t bootTimeMs, const CString& key, bool powerSpeed, bool leakFix,
                                 bool reinstall, int count) {
  CDotTip* tip = new (std::nothrow) CDotTip;
  if (!tip) return nullptr;
  int lines = (count > 0) + powerSpeed + leakFix + reinstall;
  int w = kTipWidth, h = kTipHeight;
  if (tip->background) {
    tip->background->Load();
    if (tip->background->FrameWidth()) {
      w = tip->background->FrameWidth();
      h = tip->background->Height();
    }
  }
  if (lines > kTipLinesInHeight) h += kTipLineHeight * (lines - kTipLinesInHeight);
  tip->bootTimeMs = bootTimeMs;
  tip->lineCount = lines;
  tip->leakFix = leakFix;
  tip->powerSpeed = powerSpeed;
  tip->reinstall = reinstall;
  tip->newItemCount = count;
  tip->SetBootKey(key);
  tip->minuteImage = GetSkin(34398);
  tip->secondImage = GetSkin(34399);
  tip->digitImage = GetSkin(34400);
  tip->riseMarker = GetSkin(34401);
  tip->fallMarker = GetSkin(34402);
  tip->Create(this, kWbxAutoSize, static_cast<UINT>(n));
  ResizeChild(tip, w, h);
  return tip;
}

// The map holds plain pointers, so the widgets are destroyed before it is cleared. The day and
// value labels stay: their number is fixed at creation, and the next page writes new texts on
// them.
void CSpeedChart::ClearPage() {
  for (auto& entry : m_boots) DestroyBootWidgets(entry.second);
  m_boots.clear();
  m_days.clear();
}

// Fills the page up with empty days after the stored ones, counting from now, or from a day later
// when today already has a stored boot. The number of day labels is the upper limit, as a column
// beyond it could not be labelled.
void CSpeedChart::PadEmptyDays(std::set<int32_t>& days) {
  int w = ColumnWidth();
  const size_t columns = dayLabels.size();
  if (days.size() >= columns) return;
  int64_t start = ChartNow();
  int32_t today = TodayDayKey();
  const std::vector<int32_t>& stored = m_slider.Days();
  if (std::find(stored.begin(), stored.end(), today) != stored.end()) start += kChartDaySeconds;
  if (w <= kFitColumnWidth) return;
  while (days.size() < columns) {
    int32_t key = static_cast<int32_t>(start);
    days.insert(key);
    bool existed = m_days.count(key) != 0;
    EnsureDay(key);
    w = ColumnWidth();
    if (w < kFitColumnWidth) {
      // The column that made the others too narrow is taken out again, but only if this call added
      // it; a day that was already there may hold boots.
      if (!existed) m_days.erase(key);
      break;
    }
    start += kChartDaySeconds;
  }
}

// The slot and the records are checked before ClearPage, so a false result leaves the page on show
// as it was. A caller that passes pageDays gets the first and last day of the page instead of an
// update of the page buttons.
bool CSpeedChart::ShowPage(int slot, int32_t* pageDays) {
  const std::vector<int32_t>& stored = m_slider.Days();
  if (slot < 0 || static_cast<size_t>(slot) >= stored.size()) return false;
  const int32_t dayKey = stored[static_cast<size_t>(slot)];
  std::vector<BootRecord> records;
  store.QueryPage(dayKey, records);
  if (records.empty()) return false;
  // Every dot, badge and label of the page changes: the whole chart is
  // painted once at the end, not invalidated widget by widget.
  CWbxPaintHold hold(*this, true);
  ClearPage();
  std::set<int32_t> days;
  ComposePage(dayKey, records, days);
  BuildPageItems(records);
  if (pageDays) {
    pageDays[0] = records.empty() ? 0 : records.front().dkey;
    pageDays[1] = records.empty() ? 0 : records.back().dkey;
  } else if (!records.empty()) {
    m_slider.UpdatePageButtons(records.front().dkey, records.back().dkey);
  }
  PadEmptyDays(days);
  RelabelAxis();
  std::vector<int32_t> keys;
  for (const auto& day : m_days) keys.push_back(day.first);
  LayoutPage(keys);
  // The selection is kept as a day, and its column is looked up again because the same day usually
  // stands elsewhere on another page.
  auto it = std::find(keys.begin(), keys.end(), selectedDayKey);
  if (it != keys.end()) selectedColumn = static_cast<int32_t>(it - keys.begin());
  InvalidateChart();
  return true;
}

int32_t CSpeedChart::PageFirstDay() const { return m_days.empty() ? 0 : m_days.begin()->first; }

// Padding days at the end hold no boots, so the search runs backwards to the last day that has
// some. If none has, the last day is returned all the same, and 0 only for an empty page.
int32_t CSpeedChart::PageLastBootDay() const {
  if (m_days.empty()) return 0;
  int32_t last = 0;
  for (auto it = m_days.rbegin(); it != m_days.rend(); ++it) {
    if (!it->second.empty()) {
      last = it->first;
      break;
    }
  }
  return last ? last : m_days.rbegin()->first;
}

// Highlights the selected day if it is on the page and has boots. The range test comes first and
// compares the keys as unsigned numbers, as LeaveDeleteMode does; a padding day counts as not
// shown.
bool CSpeedChart::SelectShownDay() {
  if (m_days.empty()) return false;
  const uint32_t key = static_cast<uint32_t>(selectedDayKey);
  if (key < static_cast<uint32_t>(m_days.begin()->first) || key > static_cast<uint32_t>(m_days.rbegin()->first))
    return false;
  int pos = 0;
  for (const auto& day : m_days) {
    if (day.first == selectedDayKey) {
      if (day.second.empty()) return false;
      selectedColumn = pos;
      highlightSelected = 1;
      InvalidateChart();
      return true;
    }
    ++pos;
  }
  return false;
}

void CSpeedChart::LayoutPage(const std::vector<int32_t>& dayKeys) {
  PlaceDotTips();
  for (auto& entry : m_boots) {
    CChartItem* dot = entry.second.dot;
    if (!dot) continue;
    POINT pt = {0, 0};
    DotPosition(entry.first, &pt);
    MoveChildTo(dot, pt.x - dot->Width() / 2, pt.y - dot->Height() / 2);
    // Dots made by BuildPageItems are still hidden at this point and become visible only now that
    // they stand in the right place.
    if (entry.second.recorded && entry.second.record.bootTimeMs != 0) dot->SetVisible(true);
    if (entry.second.badge)
      MoveChildTo(entry.second.badge, dot->m_rect.left - kBadgeLeftOfDot, dot->m_rect.top - kBadgeAboveDot);
  }
  RECT rc;
  ClientRect(&rc);
  std::vector<int32_t> sorted = dayKeys;
  std::sort(sorted.begin(), sorted.end());
  for (size_t j = 0; j < dayLabels.size(); ++j) {
    CWbxTextWnd* label = dayLabels[j];
    // A page with fewer days than labels leaves the remaining ones blank, so that no date from the
    // previous page stays on show.
    if (j >= sorted.size()) {
      label->SetText(L"");
      continue;
    }
    CString text = DayLabelText(sorted[j]);
    SIZE size = {};
    MeasureTextExtent(text, -1, Font(2), &size);
    int width = 0;
    int centre = DayCentre(static_cast<uint32_t>(j), &width);
    // A date wider than its column would run into its neighbours, so it is left out. The text is
    // measured and not the label, because the label may just have been blank.
    label->SetText(width > size.cx ? text.GetString() : L"");
    if (centre + size.cx / 2 < rc.right - rc.left)
      MoveChildTo(label, centre - size.cx / 2, rc.bottom - size.cy - kDayLabelFromBottom);
  }
}

// --- creation ---------------------------------------------------------------------

int CSpeedChart::BuildInitialDots() {
  int created = 0;
  for (const auto& day : m_days) {
    for (int32_t n : day.second) {
      ChartBoot& boot = m_boots[n];
      const ChartRecord& r = boot.record;
      CChartItem* dot = new (std::nothrow) CChartItem;
      if (dot) {
        CWbxBitmap* image = DotImageFor(n);
        dot->normalImage = image;
        dot->deleteImage = GetSkin(kDotDeleteSkin);
        dot->hasNewItems = HasVisibleNewItems(boot.newItems);
        dot->hoverImage = GetSkin(DotHoverSkin(r.powerSpeed != FALSE, r.leakFix != FALSE, dot->hasNewItems != FALSE));
        dot->Create(this, kWbxVisible | kWbxAutoSize, static_cast<UINT>(n));
        if (r.bootTimeMs == 0) dot->SetVisible(false);
        dot->SetImage(image);
        dot->SetBootKey(r.bootKey);
        dot->bootTimeMs = r.bootTimeMs;
        dot->dayKey = r.dayKey;
        dot->powerSpeed = r.powerSpeed;
        dot->leakFix = r.leakFix;
        dot->reinstall = r.reinstall;
        DestroyWidget(boot.dot);
        boot.dot = dot;
      }
      if (CNewbornTip* badge = new (std::nothrow) CNewbornTip) {
        badge->font = Font(5);
        badge->count = static_cast<int32_t>(boot.newItems.size());
        badge->Create(this, badge->count ? (kWbxAutoSize | kWbxVisible) : kWbxAutoSize, static_cast<UINT>(n));
        DestroyWidget(boot.badge);
        boot.badge = badge;
      }
      ++created;
    }
  }
  return created;
}

LRESULT CSpeedChart::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  if (!startupService) {
    ChartServiceSource source = g_serviceSource.Get();
    // Remembered for the destructor, which must give the object back in the way that matches its
    // origin.
    m_serviceFromKernel = source == nullptr;
    startupService = source ? source() : static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  }
  // Without the service the creation fails: no window is left half made.
  if (!startupService) return -1;
  // The widgets are made before the chart is first shown: it paints once.
  CWbxPaintHold hold(*this, true);
  gdiplus = GetGdipFlat() != nullptr;
  // The scale must be known before the value labels and grid marks below are made, as it decides
  // how many there are.
  ComputeAxisMax();
  SelectAxisScale();
  // The number of labels made here is the column limit for all later pages: ComposePage and
  // PadEmptyDays both take it from dayLabels. That is why the host pads the days before it creates
  // the chart.
  for (const auto& day : m_days) {
    CWbxTextWnd* label = new (std::nothrow) CWbxTextWnd;
    if (!label) continue;
    label->Create(this, kWbxVisible | kWbxAutoSize);
    label->SetText(DayLabelText(day.first));
    label->SetTextColor(kDayLabelColour);
    dayLabels.push_back(label);
  }
  bootIcon.Create(this, kWbxVisible | kWbxAutoSize);
  int beat = GetBeatPercentCached();
  bootIcon.SetImage(GetSkin(ByBeatColour<UINT>(beat, 34095, 34096, 34097)));

  summaryText.Create(this, kWbxVisible | kWbxAutoSize);
  summaryText.m_defaultFont = Font(4);
  summaryText.SetTextColor(kSummaryColour);
  summaryText.m_linkColour = kLinkColour;
  summaryText.m_hoverColour = kLinkHoverColour;
  summaryText.SetText(GetSummaryText());
  summaryText.LayoutSegments();

  int created = BuildInitialDots();

  deleteLink.Create(this, kWbxVisible | kWbxAutoSize);
  deleteLink.SetTextColor(kDeleteLinkColour);
  deleteLink.m_linkColour = kLinkColour;
  deleteLink.m_hoverColour = kLinkHoverColour;
  ShowDeleteLink(created > 0);

  // With steps of 30 s and an axis top of 120000 ms this makes labels for 30, 60, 90 and 120 s.
  // The test of the step against zero is needed because v would otherwise stay at 0 and the loop
  // would not end.
  for (uint32_t v = axisStepSeconds; axisStepSeconds && v <= axisMaxMs / 1000; v += axisStepSeconds) {
    if (CWbxTextWnd* label = new (std::nothrow) CWbxTextWnd) {
      label->Create(this, kWbxVisible | kWbxAutoSize);
      label->SetText(ValueLabelText(v));
      label->SetTextColor(kValueLabelColour);
      valueLabels.push_back(label);
    }
  }
  for (uint32_t v = axisStepSeconds; axisStepSeconds && v <= axisMaxMs / 1000; v += axisStepSeconds) {
    if (CWbxImageWnd* mark = new (std::nothrow) CWbxImageWnd) {
      mark->Create(this, kWbxVisible | kWbxAutoSize);
      mark->SetImage(GetSkin(34094));
      gridMarks.push_back(mark);
    }
  }
  // From here on the service reports changes to this window with the registered message that
  // OnRegistered hands to OnStartupItemsChanged; OnDestroyMessage takes the window back.
  CProfiledPtr<IStartOptimize2>(startupService)->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());

  m_slider.Create();
  InvalidateChart();
  return 0;
}

// The service may outlive the window, so it is told to stop notifying before the handle becomes
// invalid. The message is marked as not handled so that the normal destruction goes on.
LRESULT CSpeedChart::OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (startupService) CProfiledPtr<IStartOptimize2>(startupService)->SetNotifyWindow(nullptr, 0);
  m_slider.Stop();
  handled = FALSE;
  return 0;
}

// --- handlers ---------------------------------------------------------------------

LRESULT CSpeedChart::OnRegistered(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  const int32_t index = static_cast<int32_t>(lParam);
  if (message == GetChartShowTipMsg()) return OnShowTip(wParam != 0, index);
  if (message == GetChartTipMouseOverMsg()) return OnTipMouseOver(index);
  if (message == GetZorbZorbNotifyMsg()) return OnStartupItemsChanged(wParam);
  if (message == GetChartShowNewbornMsg()) return ShowNewItemsDialog(index);
  if (message == GetChartEraseChartItemMsg()) return OnEraseChartItem(static_cast<int32_t>(wParam));
  if (message == GetChartCheckOtherTipsMsg()) return OnCheckOtherTips(static_cast<int32_t>(wParam));
  if (message == GetBootrecordSliderMoveMsg()) return m_slider.OnSliderMove(wParam);
  if (message == GetBootrecordSliderStopMsg()) return m_slider.OnSliderStop();
  if (message == GetBootrecordSliderHoveMsg()) return m_slider.OnSliderHover();
  if (message == GetBootrecordSliderLeaveMsg()) {
    m_slider.HideDateTip();
    return 0;
  }
  if (message == GetSliderbuttonLeaveMsg()) {
    m_slider.HideWeekTip();
    return 0;
  }
  // In delete mode the page buttons and the track are dead: a page change would rebuild the dots
  // while the user is picking boots to remove.
  if (message == GetSliderbuttonHoveMsg()) return deleteMode ? 0 : m_slider.OnPageButtonHover(wParam);
  if (message == GetSlidercontrolHoveMsg()) return deleteMode ? 0 : m_slider.OnTrackHover();
  if (message == GetSlidercontrolLeaveMsg()) return deleteMode ? 0 : m_slider.OnTrackLeave();
  if (message == GetSlidercontrolLbuttonupMsg()) return deleteMode ? 0 : m_slider.OnTrackClick();
  handled = FALSE;
  return 0;
}

LRESULT CSpeedChart::OnShowTip(BOOL show, int32_t index) {
  ChartBoot* boot = FindBoot(index);
  if (!boot) return 0;
  // The state is recorded even for a boot without a tip widget, since OnCheckOtherTips finds the
  // open dots by this flag.
  boot->tipShown = show != FALSE;
  if (CDotTip* tip = boot->tip) {
    // The tip may reach over dots made before it, which would paint on top.
    if (show) BringToFront(tip);
    tip->SetVisible(show != FALSE);
    if (!show && m_hWnd) ::InvalidateRect(m_hWnd, &tip->m_rect, TRUE);
  }
  return 0;
}

LRESULT CSpeedChart::OnCheckOtherTips(int32_t index) {
  ChartBoot* boot = FindBoot(index);
  if (!boot || !boot->dot) return 1;
  // Hiding sends back to this chart: the open dots are collected first.
  std::vector<CChartItem*> open;
  for (const auto& e : m_boots)
    if (e.first != index && e.second.tipShown && e.second.dot) open.push_back(e.second.dot);
  for (CChartItem* other : open) other->HideTip();
  CChartItem* dot = boot->dot;
  // The hover image is shown only while the tip stands clear above the dot; a clamped tip can lie
  // over it.
  if (dot->hoverImage && !dot->tipClamped) dot->ShowImage(dot->hoverImage);
  return 0;
}

// The store comes first and the screen follows, so a dot disappears only if its removal succeeded.
// A dot without a boot key has nothing in the store and is simply hidden. Once alive is FALSE, a
// second message for the same dot does no more than repaint.
LRESULT CSpeedChart::OnEraseChartItem(int32_t index) {
  ChartBoot* boot = FindBoot(index);
  if (!boot || !boot->dot) return 1;
  CChartItem* dot = boot->dot;
  if (dot->alive) {
    // A removal the store did not keep leaves the dot: the boot would be
    // back at the next opening.
    ChartRemoveRecord remove = g_removeRecord.Get();
    if (!dot->bootKey.IsEmpty() && !(remove ? remove(dot->bootKey) : store.RemoveRecord(dot->bootKey))) {
      WeaveMessageBox(m_hWnd ? ::GetAncestor(m_hWnd, GA_ROOT) : nullptr, kRemovalNotStoredText, Res(34276),
                      MB_ICONEXCLAMATION | MB_OK);
      return 1;
    }
    dot->alive = FALSE;
    dot->SetVisible(false);
    if (!dot->bootKey.IsEmpty()) {
      auto day = m_days.find(dot->dayKey);
      if (day != m_days.end()) {
        for (int32_t n : day->second) {
          ChartBoot* other = FindBoot(n);
          if (!other || !other->recorded) continue;
          ChartRecord& r = other->record;
          if (r.bootKey.Compare(dot->bootKey) == 0) {
            // The record is marked and not taken out of the maps, so columns and boot numbers stay
            // put while the user goes on deleting. The copy in erasedRecords tells LeaveDeleteMode
            // that the page has to be loaded again.
            r.erased = TRUE;
            erasedRecords.push_back(r);
          }
        }
      }
    }
  }
  InvalidateChart();
  return 0;
}

// --- new startup items -------------------------------------------------------

void CSpeedChart::BuildDotTips() {
  for (const auto& entry : m_boots)
    if (entry.second.tip) return;
  for (auto& entry : m_boots) {
    ChartBoot& boot = entry.second;
    if (!boot.recorded) continue;
    const ChartRecord& r = boot.record;
    boot.tip = MakeDotTip(entry.first, r.bootTimeMs, r.bootKey, r.powerSpeed != FALSE, r.leakFix != FALSE,
                          r.reinstall != FALSE, static_cast<int>(boot.newItems.size()));
  }
  PlaceDotTips();
}

void CSpeedChart::RefreshDots() {
  for (auto& entry : m_boots) {
    CChartItem* dot = entry.second.dot;
    if (!dot) continue;
    dot->normalImage = DotImageFor(entry.first);
    dot->hasNewItems = !entry.second.newItems.empty();
    // In delete mode the delete mark stays on show; the new normal image is only stored and
    // appears when the mode ends.
    dot->ShowImage(deleteMode ? GetSkin(kDotDeleteSkin) : dot->normalImage);
  }
  RefreshBadges();
}

void CSpeedChart::RefreshBadges() {
  for (auto& entry : m_boots) {
    CNewbornTip* badge = entry.second.badge;
    if (!badge) continue;
    badge->count = static_cast<int32_t>(entry.second.newItems.size());
    const bool visible = badge->count != 0;
    // Visibility is touched only when it really changes, which spares a repaint for each badge
    // that stays as it is.
    if (visible != badge->IsVisible()) badge->SetVisible(visible);
  }
}

void CSpeedChart::UpdateSummaryLine() { summaryText.SetText(GetSummaryText()); }

LRESULT CSpeedChart::OnTipMouseOver(int32_t index) {
  CDotTip* tip = TipOf(index);
  return tip && tip->mouseOver;
}

// A boot time of 0 means that nothing was measured, so the percentage is ignored and the middle
// one of the three icons is used.
UINT ChartSpeedIcon(uint32_t bootTimeMs, int32_t beatPercent) {
  if (bootTimeMs == 0) return 34104;
  return ByBeatColour<UINT>(beatPercent, 34105, 34104, 34103);
}

// --- delete mode ------------------------------------------------------------------

void CSpeedChart::ShowDeleteLink(bool usable) {
  if (usable) {
    CString f = Res(34389);
    // The command id is written into the link's markup and comes back as the low word of
    // WM_COMMAND when the link is clicked, where OnCommandMessage acts on it.
    deleteLink.SetText(Format(f.IsEmpty() ? L"{&#a=button:%d}删除开机记录" : f.GetString(), kChartCmdEnterDeleteMode));
    return;
  }
  // Greyed and disabled: there is no boot to delete.
  CString t = Res(34408);
  deleteLink.SetText(t.IsEmpty() ? L"{&#color=0xb3b3b3}删除开机记录" : t.GetString());
  deleteLink.SetDisabled(true);
}

LRESULT CSpeedChart::EnterDeleteMode() {
  // A drag or slide still running would rebuild the page under delete mode:
  // it ends here, on the page it was heading for.
  m_slider.FinishMotion();
  deleteMode = 1;
  CWbxBitmap* mark = GetSkin(kDotDeleteSkin);
  for (auto& entry : m_boots) {
    CChartItem* dot = entry.second.dot;
    if (!dot) continue;
    dot->deleteImage = mark;
    dot->ShowImage(mark);
    dot->deleteMode = TRUE;
  }
  RefreshBadges();
  CString f = Res(34390);
  deleteLink.SetText(Format(f.IsEmpty() ? L"{&#a=button:%d}完成" : f.GetString(), kChartCmdLeaveDeleteMode));
  m_slider.EnterDeleteMode();
  // The list covers one stay in delete mode, so that leaving it without a removal does not cause
  // the page to be rebuilt.
  erasedRecords.clear();
  RECT rc;
  ClientRect(&rc);
  MoveChildTo(&deleteLink, (rc.right - rc.left) - kDoneLinkFromRight, kHeaderLineTop);
  InvalidateChart();
  return 0;
}

// The dots get their normal look back first, then everything that depends on the stored boots is
// brought up to date. The slider must read its days again before ShowPage, which looks up its slot
// in that list. If nothing was erased, the page is kept and only the controls are restored.
LRESULT CSpeedChart::LeaveDeleteMode() {
  deleteMode = 0;
  for (auto& entry : m_boots) {
    CChartItem* dot = entry.second.dot;
    if (!dot) continue;
    dot->normalImage = DotImageFor(entry.first);
    dot->hasNewItems = !entry.second.newItems.empty();
    dot->ShowImage(dot->normalImage);
    dot->deleteMode = FALSE;
  }
  RefreshBadges();
  RECT rc;
  ClientRect(&rc);
  MoveChildTo(&deleteLink, (rc.right - rc.left) - kDeleteLinkFromRight, kHeaderLineTop);

  m_slider.ReadSliderDays();
  ShowDeleteLink(!m_slider.Days().empty());
  const bool erased = !erasedRecords.empty();
  if (erased) {
    MatchNewItems(kind7EntryNames);
    UpdateSummaryLine();
  }
  int32_t newestLive = 0;
  if (!m_days.empty()) {
    newestLive = LastLiveDay();
    if (newestLive && erased) ShowPage(m_slider.DaySlot(newestLive));
  }
  // Asked again after ShowPage, because the rebuilt page can begin and end on other days than the
  // one before.
  const int32_t lastLive = LastLiveDay(), firstLive = FirstLiveDay();
  if (m_days.empty() || newestLive == 0) {
    m_slider.DisableNavigation();
  } else if (firstLive && lastLive) {
    m_slider.UpdateNavigation(firstLive, lastLive);
  }
  if (!firstLive && !lastLive) highlightSelected = 0;
  if (lastLive && erased) {
    if (selectedDayKey == 0) {
      m_slider.SetDateText(lastLive);
    } else if (!m_days.empty()) {
      int32_t shown = m_days.rbegin()->first;
      // The slider goes to the first shown day that is not before the selected one, or to the last
      // shown day if there is none. With days 10, 12 and 15 on the page, a selected 11 leads to 12
      // and a selected 16 to 15.
      for (const auto& day : m_days) {
        if (static_cast<uint32_t>(day.first) >= static_cast<uint32_t>(selectedDayKey)) {
          shown = day.first;
          break;
        }
      }
      // Without a date tip the slider has no days to move over.
      if (m_slider.SetDateText(shown)) m_slider.MoveSliderToDay(shown);
    }
  }
  m_slider.LeaveDeleteMode();
  InvalidateChart();
  return 0;
}

LRESULT CSpeedChart::OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (LOWORD(wParam)) {
    case kChartCmdNextPage:
      return m_slider.OnNextPage();
    case kChartCmdPreviousPage:
      return m_slider.OnPreviousPage();
    case kChartCmdRecentNewItems:
      return ShowRecentNewItemsDialog();
    case kChartCmdEnterDeleteMode:
      return EnterDeleteMode();
    case kChartCmdLeaveDeleteMode:
      return LeaveDeleteMode();
    default:
      handled = FALSE;
      return 0;
  }
}

// --- painting ---------------------------------------------------------------------

void CSpeedChart::DrawBackground(HDC hdc, const RECT*) {
  RECT r;
  ClientRect(&r);
  const int H = r.bottom - r.top;
  COLORREF oldBk = SetBkColor(hdc, kChartBackground);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
  SetBkColor(hdc, oldBk);

  const int base = r.bottom - kPlotBaseFromBottom;
  const uint32_t days = static_cast<uint32_t>(m_days.size());
  if (CWbxBitmap* xAxis = GetSkin9(34091))
    xAxis->DrawRect(hdc, kValueAxisX, base, DayLeft(days) + kXAxisPastColumns - kValueAxisX, kXAxisHeight, 0);
  CWbxBitmap9Part* yAxis = GetSkin9(34092);
  if (yAxis)
    yAxis->DrawRect(hdc, kValueAxisX, kValueAxisTop, kValueAxisWidth, H - kValueAxisFromBottom - kValueAxisTop, 0);
  for (uint32_t i = 0; i < days; ++i) {
    if (static_cast<int32_t>(i) == HighlightedColumn()) {
      // The first column starts at x 70, left of the value axis, so its fill would begin at 71 and
      // cover the axis; it is moved to 75 + 4 = 79.
      int left = DayLeft(i) + 1;
      if (left <= kValueAxisX) left = kValueAxisX + kValueAxisWidth;
      FillSolid(hdc, left, kHighlightTop, DayLeft(i + 1) - 1, H - kPlotBaseFromBottom, kHighlightColour);
    } else {
      int x = DayLeft(i + 1);
      FillSolid(hdc, x, kColumnRuleTop, x + 1, H - kColumnRuleFromBottom, kRuleColour);
    }
  }
  CWbxBitmap* markImage = GetSkin(34094);
  int markWidth = 4;
  if (markImage) {
    markImage->Load();
    if (markImage->FrameWidth()) markWidth = markImage->FrameWidth();
  }
  for (CWbxImageWnd* mark : gridMarks)
    FillSolid(hdc, mark->m_rect.left + markWidth + 2, mark->m_rect.top, DayLeft(days), mark->m_rect.top + 1,
              kRuleColour);

  const std::vector<CChartItem*> dots = Dots();
  {
    // The line through the visible dots, with GDI+.
    ChartLinePen pen(hdc, kLineArgb, kLineWidth);
    auto centre = [](CChartItem* dot) {
      return POINT{dot->m_rect.left + dot->Width() / 2, dot->m_rect.top + dot->Height() / 2};
    };
    size_t first = 0;
    while (first < dots.size() && !(dots[first] && dots[first]->IsVisible())) ++first;
    if (pen && first < dots.size()) {
      POINT c = centre(dots[first]);
      // The line starts in the middle of the value axis at the zero height and runs to the first
      // visible dot.
      pen.Draw(kValueAxisX + kValueAxisWidth / 2, ValueToY(0), c.x, c.y);
    }
    // Drawn after the first piece of the line, so that the origin mark covers its start.
    if (CWbxBitmap* origin = GetSkin(kDotPlainSkin)) {
      origin->Load();
      int axisW = yAxis ? (yAxis->Load(), yAxis->FrameWidth()) : 2;
      CWbxBitmap9Part* xAxisRec = GetSkin9(34091);
      int axisH = xAxisRec ? (xAxisRec->Load(), xAxisRec->Height()) : 3;
      DrawSkinFrame(origin, hdc, kValueAxisX + axisW / 2 - origin->FrameWidth() / 2,
                    base + axisH / 2 - origin->Height() / 2, 0);
    }
    if (pen) {
      // Hidden dots, such as erased boots, are passed over and the line joins their visible
      // neighbours directly. A piece is drawn only if it runs to the right, so two dots at the
      // same x are not joined.
      for (size_t i = first; i < dots.size();) {
        size_t next = i + 1;
        while (next < dots.size() && !(dots[next] && dots[next]->IsVisible())) ++next;
        if (next >= dots.size()) break;
        POINT a = centre(dots[i]), b = centre(dots[next]);
        if (b.x > a.x) pen.Draw(a.x, a.y, b.x, b.y);
        i = next;
      }
    }
  }

  int oldMode = SetBkMode(hdc, TRANSPARENT);
  // The counts are left out in delete mode, and erased dots get none in either mode.
  if (!deleteMode) {
    for (const auto& entry : m_boots) {
      CChartItem* dot = entry.second.dot;
      if (!dot || !dot->alive) continue;
      size_t c = entry.second.newItems.size();
      if (c == 0) continue;
      POINT pt = {0, 0};
      DotPosition(entry.first, &pt);
      RECT t;
      t.left = pt.x - dot->Width() / 2 - kCountLeftOfDot;
      t.top = pt.y - dot->Height() / 2 - kCountAboveDot;
      // Keeps the count of a boot near the left edge from being drawn over the value axis.
      if (t.left <= kCountLeftmost) t.left = kCountLeftmost;
      t.right = t.left + kCountBox;
      t.bottom = t.top + kCountBox;
      CString text = Format(L"+%d", static_cast<int>(c));
      HGDIOBJ oldFont = SelectObject(hdc, Font(5));
      COLORREF oldColour = SetTextColor(hdc, kCountColour);
      // The box is narrower than any count: drawn unclipped, so that the
      // count stays readable instead of turning into an ellipsis.
      DrawTextW(hdc, text, text.GetLength(), &t, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
      SetTextColor(hdc, oldColour);
      SelectObject(hdc, oldFont);
    }
  }
  HGDIOBJ oldFont = SelectObject(hdc, Font(2));
  COLORREF oldColour = SetTextColor(hdc, kEndDateColour);
  m_slider.PaintEndDates(hdc);
  SetTextColor(hdc, oldColour);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
}

// --- host -------------------------------------------------------------------------

UINT CWndSpeedChart::GetLoadingOkMessage() { return GetChartLoadingOkMsg(); }

// Fills the chart's maps before its window is created, since OnCreate builds one label per day and
// one dot per boot from them. Records without a boot time get no number, so the numbers have no
// gaps.
LRESULT CWndSpeedChart::LoadRecords() {
  std::set<int32_t> days;
  {
    // The chart's own connection: a second opening of the file would cost
    // as much again as the reading.
    std::vector<BootRecord> records;
    m_chart.store.QueryLatest(records);
    int32_t index = 0;
    for (const BootRecord& r : records) {
      if (r.btime == 0) continue;
      days.insert(r.dkey);
      m_chart.AddStoreRecord(r, index);
      ++index;
    }
  }
  // Short histories are padded with empty days up to a full week of columns. They start today, or
  // tomorrow when today already has a boot, so that the padding does not add a second column for
  // today.
  if (days.size() < static_cast<size_t>(kChartWeekDays)) {
    int64_t t = ChartNow();
    if (days.count(TodayDayKey())) t += kChartDaySeconds;
    for (size_t i = days.size(); i < static_cast<size_t>(kChartWeekDays); ++i) {
      m_chart.EnsureDay(static_cast<int32_t>(t));
      t += kChartDaySeconds;
    }
  }
  // Made at the host's size: it is laid out once, in its creation.
  RECT client = {0, 0, 0, 0};
  ::GetClientRect(m_hWnd, &client);
  m_loading.Create(this);
  // The window is created without WS_VISIBLE and stays hidden behind the loading view until
  // OnLoadingOk shows it.
  m_chart.Create(m_hWnd, client, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  return 0;
}

void CWndSpeedChart::LayoutChildren() {
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  m_loading.Layout(r.right, r.bottom);
  // A resize can arrive before LoadRecords has made the chart; only the loading view is laid out
  // then, and the chart later takes the host's size at its creation.
  if (!m_chart.m_hWnd) return;
  // A move to where it is would still be a round trip to the window server
  // under Wine.
  RECT now;
  ::GetWindowRect(m_chart.m_hWnd, &now);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&now), 2);
  if (!EqualRect(&now, &r)) ::MoveWindow(m_chart.m_hWnd, 0, 0, r.right, r.bottom, TRUE);
}

void CWndSpeedChart::DrawBackground(HDC hdc, const RECT*) {
  // While loading, the host paints the loading view's own background; afterwards it uses the
  // chart's colour, so that no other colour shows before the chart paints itself.
  if (m_loading.IsVisible()) {
    CBootTimeLoadingLook::FillBackground(m_hWnd, hdc);
    return;
  }
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  COLORREF old = SetBkColor(hdc, kChartBackground);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
  SetBkColor(hdc, old);
}

LRESULT CWndSpeedChart::OnLoadingOk() {
  // The host is repainted only the first time, when the loading view really goes away; a repeated
  // message just shows the chart again, which changes nothing.
  if (m_loading.IsVisible()) {
    m_loading.SetVisible(false);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }
  if (m_chart.m_hWnd) ::ShowWindow(m_chart.m_hWnd, SW_SHOW);
  return 0;
}
