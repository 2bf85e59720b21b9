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

// A dot's look: orange for new items or a leak fix, green for a power-speed
// or reinstall boot; the plain dot also marks the axes' origin.
constexpr UINT kDotPlainSkin = 34085;
constexpr UINT kDotDeleteSkin = 34388;
UINT DotSkin(bool orange, bool green) {
  return orange && green ? 34404 : orange ? 34393 : green ? 34392 : kDotPlainSkin;
}
UINT DotHoverSkin(bool powerSpeed, bool leakFix, bool hasNew) {
  return powerSpeed && leakFix ? 34406 : (leakFix || hasNew) ? 34405 : 34086;
}

// The entries of boots `k` and after, renumbered from 0.
template <class V>
void DropAndRenumber(std::map<int32_t, V>& byBoot, int k) {
  std::map<int32_t, V> kept;
  for (auto& e : byBoot)
    if (e.first >= k) kept[e.first - k] = std::move(e.second);
  byBoot.swap(kept);
}

// The width of a day of `boots` boots, `normal` for one that is not wide.
int ColumnOf(size_t boots, int normal) {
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

CString Format(const wchar_t* format, ...) {
  wchar_t buffer[256];
  va_list args;
  va_start(args, format);
  _vsnwprintf(buffer, 255, format, args);
  va_end(args);
  buffer[255] = L'\0';
  return CString(buffer);
}

CString ResFormat(UINT id, const wchar_t* fallback, int a, int b) {
  CString f = Res(id);
  return Format(f.IsEmpty() ? fallback : f.GetString(), a, b);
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

CSpeedChart::~CSpeedChart() {
  for (CChartItem* dot : dots) CChartItem::Discard(dot);
  for (CWbxTextWnd* label : valueLabels) delete label;
  for (auto& tip : dotTips) delete tip.second;
  for (CWbxImageWnd* mark : gridMarks) delete mark;
  for (CNewbornTip* badge : newItemBadges) delete badge;
  for (CWbxTextWnd* label : dayLabels) delete label;
  delete dateTip;
  delete weekTip;
  dots.clear();
  valueLabels.clear();
  dotTips.clear();
  gridMarks.clear();
  newItemBadges.clear();
  dayLabels.clear();
  dateTip = nullptr;
  weekTip = nullptr;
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

void CSpeedChart::AddRecord(int32_t dayKey, uint32_t bootTimeMs, const wchar_t* bootKey, int32_t index, BOOL powerSpeed,
                            BOOL leakFix, BOOL reinstall) {
  ChartRecord r;
  r.index = index;
  r.dayKey = dayKey;
  r.bootTimeMs = bootTimeMs;
  r.bootKey = bootKey ? bootKey : L"";
  r.powerSpeed = powerSpeed;
  r.leakFix = leakFix;
  r.reinstall = reinstall;
  recordsByIndex[index] = r;
  recordsByDay[dayKey].push_back(r);
}

void CSpeedChart::AddStoreRecord(const BootRecord& r, int32_t index) {
  // The store holds UTF-8 keys and names: read them as such, as the pages do.
  AddRecord(r.dkey, r.btime, ChartUtf8ToWide(r.bootkey, 64), index, r.powerspeedflag == 1, r.leakfixflag == 1,
            r.reinstallflag == 1);
  if (!r.newborn[0]) return;
  CString text = ChartUtf8ToWide(r.newborn, 2048);
  text += L",";
  std::vector<CString> names;
  BootRecordStore::SplitList(text, names);
  if (!names.empty()) AddNewItems(index, names);
}

void CSpeedChart::EnsureDay(int32_t dayKey) { recordsByDay.insert(std::make_pair(dayKey, std::vector<ChartRecord>())); }

void CSpeedChart::AddNewItems(int32_t index, const std::vector<CString>& names) {
  std::set<CString>& set = newItemsByRecord[index];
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
  uint32_t m = 0;
  for (const auto& day : recordsByDay)
    for (const ChartRecord& r : day.second) m = std::max(m, r.bootTimeMs);
  uint32_t v = 0;
  bool over = false;
  while (v < m) {
    v += 60000;
    if (v > 300000) {
      over = true;
      break;
    }
  }
  if (!over) m = v;
  if (m != 0) axisMaxMs = m;
}

void CSpeedChart::RelabelAxis() {
  ComputeAxisMax();
  SelectAxisScale();
  for (size_t i = 0; i < valueLabels.size(); ++i) {
    uint32_t v = axisStepSeconds * static_cast<uint32_t>(i + 1);
    valueLabels[i]->SetText(ResFormat(34099, L"%d分%02d秒", static_cast<int>(v / 60), static_cast<int>(v % 60)));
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

int CSpeedChart::ColumnWidth() const {
  if (recordsByDay.empty()) return 0;
  RECT rc;
  ClientRect(&rc);
  int wide = 0;
  size_t normal = 0;
  for (const auto& day : recordsByDay) {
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

int CSpeedChart::DayLeft(uint32_t k) const {
  int x = kColumnsLeft;
  uint32_t i = 0;
  int normal = ColumnWidth();
  for (const auto& day : recordsByDay) {
    if (i++ >= k) break;
    x += ColumnOf(day.second.size(), normal);
  }
  return x;
}

int CSpeedChart::DayCentre(uint32_t k, int* width) const {
  int x = kColumnsLeft;
  uint32_t i = 0;
  int normal = ColumnWidth();
  for (const auto& day : recordsByDay) {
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

bool CSpeedChart::FindRecordPosition(int32_t index, int* dayPos, int* dayCount, int* posInDay) const {
  auto rec = recordsByIndex.find(index);
  if (rec == recordsByIndex.end()) return false;
  int pos = 0;
  for (const auto& day : recordsByDay) {
    if (day.first == rec->second.dayKey) {
      for (size_t i = 0; i < day.second.size(); ++i) {
        if (day.second[i].bootKey.CompareNoCase(rec->second.bootKey) == 0) {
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

int CSpeedChart::DotX(int32_t index) const {
  int c = 0, n = 0, p = 0;
  if (!FindRecordPosition(index, &c, &n, &p)) return kLooseDotPitch * index + kLooseDotLeft;
  if (n > static_cast<int>(kWideDayBoots)) return DayLeft(static_cast<uint32_t>(c)) + kWideDayDotPitch * (p + 1);
  return DayLeft(static_cast<uint32_t>(c)) +
         static_cast<int>(static_cast<unsigned>(ColumnWidth() * (p + 1)) / static_cast<unsigned>(n + 1));
}

int CSpeedChart::DotPosition(int32_t index, POINT* point) const {
  auto rec = recordsByIndex.find(index);
  if (rec != recordsByIndex.end()) {
    point->x = DotX(rec->second.index);
    point->y = ValueToY(rec->second.bootTimeMs);
  }
  return 1;
}

void CSpeedChart::PlaceDotTips() {
  RECT rc;
  ClientRect(&rc);
  const int clientWidth = rc.right - rc.left;
  for (auto& entry : dotTips) {
    CDotTip* tip = entry.second;
    if (!tip) continue;
    POINT pt = {0, 0};
    DotPosition(entry.first, &pt);
    if (pt.y < 0) continue;
    int y = pt.y - tip->Height() - 3;
    if (y < 0) {
      y = 0;
      if (entry.first >= 0 && static_cast<size_t>(entry.first) < dots.size() && dots[entry.first])
        dots[entry.first]->tipClamped = TRUE;
    }
    int w = tip->Width();
    int x = pt.x > w / 2 ? pt.x - w / 2 : 20;
    if (x + w > clientWidth) x = clientWidth - w - 10;
    MoveChildTo(tip, x, y);
  }
}

int32_t CSpeedChart::FirstLiveDay() const {
  for (const auto& day : recordsByDay)
    for (const ChartRecord& r : day.second)
      if (!r.erased) return day.first;
  return 0;
}

int32_t CSpeedChart::LastLiveDay() const {
  for (auto it = recordsByDay.rbegin(); it != recordsByDay.rend(); ++it)
    for (const ChartRecord& r : it->second)
      if (!r.erased) return it->first;
  return 0;
}

void CSpeedChart::OnSize() {
  RECT rc;
  ClientRect(&rc);
  if (rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0) return;
  // Every widget moves and the chart is invalidated at the end anyway: one
  // paint, not one per moved widget.
  CWbxPaintHold hold(*this, true);
  clientBottom = rc.bottom;
  clientTop = rc.top;
  int width = ColumnWidth();
  if (width <= kFitColumnWidth) {
    for (auto it = recordsByDay.begin(); it != recordsByDay.end() && width <= kFitColumnWidth;) {
      if (it->second.empty()) {
        it = recordsByDay.erase(it);
        width = ColumnWidth();
      } else {
        ++it;
      }
    }
    DropOldestDayAndRenumber(width);
  }
  PlaceDotTips();
  std::vector<int32_t> shown;
  for (const auto& day : recordsByDay) shown.push_back(day.first);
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
  MoveChildTo(&previousButton, kSliderPreviousLeft, rc.bottom - kSliderButtonsFromBottom);
  MoveChildTo(&nextButton, kSliderNextLeft, rc.bottom - kSliderButtonsFromBottom);
  MoveChildTo(&thumb, kSliderTrackRight - kSliderThumbHalfWidth, kSliderRowTop);
  MoveChildTo(&track, kSliderTrackLeft, kSliderRowTop);
  for (size_t k = 1; k <= valueLabels.size(); ++k) {
    int y0 = ValueToY(axisStepSeconds * static_cast<uint32_t>(k) * 1000);
    SIZE size = {};
    MeasureTextExtent(valueLabels[k - 1]->Text().c_str(), -1, Font(2), &size);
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
  if (!recordsByDay.empty()) {
    int32_t first = FirstLiveDay(), last = LastLiveDay();
    if (first && last) UpdateNavigation(first, last);
  }
  InvalidateChart();
}

void CSpeedChart::DropOldestDayAndRenumber(int width) {
  if (width >= kFitColumnWidth) return;
  int k = 0;
  DropOldestDay(&k);
  if (k <= 0) return;
  for (CChartItem* dot : dots)
    if (dot) dot->m_id -= static_cast<UINT>(k);
  for (CNewbornTip* badge : newItemBadges)
    if (badge) badge->m_id -= static_cast<UINT>(k);
  // The next drop finds its dots by these indexes.
  for (auto& day : recordsByDay)
    for (ChartRecord& r : day.second) r.index -= k;
  DropAndRenumber(newItemsByRecord, k);
  // An open tip stays known as open under its boot's new number, so that
  // the next dot's check still closes it.
  DropAndRenumber(tipShown, k);
  std::map<int32_t, CDotTip*> tips;
  for (auto& e : dotTips) {
    if (e.first >= k) {
      if (e.second) e.second->m_id = static_cast<UINT>(e.first - k);
      tips[e.first - k] = e.second;
    } else {
      DestroyWidget(e.second);
    }
  }
  dotTips.swap(tips);
  std::map<int32_t, ChartRecord> records;
  for (auto& e : recordsByIndex) {
    if (e.first < k) continue;
    ChartRecord r = e.second;
    r.index = e.first - k;
    records[r.index] = r;
  }
  recordsByIndex.swap(records);
  std::set<CString> scratch;
  MatchNewItems(scratch);
  RelabelAxis();
}

void CSpeedChart::DropOldestDay(int* removed) {
  for (auto day = recordsByDay.begin(); day != recordsByDay.end();) {
    std::vector<ChartRecord>& list = day->second;
    while (!list.empty()) {
      const int32_t index = list.front().index;
      for (size_t i = 0; i < dots.size(); ++i) {
        if (dots[i] && static_cast<int32_t>(dots[i]->m_id) == index) {
          DestroyWidget(dots[i]);
          dots.erase(dots.begin() + static_cast<ptrdiff_t>(i));
          ++*removed;
          if (i < newItemBadges.size()) {
            DestroyWidget(newItemBadges[i]);
            newItemBadges.erase(newItemBadges.begin() + static_cast<ptrdiff_t>(i));
          }
          break;
        }
      }
      newItemsByRecord.erase(index);
      auto tip = dotTips.find(index);
      if (tip != dotTips.end()) {
        DestroyWidget(tip->second);
        dotTips.erase(tip);
      }
      list.erase(list.begin());
      if (ColumnWidth() >= kFitColumnWidth) break;
    }
    if (list.empty())
      day = recordsByDay.erase(day);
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
  auto items = newItemsByRecord.find(index);
  bool hasDot = index >= 0 && static_cast<size_t>(index) < dots.size() && dots[index];
  bool a = (items != newItemsByRecord.end() && !items->second.empty()) || (hasDot && dots[index]->leakFix);
  bool b = hasDot && (dots[index]->powerSpeed || dots[index]->reinstall);
  return GetSkin(DotSkin(a, b));
}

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
    CString key = ChartUtf8ToWide(r.bootkey, 64);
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
      dot->m_flags &= ~kWbxVisible;
      dot->SetImage(deleteMode ? dot->deleteImage : dot->normalImage);
      dots.push_back(dot);
    }
    if (CNewbornTip* badge = new (std::nothrow) CNewbornTip) {
      badge->count = count;
      badge->font = Font(5);
      badge->Create(this, count > 0 ? (kWbxAutoSize | kWbxVisible) : kWbxAutoSize, static_cast<UINT>(n));
      newItemBadges.push_back(badge);
    }
    if (CDotTip* tip = MakeDotTip(n, r.btime, key, powerSpeed, leakFix, reinstall, count)) {
      auto old = dotTips.find(n);
      if (old != dotTips.end()) DestroyWidget(old->second);
      dotTips[n] = tip;
      tipShown.insert(std::make_pair(n, 0));
    }
    ++n;
  }
}

CDotTip* CSpeedChart::MakeDotTip(int32_t n, uint32_t bootTimeMs, const CString& key, bool powerSpeed, bool leakFix,
                                 bool reinstall, int count) {
  CDotTip* tip = new (std::nothrow) CDotTip;
  if (!tip) return nullptr;
  int lines = (count > 0) + powerSpeed + leakFix + reinstall;
  int w = 138, h = 183;
  if (tip->background) {
    tip->background->Load();
    if (tip->background->FrameWidth()) {
      w = tip->background->FrameWidth();
      h = tip->background->Height();
    }
  }
  if (lines > 2) h += 20 * (lines - 2);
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

void CSpeedChart::ClearPage() {
  for (CChartItem* dot : dots) DestroyWidget(dot);
  dots.clear();
  for (CNewbornTip* badge : newItemBadges) DestroyWidget(badge);
  newItemBadges.clear();
  for (auto& tip : dotTips) DestroyWidget(tip.second);
  dotTips.clear();
  newItemsByRecord.clear();
  recordsByDay.clear();
  recordsByIndex.clear();
}

void CSpeedChart::PadEmptyDays(std::set<int32_t>& days) {
  int w = ColumnWidth();
  const size_t columns = dayLabels.size();
  if (days.size() >= columns) return;
  int64_t start = ChartNow();
  int32_t today = TodayDayKey();
  if (std::find(allDayKeys.begin(), allDayKeys.end(), today) != allDayKeys.end()) start += kChartDaySeconds;
  if (w <= kFitColumnWidth) return;
  while (days.size() < columns) {
    int32_t key = static_cast<int32_t>(start);
    days.insert(key);
    bool existed = recordsByDay.count(key) != 0;
    EnsureDay(key);
    w = ColumnWidth();
    if (w < kFitColumnWidth) {
      if (!existed) recordsByDay.erase(key);
      break;
    }
    start += kChartDaySeconds;
  }
}

bool CSpeedChart::ShowPage(int slot, int32_t* pageDays) {
  if (slot < 0 || static_cast<size_t>(slot) >= allDayKeys.size()) return false;
  const int32_t dayKey = allDayKeys[static_cast<size_t>(slot)];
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
    UpdatePageButtons(records.front().dkey, records.back().dkey);
  }
  PadEmptyDays(days);
  RelabelAxis();
  std::vector<int32_t> keys;
  for (const auto& day : recordsByDay) keys.push_back(day.first);
  LayoutPage(keys);
  auto it = std::find(keys.begin(), keys.end(), selectedDayKey);
  if (it != keys.end()) selectedColumn = static_cast<int32_t>(it - keys.begin());
  InvalidateChart();
  return true;
}

void CSpeedChart::LayoutPage(const std::vector<int32_t>& dayKeys) {
  PlaceDotTips();
  std::stable_sort(dots.begin(), dots.end(), [](CChartItem* a, CChartItem* b) { return a->m_id < b->m_id; });
  for (size_t i = 0; i < dots.size(); ++i) {
    CChartItem* dot = dots[i];
    POINT pt = {0, 0};
    DotPosition(static_cast<int32_t>(i), &pt);
    MoveChildTo(dot, pt.x - dot->Width() / 2, pt.y - dot->Height() / 2);
    if (recordsByIndex.count(static_cast<int32_t>(i)) && recordsByIndex[static_cast<int32_t>(i)].bootTimeMs != 0)
      dot->SetVisible(true);
    if (i < newItemBadges.size()) MoveChildTo(newItemBadges[i], dot->m_rect.left - 9, dot->m_rect.top - 22);
  }
  RECT rc;
  ClientRect(&rc);
  std::vector<int32_t> sorted = dayKeys;
  std::sort(sorted.begin(), sorted.end());
  for (size_t j = 0; j < dayLabels.size(); ++j) {
    CWbxTextWnd* label = dayLabels[j];
    if (j >= sorted.size()) {
      label->SetText(L"");
      continue;
    }
    int y = 0, m = 0, d = 0;
    ChartLocalDate(sorted[j], &y, &m, &d);
    CString text = ResFormat(34098, L"%02d/%02d日", m, d);
    SIZE size = {};
    MeasureTextExtent(text, -1, Font(2), &size);
    int width = 0;
    int centre = DayCentre(static_cast<uint32_t>(j), &width);
    label->SetText(width > size.cx ? text.GetString() : L"");
    if (centre + size.cx / 2 < rc.right - rc.left) MoveChildTo(label, centre - size.cx / 2, rc.bottom - size.cy - 58);
  }
}

// --- creation ---------------------------------------------------------------------

int CSpeedChart::BuildInitialDots() {
  int created = 0;
  int32_t n = 0;
  for (const auto& day : recordsByDay) {
    for (const ChartRecord& r : day.second) {
      CChartItem* dot = new (std::nothrow) CChartItem;
      if (dot) {
        CWbxBitmap* image = DotImageFor(n);
        dot->normalImage = image;
        dot->deleteImage = GetSkin(kDotDeleteSkin);
        dot->hasNewItems = HasVisibleNewItems(newItemsByRecord[n]);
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
        dots.push_back(dot);
      }
      if (CNewbornTip* badge = new (std::nothrow) CNewbornTip) {
        badge->font = Font(5);
        badge->count = static_cast<int32_t>(newItemsByRecord[n].size());
        badge->Create(this, badge->count ? (kWbxAutoSize | kWbxVisible) : kWbxAutoSize, static_cast<UINT>(n));
        newItemBadges.push_back(badge);
      }
      ++created;
      ++n;
    }
  }
  return created;
}

LRESULT CSpeedChart::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  if (!startupService) {
    ChartServiceSource source = g_serviceSource.Get();
    m_serviceFromKernel = source == nullptr;
    startupService = source ? source() : static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  }
  // Without the service the creation fails: no window is left half made.
  if (!startupService) return -1;
  // The widgets are made before the chart is first shown: it paints once.
  CWbxPaintHold hold(*this, true);
  gdiplus = GetGdipFlat() != nullptr;
  ComputeAxisMax();
  SelectAxisScale();
  for (const auto& day : recordsByDay) {
    CWbxTextWnd* label = new (std::nothrow) CWbxTextWnd;
    if (!label) continue;
    label->Create(this, kWbxVisible | kWbxAutoSize);
    int y = 0, m = 0, d = 0;
    ChartLocalDate(day.first, &y, &m, &d);
    label->SetText(ResFormat(34098, L"%02d/%02d日", m, d));
    label->SetTextColor(0x999999);
    dayLabels.push_back(label);
  }
  bootIcon.Create(this, kWbxVisible | kWbxAutoSize);
  int beat = GetBeatPercentCached();
  bootIcon.SetImage(GetSkin(ByBeatColour<UINT>(beat, 34095, 34096, 34097)));

  summaryText.Create(this, kWbxVisible | kWbxAutoSize);
  summaryText.m_defaultFont = Font(4);
  summaryText.SetTextColor(0x515151);
  summaryText.m_linkColour = 0xE59324;
  summaryText.m_hoverColour = 0xFFBC5D;
  summaryText.SetText(GetSummaryText());
  summaryText.LayoutSegments();

  int created = BuildInitialDots();

  deleteLink.Create(this, kWbxVisible | kWbxAutoSize);
  deleteLink.SetTextColor(0x808080);
  deleteLink.m_linkColour = 0xE59324;
  deleteLink.m_hoverColour = 0xFFBC5D;
  if (created > 0) {
    CString f = Res(34389);
    deleteLink.SetText(Format(f.IsEmpty() ? L"{&#a=button:%d}删除开机记录" : f.GetString(), kChartCmdEnterDeleteMode));
  } else {
    CString t = Res(34408);
    deleteLink.SetText(t.IsEmpty() ? L"{&#color=0xb3b3b3}删除开机记录" : t.GetString());
    deleteLink.SetDisabled(true);
  }

  for (uint32_t v = axisStepSeconds; axisStepSeconds && v <= axisMaxMs / 1000; v += axisStepSeconds) {
    if (CWbxTextWnd* label = new (std::nothrow) CWbxTextWnd) {
      label->Create(this, kWbxVisible | kWbxAutoSize);
      label->SetText(ResFormat(34099, L"%d分%02d秒", static_cast<int>(v / 60), static_cast<int>(v % 60)));
      label->SetTextColor(0x686868);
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
  CProfiledPtr<IStartOptimize2>(startupService)->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());

  thumb.Create(this, kWbxVisible | kWbxAutoSize | kWbxBackground);
  thumb.hoverImage = GetSkin(34413);
  thumb.normalImage = GetSkin(34412);
  thumb.dragImage = GetSkin(34414);
  thumb.disabledImage = GetSkin(34415);
  thumb.SetImage(GetSkin(34412));
  track.Create(this, kWbxVisible | kWbxAutoSize | kWbxBackground);
  track.SetImage(GetSkin(34425));

  CreatePagingControls();
  InvalidateChart();
  return 0;
}

LRESULT CSpeedChart::OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (startupService) CProfiledPtr<IStartOptimize2>(startupService)->SetNotifyWindow(nullptr, 0);
  ::KillTimer(m_hWnd, kSliderDragTimer);
  ::KillTimer(m_hWnd, kSliderSlideTimer);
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
  if (message == GetBootrecordSliderMoveMsg()) return OnSliderMove(wParam);
  if (message == GetBootrecordSliderStopMsg()) return OnSliderStop();
  if (message == GetBootrecordSliderHoveMsg()) return OnSliderHover();
  if (message == GetBootrecordSliderLeaveMsg()) {
    if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
    return 0;
  }
  if (message == GetSliderbuttonLeaveMsg()) {
    if (weekTip && weekTip->IsVisible()) weekTip->SetVisible(false);
    return 0;
  }
  if (message == GetSliderbuttonHoveMsg()) return deleteMode ? 0 : OnPageButtonHover(wParam);
  if (message == GetSlidercontrolHoveMsg()) return deleteMode ? 0 : OnTrackHover();
  if (message == GetSlidercontrolLeaveMsg()) return deleteMode ? 0 : OnTrackLeave();
  if (message == GetSlidercontrolLbuttonupMsg()) return deleteMode ? 0 : OnTrackClick();
  handled = FALSE;
  return 0;
}

LRESULT CSpeedChart::OnShowTip(BOOL show, int32_t index) {
  tipShown[index] = show ? 1 : 0;
  auto it = dotTips.find(index);
  if (it != dotTips.end() && it->second) {
    CDotTip* tip = it->second;
    // The tip may reach over dots made before it, which would paint on top.
    if (show) BringToFront(tip);
    tip->SetVisible(show != FALSE);
    if (!show && m_hWnd) ::InvalidateRect(m_hWnd, &tip->m_rect, TRUE);
  }
  return 0;
}

LRESULT CSpeedChart::OnCheckOtherTips(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= dots.size()) return 1;
  std::vector<int32_t> open;
  for (const auto& e : tipShown)
    if (e.first != index && e.second == 1 && e.first >= 0 && static_cast<size_t>(e.first) < dots.size())
      open.push_back(e.first);
  for (int32_t other : open)
    if (dots[other]) dots[other]->HideTip();
  CChartItem* dot = dots[index];
  if (dot && dot->hoverImage && !dot->tipClamped) dot->ShowImage(dot->hoverImage);
  return 0;
}

LRESULT CSpeedChart::OnEraseChartItem(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= dots.size()) return 1;
  CChartItem* dot = dots[index];
  if (dot && dot->alive) {
    // A removal the store did not keep leaves the dot: the boot would be
    // back at the next opening.
    ChartRemoveRecord remove = g_removeRecord.Get();
    if (!dot->bootKey.IsEmpty() &&
        !(remove ? remove(dot->bootKey) : store.RemoveRecord(dot->bootKey))) {
      WeaveMessageBox(m_hWnd ? ::GetAncestor(m_hWnd, GA_ROOT) : nullptr, kRemovalNotStoredText, Res(34276),
                      MB_ICONEXCLAMATION | MB_OK);
      return 1;
    }
    dot->alive = FALSE;
    dot->SetVisible(false);
    if (!dot->bootKey.IsEmpty()) {
      auto day = recordsByDay.find(dot->dayKey);
      if (day != recordsByDay.end()) {
        for (ChartRecord& r : day->second) {
          if (r.bootKey.Compare(dot->bootKey) == 0) {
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
  if (!dotTips.empty()) return;
  int32_t n = 0;
  for (const auto& day : recordsByDay) {
    for (const ChartRecord& r : day.second) {
      const int count = static_cast<int>(newItemsByRecord[n].size());
      if (CDotTip* tip = MakeDotTip(n, r.bootTimeMs, r.bootKey, r.powerSpeed != FALSE, r.leakFix != FALSE,
                                    r.reinstall != FALSE, count)) {
        dotTips[n] = tip;
        tipShown.insert(std::make_pair(n, 0));
      }
      ++n;
    }
  }
  PlaceDotTips();
}

void CSpeedChart::RefreshDots() {
  for (size_t i = 0; i < dots.size(); ++i) {
    CChartItem* dot = dots[i];
    if (!dot) continue;
    dot->normalImage = DotImageFor(static_cast<int32_t>(i));
    dot->hasNewItems = !newItemsByRecord[static_cast<int32_t>(i)].empty();
    dot->ShowImage(deleteMode ? GetSkin(kDotDeleteSkin) : dot->normalImage);
  }
  RefreshBadges();
}

void CSpeedChart::RefreshBadges() {
  for (size_t i = 0; i < newItemBadges.size(); ++i) {
    CNewbornTip* badge = newItemBadges[i];
    if (!badge) continue;
    badge->count = static_cast<int32_t>(newItemsByRecord[static_cast<int32_t>(i)].size());
    const bool visible = badge->count != 0;
    if (visible != badge->IsVisible()) badge->SetVisible(visible);
  }
}

void CSpeedChart::UpdateSummaryLine() { summaryText.SetText(GetSummaryText()); }

LRESULT CSpeedChart::OnTipMouseOver(int32_t index) {
  auto tip = dotTips.find(index);
  return tip != dotTips.end() && tip->second && tip->second->mouseOver;
}

UINT ChartSpeedIcon(uint32_t bootTimeMs, int32_t beatPercent) {
  if (bootTimeMs == 0) return 34104;
  return ByBeatColour<UINT>(beatPercent, 34105, 34104, 34103);
}

// --- delete mode ------------------------------------------------------------------

LRESULT CSpeedChart::EnterDeleteMode() {
  // A drag or slide still running would rebuild the page under delete mode:
  // it ends here, on the page it was heading for.
  if (dragging) EndSliderMove();
  if (sliding) {
    thumbX = slideTargetX;
    OnSlideTick();
  }
  deleteMode = 1;
  CWbxBitmap* mark = GetSkin(kDotDeleteSkin);
  for (CChartItem* dot : dots) {
    if (!dot) continue;
    dot->deleteImage = mark;
    dot->ShowImage(mark);
    dot->deleteMode = TRUE;
  }
  RefreshBadges();
  CString f = Res(34390);
  deleteLink.SetText(Format(f.IsEmpty() ? L"{&#a=button:%d}完成" : f.GetString(), kChartCmdLeaveDeleteMode));
  DisableNavigation();
  if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
  erasedRecords.clear();
  RECT rc;
  ClientRect(&rc);
  MoveChildTo(&deleteLink, (rc.right - rc.left) - kDoneLinkFromRight, kHeaderLineTop);
  track.noHandCursor = TRUE;
  InvalidateChart();
  return 0;
}

LRESULT CSpeedChart::LeaveDeleteMode() {
  deleteMode = 0;
  for (size_t i = 0; i < dots.size(); ++i) {
    CChartItem* dot = dots[i];
    if (!dot) continue;
    dot->normalImage = DotImageFor(static_cast<int32_t>(i));
    dot->hasNewItems = !newItemsByRecord[static_cast<int32_t>(i)].empty();
    dot->ShowImage(dot->normalImage);
    dot->deleteMode = FALSE;
  }
  RefreshBadges();
  RECT rc;
  ClientRect(&rc);
  MoveChildTo(&deleteLink, (rc.right - rc.left) - kDeleteLinkFromRight, kHeaderLineTop);

  ReadSliderDays();
  if (allDayKeys.empty()) {
    CString t = Res(34408);
    deleteLink.SetText(t.IsEmpty() ? L"{&#color=0xb3b3b3}删除开机记录" : t.GetString());
    deleteLink.SetDisabled(true);
  } else {
    CString f = Res(34389);
    deleteLink.SetText(Format(f.IsEmpty() ? L"{&#a=button:%d}删除开机记录" : f.GetString(), kChartCmdEnterDeleteMode));
  }
  const bool erased = !erasedRecords.empty();
  if (erased) {
    MatchNewItems(kind7EntryNames);
    UpdateSummaryLine();
  }
  int32_t newestLive = 0;
  if (!recordsByDay.empty()) {
    for (auto it = recordsByDay.rbegin(); it != recordsByDay.rend() && !newestLive; ++it)
      for (const ChartRecord& r : it->second)
        if (!r.erased) {
          newestLive = it->first;
          break;
        }
    if (newestLive && erased) ShowPage(DaySlot(newestLive));
  }
  const int32_t lastLive = LastLiveDay(), firstLive = FirstLiveDay();
  if (recordsByDay.empty() || newestLive == 0) {
    DisableNavigation();
  } else if (firstLive && lastLive) {
    UpdateNavigation(firstLive, lastLive);
  }
  if (!firstLive && !lastLive) highlightSelected = 0;
  if (dateTip && lastLive && erased) {
    if (selectedDayKey == 0) {
      dateTip->text = ChartDateText(lastLive);
    } else if (!recordsByDay.empty()) {
      int32_t shown = recordsByDay.rbegin()->first;
      for (const auto& day : recordsByDay) {
        if (static_cast<uint32_t>(day.first) >= static_cast<uint32_t>(selectedDayKey)) {
          shown = day.first;
          break;
        }
      }
      dateTip->text = ChartDateText(shown);
      MoveSliderToDay(shown);
    }
  }
  if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
  track.noHandCursor = FALSE;
  InvalidateChart();
  return 0;
}

LRESULT CSpeedChart::OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (LOWORD(wParam)) {
    case kChartCmdNextPage:
      return OnNextPage();
    case kChartCmdPreviousPage:
      return OnPreviousPage();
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
  COLORREF oldBk = SetBkColor(hdc, 0xFFFFFF);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
  SetBkColor(hdc, oldBk);

  const int base = r.bottom - kPlotBaseFromBottom;
  const uint32_t days = static_cast<uint32_t>(recordsByDay.size());
  if (CWbxBitmap* xAxis = GetSkin9(34091)) xAxis->DrawRect(hdc, kValueAxisX, base, DayLeft(days) - 67, 5, 0);
  CWbxBitmap9Part* yAxis = GetSkin9(34092);
  if (yAxis) yAxis->DrawRect(hdc, kValueAxisX, 62, 4, (H - 172) + 35, 0);
  for (uint32_t i = 0; i < days; ++i) {
    if (highlightSelected && static_cast<int32_t>(i) == selectedColumn && !deleteMode) {
      int left = DayLeft(i) + 1;
      if (left <= 75) left = 79;
      FillSolid(hdc, left, 73, DayLeft(i + 1) - 1, (H - 172) + 90, 0xFDFAF3);
    } else {
      int x = DayLeft(i + 1);
      FillSolid(hdc, x, 63, x + 1, (H - 172) + 85, 0xFAF5EA);
    }
  }
  CWbxBitmap* markImage = GetSkin(34094);
  int markWidth = 4;
  if (markImage) {
    markImage->Load();
    if (markImage->FrameWidth()) markWidth = markImage->FrameWidth();
  }
  for (CWbxImageWnd* mark : gridMarks)
    FillSolid(hdc, mark->m_rect.left + markWidth + 2, mark->m_rect.top, DayLeft(days), mark->m_rect.top + 1, 0xFAF5EA);

  {
    // The line through the visible dots, with GDI+.
    ChartLinePen pen(hdc, 0xFF15C3E5, 3.0f);
    auto centre = [](CChartItem* dot) {
      return POINT{dot->m_rect.left + dot->Width() / 2, dot->m_rect.top + dot->Height() / 2};
    };
    size_t first = 0;
    while (first < dots.size() && !(dots[first] && dots[first]->IsVisible())) ++first;
    if (pen && first < dots.size()) {
      POINT c = centre(dots[first]);
      pen.Draw(77, ValueToY(0), c.x, c.y);
    }
    if (CWbxBitmap* origin = GetSkin(kDotPlainSkin)) {
      origin->Load();
      int axisW = yAxis ? (yAxis->Load(), yAxis->FrameWidth()) : 2;
      CWbxBitmap9Part* xAxisRec = GetSkin9(34091);
      int axisH = xAxisRec ? (xAxisRec->Load(), xAxisRec->Height()) : 3;
      DrawSkinFrame(origin, hdc, kValueAxisX + axisW / 2 - origin->FrameWidth() / 2,
                    base + axisH / 2 - origin->Height() / 2, 0);
    }
    if (pen) {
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
  if (!deleteMode) {
    for (size_t i = 0; i < dots.size(); ++i) {
      CChartItem* dot = dots[i];
      if (!dot || !dot->alive) continue;
      auto items = newItemsByRecord.find(static_cast<int32_t>(i));
      size_t c = items == newItemsByRecord.end() ? 0 : items->second.size();
      if (c == 0) continue;
      POINT pt = {0, 0};
      DotPosition(static_cast<int32_t>(i), &pt);
      RECT t;
      t.left = pt.x - dot->Width() / 2 - 2;
      t.top = pt.y - dot->Height() / 2 - 23;
      t.right = t.left + 10;
      t.bottom = t.top + 10;
      if (t.left <= 80) {
        t.left = 80;
        t.right = 90;
      }
      CString text = Format(L"+%d", static_cast<int>(c));
      HGDIOBJ oldFont = SelectObject(hdc, Font(5));
      COLORREF oldColour = SetTextColor(hdc, 0x0A95F8);
      // The box is narrower than any count: drawn unclipped, so that the
      // count stays readable instead of turning into an ellipsis.
      DrawTextW(hdc, text, text.GetLength(), &t, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
      SetTextColor(hdc, oldColour);
      SelectObject(hdc, oldFont);
    }
  }
  HGDIOBJ oldFont = SelectObject(hdc, Font(2));
  COLORREF oldColour = SetTextColor(hdc, 0xB3B3B3);
  RECT a = {120, 443, 176, 455}, b = {712, 443, 768, 455};
  DrawTextW(hdc, firstDateText, firstDateText.GetLength(), &a, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  DrawTextW(hdc, lastDateText, lastDateText.GetLength(), &b, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SetTextColor(hdc, oldColour);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
}

// --- host -------------------------------------------------------------------------

UINT CWndSpeedChart::GetLoadingOkMessage() { return GetChartLoadingOkMsg(); }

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
  if (days.size() < 7) {
    int64_t t = ChartNow();
    if (days.count(TodayDayKey())) t += kChartDaySeconds;
    for (size_t i = days.size(); i < 7; ++i) {
      m_chart.EnsureDay(static_cast<int32_t>(t));
      t += kChartDaySeconds;
    }
  }
  RECT empty = {0, 0, 0, 0};
  m_loading.Create(m_hWnd, empty, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  m_chart.Create(m_hWnd, empty, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  return 0;
}

void CWndSpeedChart::LayoutChildren() {
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  if (m_loading.m_hWnd) ::MoveWindow(m_loading.m_hWnd, 0, 0, r.right, r.bottom, TRUE);
  if (m_chart.m_hWnd) ::MoveWindow(m_chart.m_hWnd, 0, 0, r.right, r.bottom, TRUE);
}

void CWndSpeedChart::DrawBackground(HDC hdc, const RECT*) {
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  COLORREF old = SetBkColor(hdc, 0xFFFFFF);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
  SetBkColor(hdc, old);
}

LRESULT CWndSpeedChart::OnLoadingOk() {
  if (m_loading.m_hWnd) ::ShowWindow(m_loading.m_hWnd, SW_HIDE);
  if (m_chart.m_hWnd) ::ShowWindow(m_chart.m_hWnd, SW_SHOW);
  return 0;
}
