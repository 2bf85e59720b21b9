// List boxes with row widgets and the skinned scroll bar, in a real parent
// window driven by real mouse input; screenshots of a filled and an empty
// list.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/errors/VNTL.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/buttons.h"
#include "ui/framework/fonts.h"
#include "ui/framework/listbox.h"
#include "ui/framework/scrollbar.h"
#include "ui/framework/skintable.h"
#include "ui/framework/tabcheck.h"
#include "ui/framework/textwnd.h"

namespace {

using namespace fw_test;

constexpr UINT kListId = 300;

// A parent that hands owner-draw requests back and records commands.
class CListParent
    : public CWindowImpl<CListParent, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW>> {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxListTestParent", CS_DBLCLKS, COLOR_WINDOW)

  struct Command {
    WORD id;
    WORD code;
    LPARAM lParam;
  };

  // The reflecting macro comes first, so owner-draw requests of our lists go back to them before
  // the parent's own handlers are tried.
  BEGIN_MSG_MAP(CListParent)
    WBX_REFLECT_LIST_MESSAGES()
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouse)
  END_MSG_MAP()

  HWND Open(int cx = 600, int cy = 400) {
    // The window has no border or caption, so its client area is the full cx by cy. With the
    // default size there is room right of and below the fixture's list, which some tests use.
    RECT r = {100, 100, 100 + cx, 100 + cy};
    HWND h = Create(nullptr, r, L"list parent");
    if (h) SetForegroundWindow(h);
    return h;
  }
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    commands.push_back({LOWORD(wParam), HIWORD(wParam), lParam});
    return 0;
  }
  // Records only messages at exactly (3, 4), the position the confirm list's test sends, so stray
  // moves of the real pointer stay out. They all go on to default handling.
  LRESULT OnMouse(UINT msg, WPARAM, LPARAM lParam, BOOL& handled) {
    if (lParam == MAKELPARAM(3, 4)) posted.push_back(msg);
    handled = FALSE;
    return 0;
  }
  // Counts since the parent was created, as no test clears `commands`. An expected count of 1
  // therefore also says that nothing came earlier.
  int CountCode(WORD code) const {
    int n = 0;
    for (const Command& c : commands) n += c.code == code;
    return n;
  }
  std::vector<Command> commands;
  std::vector<UINT> posted;
};

// A widget that counts what it gets and may take the clicks.
class CProbe : public CWbxWnd {
 public:
  // `takeClicks` is what the three button handlers return, TRUE meaning that the widget took the
  // click. `released` points to a counter that must outlive the widget.
  explicit CProbe(BOOL takeClicks = FALSE, int* released = nullptr) : m_take(takeClicks), m_released(released) {}
  ~CProbe() override {
    // Lets a test see when, and how often, the list deletes its widgets.
    if (m_released) ++*m_released;
  }
  void OnPaint(HDC hdc, int, int) override {
    RECT r = {0, 0, Width(), Height()};
    FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  void OnTimer() override { ++ticks; }
  BOOL OnLButtonDown(POINT) override { return m_take; }
  BOOL OnLButtonUp(POINT) override { return m_take; }
  BOOL OnLButtonDblClk(POINT) override { return m_take; }
  int ticks = 0;

 private:
  BOOL m_take;
  int* m_released;
};

// Takes a position and a size, not a right and bottom edge: y 6 with cy 8 ends at 14.
ListChildLayout ChildAt(int column, CWbxWnd* child, int x, int y, int cx, int cy, UINT id = 0,
                        UINT flags = kWbxVisible) {
  return {column, child, x, y, cx, cy, id, flags};
}

class ListTest : public ::testing::Test {
 protected:
  // The list is a child window, so the parent has to exist first. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_TRUE(parent.Open());
    RECT r = {10, 10, 410, 310};
    ASSERT_TRUE(list.Create(parent, r, kListId));
    // Set before the first row goes in. The list is 300 px high, so seven rows of 40 fit whole.
    list.m_rowHeight = 40;
  }
  void TearDown() override {
    // Destroying the parent takes the list's window with it, so both windows are gone before the
    // C++ objects are destroyed. The check covers a parent that was never created.
    if (parent.IsWindow()) parent.DestroyWindow();
  }
  // Appends a row and returns its index, or -1 when the id is already in use. Once inserted, the
  // child belongs to the list.
  int AddRow(int id, CWbxWnd* child = nullptr) {
    CWbxWnd* c = child ? child : new CProbe;
    ListChildLayout s = ChildAt(0, c, 0, 0, 20, 20);
    return list.InsertItem(-1, &s, 1, id);
  }
  // The rectangle is in the list's client coordinates, so callers pass points through ToScreen
  // with the list's window.
  RECT RowRect(int index) {
    RECT r = {};
    SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  CListParent parent;
  CWBListBox list;
};

using velox_test::DrainMessages;

// The colour of a skin frame's middle, as the zebra rows draw it.
COLORREF FrameColour(UINT skin, int frame) {
  CWbxBitmap* record = GetSkin(skin);
  record->Load();
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC because a fresh memory DC holds a monochrome bitmap, and one made to
  // match it would lose the colours.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 100, 40);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  record->DrawRow(dc, 0, 0, 100, frame);
  // Samples the middle of the 100 px row at half the skin's height.
  COLORREF c = GetPixel(dc, 50, record->Height() / 2);
  // The bitmap must be out of the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return c;
}

// --- rows -----------------------------------------------------------------------------------------

TEST_F(ListTest, RowIdsAreUniqueAndLookedUpByIndex) {
  EXPECT_EQ(AddRow(3), 0);
  EXPECT_EQ(AddRow(7), 1);
  int released = 0;
  auto* second = new CProbe(FALSE, &released);
  ListChildLayout s = ChildAt(0, second, 0, 0, 5, 5);
  // Id 7 is taken, so the insert is refused and the widget stays with the caller, who deletes it
  // below. The count of exactly one release shows that the list did not delete it too.
  EXPECT_EQ(list.InsertItem(-1, &s, 1, 7), -1);
  EXPECT_EQ(list.GetCount(), 2);
  delete second;  // not taken by the list
  EXPECT_EQ(released, 1);

  // An insert above repairs the cached indexes on the next lookup.
  ListChildLayout top = ChildAt(0, new CProbe, 0, 0, 5, 5);
  // Inserting at the top moves id 3 from index 0 to 1 and id 7 from 1 to 2.
  EXPECT_EQ(list.InsertItem(0, &top, 1, 11), 0);
  struct {
    int id;
    int index;
  } cases[] = {{11, 0}, {3, 1}, {7, 2}, {99, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(list.FindItemIndex(c.id), c.index) << c.id;
  // GetItemChild takes the row's id, not its index. A position past the last child and an unknown
  // id both give null.
  EXPECT_NE(list.GetItemChild(7, 0), nullptr);
  EXPECT_EQ(list.GetItemChild(7, 1), nullptr);
  EXPECT_EQ(list.GetItemChild(8, 0), nullptr);

  // Entries without a child are skipped; children keep their row fields.
  auto* a = new CProbe;
  auto* b = new CProbe;
  // The null entry leaves no gap: b is the third entry but becomes child 1.
  ListChildLayout children[] = {ChildAt(0, a, 1, 2, 3, 4, 21), ChildAt(0, nullptr, 0, 0, 1, 1),
                                ChildAt(0, b, 5, 6, 7, 8, 22)};
  EXPECT_EQ(list.InsertItem(-1, children, 3, 40), 3);
  EXPECT_EQ(list.GetItemChild(40, 0), a);
  EXPECT_EQ(list.GetItemChild(40, 1), b);
  EXPECT_EQ(list.GetItemChild(40, 2), nullptr);
  EXPECT_EQ(b->m_rect.left, 5);
  EXPECT_EQ(b->m_rect.bottom, 14);
  EXPECT_EQ(b->m_id, 22u);
  EXPECT_EQ(b->m_owner, static_cast<IWbxWndManager*>(&list));
}

TEST_F(ListTest, DeletedRowsReleaseTheirChildrenAndLeaveTheIdMap) {
  int released = 0;
  // Three rows of two counted widgets each, six in all; the row with -1 has no id to look up.
  for (int id : {1, 2, -1}) {
    ListChildLayout s[] = {ChildAt(0, new CProbe(FALSE, &released), 0, 0, 5, 5),
                           ChildAt(0, new CProbe(FALSE, &released), 5, 0, 5, 5)};
    list.InsertItem(-1, s, 2, id);
  }
  SendMessageW(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(list.FindItemIndex(1), -1);
  // Row 2 has moved up into the place of the deleted one.
  EXPECT_EQ(list.FindItemIndex(2), 0);
  // The id is free again.
  EXPECT_EQ(AddRow(1), 2);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // The two from the deleted row and the four still in the list. The row added in between holds an
  // uncounted probe.
  EXPECT_EQ(released, 6);
  EXPECT_EQ(list.FindItemIndex(2), -1);
  AddRow(5, new CProbe(FALSE, &released));
  // Destroying the window must release the rows that are still there, here the seventh counted
  // widget.
  list.DestroyWindow();
  EXPECT_EQ(released, 7);
}

TEST_F(ListTest, OnlyRowsWithAnIdGetTicks) {
  auto* withId = new CProbe;
  auto* withoutId = new CProbe;
  AddRow(4, withId);
  AddRow(-1, withoutId);
  EXPECT_EQ(list.FindItemIndex(-1), -1);
  // Once one widget has had three ticks, the other would have had some as well, which gives the
  // zero below its meaning.
  ASSERT_TRUE(PumpUntil([&] { return withId->ticks >= 3; }));
  EXPECT_EQ(withoutId->ticks, 0);
}

// A list whose own handling of a message throws.
class CThrowingList : public CWBListBox {
 public:
  static constexpr UINT kThrowMessage = WM_USER + 77;
  // Throws before the base class sees the message and passes the others on unchanged.
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (msg == kThrowMessage) throw std::runtime_error("list handling failed");
    return CWBListBox::ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
  }
};

// The window procedure stops the exception, answers as the base list does,
// and the thread's record says where it stopped.
TEST_F(ListTest, AnExceptionInTheListsHandlingStopsThereWithARecord) {
  CThrowingList l;
  RECT r = {0, 0, 100, 100};
  ASSERT_TRUE(l.Create(parent, r, 2));
  // Leaves an older record with code 1, so the check below shows that the caught exception
  // replaced it.
  VN_APP_ERROR(1, L"before");
  // Within one thread SendMessage calls the window procedure directly, so an exception that got
  // out would have to cross the system's code.
  EXPECT_EQ(SendMessageW(l, CThrowingList::kThrowMessage, 0, 0), 0);
  const wchar_t* line = nullptr;
  EXPECT_EQ(FormatErrorRecord(&line), kCaughtExceptionCode) << line;
  EXPECT_NE(wcsstr(line, L"|listbox.cpp|"), nullptr) << line;
  EXPECT_TRUE(IsWindow(l));
}

// Owner-draw requests go back to our lists only: another owner-drawn
// control, whatever its window's extra bytes hold, stays the parent's.
TEST_F(ListTest, OnlyOurListsGetTheirOwnerDrawRequestsBack) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VeloxListTestForeign";
  // Room for pointers to the list in the extra bytes. The loop below fills all 64 bytes, so a test
  // that trusted a window's extra bytes would mistake this control for one of ours.
  wc.cbWndExtra = 64;
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND foreign =
      CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(foreign, nullptr);
  for (int at = 0; at + static_cast<int>(sizeof(LONG_PTR)) <= 64; at += sizeof(LONG_PTR))
    SetWindowLongPtrW(foreign, at, reinterpret_cast<LONG_PTR>(&list));
  struct Case {
    HWND control;
    BOOL reflected;
  } cases[] = {{foreign, FALSE}, {list.m_hWnd, TRUE}, {nullptr, FALSE}};
  for (const Case& c : cases) {
    COMPAREITEMSTRUCT compare = {ODT_LISTBOX, kListId, c.control, 0, 0, 0, 0, 0};
    LRESULT result = 0;
    EXPECT_EQ(ReflectListMessage(parent, WM_COMPAREITEM, kListId, reinterpret_cast<LPARAM>(&compare), &result),
              c.reflected)
        << (c.control == foreign ? "another control"
            : c.control          ? "our list"
                                 : "no control");
  }
  // The window goes first, because a class cannot be unregistered while one of its windows exists.
  DestroyWindow(foreign);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST_F(ListTest, ColumnsShareTheFreeWidthByWeight) {
  struct Case {
    // Base width and weight. In the first case 600 - (385 + 91) leaves 124 free, and weight 1
    // takes it all: 385 + 124 = 509. In the third, 200 are free: the first column takes 150 and
    // the second the remaining 50 instead of another 150.
    std::vector<std::pair<int, float>> columns;
    int width;
    std::vector<std::pair<int, int>> want;  // x, width
  } cases[] = {
      {{{385, 1.0f}, {91, 0.0f}}, 600, {{0, 509}, {509, 91}}},
      {{{100, 0.5f}, {100, 0.5f}}, 400, {{0, 200}, {200, 200}}},
      {{{100, 0.75f}, {100, 0.75f}}, 400, {{0, 250}, {250, 150}}},  // the second gets what remains
      {{{300, 1.0f}, {300, 0.0f}}, 400, {{0, 300}, {300, 300}}},    // no free width
  };
  for (const Case& c : cases) {
    // A new list for each case, since columns add up.
    CWBListBox l;
    RECT r = {0, 0, 100, 100};
    ASSERT_TRUE(l.Create(parent, r, 1));
    for (const auto& col : c.columns) l.AddColumn(0, col.first, col.second);
    l.AddColumn(3, 10, 1.0f);  // no such section: nothing
    l.LayoutColumns(c.width);
    // Shows that the call for section 3 added nothing, and guards the index below.
    ASSERT_EQ(l.Sections().size(), 1u);
    const auto& cols = l.Sections()[0];
    ASSERT_EQ(cols.size(), c.want.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      EXPECT_EQ(cols[i].x, c.want[i].first) << c.width << " column " << i;
      EXPECT_EQ(cols[i].width, c.want[i].second) << c.width << " column " << i;
    }
  }
}

TEST_F(ListTest, WheelNotchesScrollLinesAndKeepTheRemainder) {
  for (int i = 0; i < 40; ++i) AddRow(100 + i);
  // A positive delta scrolls up one line for each full 120. 60 only fills the remainder, and the
  // next 60 completes a line. -250 gives two lines down with -10 left over, which -110 then makes
  // a full notch. Starting from row 8, the steps build on each other.
  struct Step {
    int delta;
    int top;
    int remainder;
  } steps[] = {{120, 7, 0}, {120, 6, 0}, {120, 5, 0}, {60, 5, 60}, {60, 4, 0}, {-250, 6, -10}, {-110, 7, 0}};
  SendMessageW(list, LB_SETTOPINDEX, 8, 0);
  ASSERT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 8);
  for (const Step& s : steps) {
    // The delta is the signed high word of wParam; going through short and WORD keeps the bits of
    // a negative one.
    SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(s.delta))), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), s.top) << s.delta;
    EXPECT_EQ(list.WheelRemainder(), s.remainder) << s.delta;
  }
  // Every line scrolled tells the parent.
  EXPECT_GE(parent.CountCode(kListScrolled), 6);
}

TEST_F(ListTest, ClicksReachRowWidgetsAndRowsTellTheParent) {
  auto* box = new COldCheckbox;
  auto* taker = new CProbe(TRUE);
  ListChildLayout children[] = {ChildAt(0, box, 10, 10, 16, 16, 55, kWbxVisible | kWbxAutoSize),
                                ChildAt(0, taker, 100, 10, 20, 20)};
  list.AddColumn(0, 200, 1.0f);
  list.LayoutColumns(0);
  list.InsertItem(-1, children, 2, 9);
  AddRow(10);
  UpdateWindow(list);
  RECT row0 = RowRect(0);

  // The check box's click arrives with 0x1001 and the row id.
  POINT onBox = {row0.left + 10 + box->Width() / 2, row0.top + 10 + box->Height() / 2};
  ASSERT_TRUE(MovePointer(ToScreen(list, onBox)));
  // Waits until the list itself has noticed the widget under the pointer, as the click goes out
  // right after.
  ASSERT_TRUE(PumpUntil([&] { return list.HoveredChild() == box; }));
  SendButton(true);
  ASSERT_TRUE(PumpUntil([&] { return box->m_pressed != FALSE; }));
  SendButton(false);
  ASSERT_TRUE(PumpUntil([&] { return parent.CountCode(kListChildCommand) == 1; }));
  EXPECT_TRUE(box->m_ticked);
  for (const auto& c : parent.commands)
    if (c.code == kListChildCommand) {
      // The command's id is the widget's, and lParam holds the id of the row, not its index.
      EXPECT_EQ(c.id, 55);
      EXPECT_EQ(c.lParam, 9);
    }
  // The box took the release: no row notification for it.
  EXPECT_EQ(parent.CountCode(kListRowLButtonUp), 0);

  // A double click on a widget that takes clicks still tells the parent.
  POINT onTaker = {row0.left + 110, row0.top + 20};
  ASSERT_TRUE(MovePointer(ToScreen(list, onTaker)));
  ASSERT_TRUE(PumpUntil([&] { return list.HoveredChild() == taker; }));
  // Sent without waiting in between, so that the second press falls within the double-click time.
  for (int i = 0; i < 2; ++i) {
    SendButton(true);
    SendButton(false);
  }
  ASSERT_TRUE(PumpUntil([&] { return parent.CountCode(kListRowDblClk) == 1; }));
  EXPECT_EQ(parent.CountCode(kListRowLButtonUp), 0);

  // A release on the row away from every widget does.
  RECT row1 = RowRect(1);
  // x = 300 lies right of the widgets in both rows, the furthest of which ends at 120.
  POINT free = {row1.left + 300, (row1.top + row1.bottom) / 2};
  ASSERT_TRUE(MovePointer(ToScreen(list, free)));
  ASSERT_TRUE(PumpUntil([&] { return list.HoveredChild() == nullptr; }));
  size_t before = parent.commands.size();
  SendButton(true);
  SendButton(false);
  ASSERT_TRUE(PumpUntil([&] { return parent.CountCode(kListRowLButtonUp) == 1; }));
  EXPECT_GT(parent.commands.size(), before);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(ListTest, RemovingAPressedWidgetDoesNotClickIt) {
  list.AddColumn(0, 100, 1.0f);
  list.LayoutColumns(0);
  // Three ways in which a widget can vanish while it holds the mouse. Their order matters: each
  // round inserts id 12 anew, which works because the first two remove the old row 12 and the
  // last, which leaves it, has no round after it.
  enum Way { kDeleteRow, kResetList, kDeleteWidget };
  for (Way way : {kDeleteRow, kResetList, kDeleteWidget}) {
    auto* box = new COldCheckbox;
    ListChildLayout s = ChildAt(0, box, 10, 10, 16, 16, 56, kWbxVisible | kWbxAutoSize);
    ASSERT_EQ(list.InsertItem(0, &s, 1, 12), 0);
    // A second row stays below. Its id differs by round, because row 13 is still there when the
    // second round starts.
    AddRow(13 + way);
    UpdateWindow(list);
    RECT row0 = RowRect(0);
    // The last round left the pointer where the box will be, so it is moved away first and the
    // next move really enters the new widget.
    ASSERT_TRUE(MovePointer(ToScreen(list, {row0.left + 300, row0.top + 15})));
    ASSERT_TRUE(PumpUntil([&] { return list.HoveredChild() == nullptr; }));
    ASSERT_TRUE(MovePointer(ToScreen(list, {row0.left + 15, row0.top + 15})));
    ASSERT_TRUE(PumpUntil([&] { return list.HoveredChild() == box; })) << way;
    SendButton(true);
    ASSERT_TRUE(PumpUntil([&] { return list.CapturedChild() == box; })) << way;
    if (way == kDeleteRow) SendMessageW(list, LB_DELETESTRING, 0, 0);
    if (way == kResetList) SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (way == kDeleteWidget) delete box;
    // The list must have forgotten the deleted widget, or the release below would go to a dangling
    // pointer.
    EXPECT_EQ(list.CapturedChild(), nullptr) << way;
    EXPECT_EQ(list.HoveredChild(), nullptr) << way;
    SendButton(false);
    ASSERT_TRUE(PumpUntil([] { return GetCapture() == nullptr; }));
    // A click command still on its way would arrive here, before the count is taken.
    DrainMessages();
    EXPECT_EQ(parent.CountCode(kListChildCommand), 0) << way;
  }
  // The widget deleted on its own left its row.
  EXPECT_EQ(list.GetItemChild(12, 0), nullptr);
  EXPECT_NE(list.FindItemIndex(12), -1);
}

TEST_F(ListTest, TheHotRowFollowsThePointerAndEndsOutsideTheList) {
  list.m_hotTracking = TRUE;
  // Four rows of 40 px fill 160 of the list's 300 px and leave an empty area below them.
  for (int i = 0; i < 4; ++i) AddRow(30 + i);
  UpdateWindow(list);
  for (int row : {1, 3, 0}) {
    RECT r = RowRect(row);
    ASSERT_TRUE(MovePointer(ToScreen(list, {300, (r.top + r.bottom) / 2})));
    ASSERT_TRUE(PumpUntil([&] { return list.HotRow() == row; })) << row;
  }
  // Below the last row: no hot row.
  ASSERT_TRUE(MovePointer(ToScreen(list, {300, RowRect(3).bottom + 20})));
  ASSERT_TRUE(PumpUntil([&] { return list.HotRow() == -1; }));
  ASSERT_TRUE(MovePointer(ToScreen(list, {300, 20})));
  ASSERT_TRUE(PumpUntil([&] { return list.HotRow() == 0; }));
  // Off the list the tick ends it.
  ASSERT_TRUE(MovePointer(ToScreen(parent, {500, 380})));
  ASSERT_TRUE(PumpUntil([&] { return list.HotRow() == -1; }));
}

TEST_F(ListTest, ZebraRowsCountFromEachGroupStart) {
  // Rows 0..2 with ids, row 3 without one (white), rows 4..6 after it.
  int ids[] = {1, 2, 3, -1, 5, 6, 7};
  for (int id : ids) AddRow(id);
  EXPECT_EQ(FindGroupStartIndex(&list, 0), 0);
  EXPECT_EQ(FindGroupStartIndex(&list, 3), 0);
  // Row 3 has no id and so starts the group of the rows after it, while row 3 itself still counts
  // to the group from row 0.
  EXPECT_EQ(FindGroupStartIndex(&list, 5), 3);
  // A selected row draws another frame, so the selection is cleared for the first picture.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  Shot shot(list);
  COLORREF odd = FrameColour(1008, 0), even = FrameColour(1008, 1);
  // If the two frames looked alike, the checks below would prove nothing.
  ASSERT_NE(odd, even);
  // The distance from the group's start decides: rows 0 and 2 are even, and rows 4, 5 and 6 lie 1,
  // 2 and 3 after row 3. They are sampled at x = 300, clear of the black probes at the left.
  struct {
    int row;
    COLORREF colour;
  } want[] = {{0, even}, {1, odd}, {2, even}, {3, RGB(255, 255, 255)}, {4, odd}, {5, even}, {6, odd}};
  for (const auto& w : want) {
    RECT r = RowRect(w.row);
    EXPECT_EQ(shot.At(300, (r.top + r.bottom) / 2), w.colour) << "row " << w.row;
  }
  // The selected row draws frame 2.
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  // A Shot is a picture of one moment, so the new selection needs a second one.
  Shot selected(list);
  RECT r1 = RowRect(1);
  EXPECT_EQ(selected.At(300, (r1.top + r1.bottom) / 2), FrameColour(1008, 2));
}

// --- the empty list -------------------------------------------------------------------------------

TEST_F(ListTest, AnEmptyListCentresItsImageAndText) {
  // A 32 px image and a 100 px text in a 400 px list.
  HDC screen = GetDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 32, 32);
  ReleaseDC(nullptr, screen);
  CWbxBitmap image(1u, kSkinBmp, 1);
  image.Attach(bmp);
  HFONT font = nullptr;
  std::wstring text = L"0000000000";
  // Looks for a digit width and a count that give exactly 100 px, such as 10 digits of 10 px.
  // Finding one ends both loops.
  for (int w = 10; w >= 5 && !font; --w) {
    HFONT f = CreateFontW(-16, w, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FIXED_PITCH, L"Courier New");
    SIZE size = {};
    HGDIOBJ old = SelectObject(g_hSkinDC, f);
    for (size_t n = 1; n <= 40; ++n) {
      std::wstring t(n, L'0');
      GetTextExtentPoint32W(g_hSkinDC, t.c_str(), static_cast<int>(n), &size);
      if (size.cx == 100) {
        text = t;
        font = f;
        break;
      }
    }
    SelectObject(g_hSkinDC, old);
    // A font that did not match is deleted here, after it has left the DC; the match is kept until
    // the end of the test.
    if (!font) DeleteObject(f);
  }
  // The positions below hold only for a text of exactly 100 px.
  if (!font) GTEST_SKIP() << "no font here draws a 100 px text";
  list.m_image = &image;
  list.m_text = text;
  list.m_font = font;
  list.m_textColour = RGB(0, 0, 255);
  RECT r = {10, 10, 410, 310};
  list.MoveWindow(&r);
  // Sent by hand, since the list already has this rectangle and moving it there again brings no
  // WM_SIZE.
  SendMessageW(list, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
  // Image 32, gap 10 and text 100 make a block of 142, so it starts at (400 - 142) / 2 = 129. The
  // text follows at 129 + 42 = 171, and the image's top is (300 - 32) / 2 = 134.
  EXPECT_EQ(list.BlockLeft(), 129);
  EXPECT_EQ(list.TextLeft(), 171);
  EXPECT_EQ(list.ImageTop(), 134);

  list.m_image = nullptr;
  list.LayoutNoItem(400, 300);
  // With no image the gap goes too: (400 - 100) / 2 = 150.
  EXPECT_EQ(list.TextLeft(), 150);

  list.m_image = &image;
  list.m_text = L"没有启动项";
  list.m_font = g_FontTable[2];
  list.m_textColour = RGB(0x55, 0x55, 0x55);
  list.m_image = GetSkin(34263);
  list.LayoutNoItem(0, 0);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  Shot shot(list);
  EXPECT_TRUE(shot.Save(L"framework_list_empty.png"));
  // The list was given g_FontTable[2] above and no longer uses this font.
  DeleteObject(font);
}

// --- the scroll bar -------------------------------------------------------------------------------

DWORD g_fakeNow = 0;
// Takes the place of GetTickCount, so a test sets how long a press was held instead of sleeping.
DWORD WINAPI FakeTicks() { return g_fakeNow; }

class ScrollTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    // Replaces the 40 of the base fixture before any row is added.
    list.m_rowHeight = 30;  // 300 px: 10 rows a page
    // 18 px wide and 200 high, ending at 410 like the list, whose right edge it covers.
    RECT br = {392, 10, 410, 210};
    ASSERT_TRUE(bar.Create(parent, br));
    // Over the list's right edge, as the pages place it.
    SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    bar.m_trackSkin = GetSkin(207);
    bar.m_thumbSkin = GetSkin(130);
    g_pfnScrollBarTicks = FakeTicks;
  }
  void TearDown() override {
    // The clock is a global, so it is put back for the tests that run after this one.
    g_pfnScrollBarTicks = &GetTickCount;
    ListTest::TearDown();
  }
  // Tells whether the list box's native scroll bar is on; the skinned bar is meant to replace it.
  bool OwnBarShown() { return (GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0; }
  COptScrollbar bar;
};

TEST_F(ScrollTest, TheBarShowsOnlyWhileTheRowsExceedAPage) {
  ASSERT_TRUE(bar.Attach(list));
  EXPECT_FALSE(bar.Attach(list));  // once
  for (int i = 0; i < 10; ++i) AddRow(i);
  // Wine's list box keeps nMax at count - 1 and nPage at the rows shown.
  EXPECT_EQ(bar.Info().nMax, 9);
  EXPECT_EQ(bar.Info().nPage, 10u);
  // nMax 9 means ten rows, just what a page of 10 holds, so there is nothing to scroll. The
  // eleventh row makes nMax 10 and brings the bar up.
  EXPECT_FALSE(bar.IsWindowVisible());
  EXPECT_FALSE(OwnBarShown());
  AddRow(10);
  EXPECT_EQ(bar.Info().nMax, 10);
  EXPECT_TRUE(bar.IsWindowVisible());
  for (int i = 11; i < 60; ++i) AddRow(i);
  EXPECT_FALSE(OwnBarShown());
  // A list box updates its own bar when it scrolls or loses a row, so both are tried to see that
  // the native bar stays off.
  SendMessageW(list, WM_KEYDOWN, VK_END, 0);
  EXPECT_FALSE(OwnBarShown());
  SendMessageW(list, LB_DELETESTRING, 0, 0);
  EXPECT_FALSE(OwnBarShown());
}

TEST_F(ScrollTest, ThumbHeightPositionsAndTheShortBar) {
  // 200 px over 100 rows, 10 shown: truncate(2 x 10) = 20, raised to 30.
  for (int i = 0; i < 100; ++i) AddRow(i);
  // Attached after the rows were added, so the bar has to read the range that is already there.
  ASSERT_TRUE(bar.Attach(list));
  EXPECT_EQ(bar.Info().nMax, 99);
  EXPECT_EQ(bar.ThumbHeight(), 30);
  struct {
    int pos;
    int y;
  } ys[] = {{0, 0}, {99, 200}, {33, 66}, {-1, -1}, {100, -1}};
  // The full height of 200 stands for positions 0 to 99, truncated: 33 x 200 / 99 = 66.7 gives 66.
  // A position outside the range gives -1.
  for (const auto& c : ys) EXPECT_EQ(bar.PosToY(c.pos), c.y) << c.pos;
  EXPECT_EQ(bar.YToPos(-5), 0);
  // A thumb of 30 can travel 200 - 30 = 170 px, so its top at 85 means 85 x 99 / 170 = 49.5,
  // truncated to 49. Tops above the bar count as 0.
  EXPECT_EQ(bar.YToPos(85), 49);
  EXPECT_EQ(bar.YToPos(170), 99);
  EXPECT_FALSE(bar.MoveThumb(-1, 0, nullptr, FALSE));
  EXPECT_FALSE(bar.MoveThumb(201, 0, nullptr, FALSE));

  // A bar no taller than its thumb maps every top to the start.
  bar.MoveWindow(392, 10, 18, 30);
  EXPECT_EQ(bar.ThumbHeight(), 30);
  EXPECT_EQ(bar.YToPos(0), 0);
  EXPECT_EQ(bar.YToPos(10), 0);
  RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The wheel goes by pages and not by the thumb's travel, so it still moves 10 rows on this bar.
  SendMessageW(bar, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(bar.Info().nPos, 10);
}

TEST_F(ScrollTest, TrackPressesPageOnlyWhenQuick) {
  for (int i = 0; i < 100; ++i) AddRow(i);
  ASSERT_TRUE(bar.Attach(list));
  ASSERT_EQ(bar.Info().nPos, 0);
  // Each case starts from the position the last one left. At position 20 the thumb's top is near y
  // = 40, so 5 is above it; at position 10 it covers about 20 to 50, so 30 is on it. The quick
  // press is held 250 ms, the slow one 350.
  struct {
    DWORD held;
    int y;
    int want;
  } cases[] = {
      {250, 150, 10},                // below the thumb, quick: a page down
      {350, 150, 10},                // too slow: nothing
      {250, 150, 20}, {250, 5, 10},  // above the thumb: a page up
      {100, 30, 10},                 // on the thumb: no paging
  };
  for (const auto& c : cases) {
    g_fakeNow = 1000;
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, c.y));
    // Moves the fake clock between press and release. Both messages are sent, not posted, so each
    // is handled before the next line.
    g_fakeNow += c.held;
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(5, c.y));
    EXPECT_EQ(bar.Info().nPos, c.want) << c.held << " ms at " << c.y;
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), c.want) << c.held << " ms at " << c.y;
  }
}

TEST_F(ScrollTest, AWheelNotchPagesTheTargetByThumbTrack) {
  for (int i = 0; i < 100; ++i) AddRow(i);
  ASSERT_TRUE(bar.Attach(list));
  SendMessageW(list, LB_SETTOPINDEX, 30, 0);
  // The bar is told to read the list's position, so that both start at 30.
  bar.SyncFromTarget();
  ASSERT_EQ(bar.Info().nPos, 30);
  // The system sends the wheel to the focus.
  ::SetFocus(bar);
  // Real input: a notch up over the bar.
  RECT br = {};
  bar.GetWindowRect(&br);
  ASSERT_TRUE(MovePointer({(br.left + br.right) / 2, (br.top + br.bottom) / 2}));
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_WHEEL;
  // A positive delta turns the wheel up, a page of 10 back from 30.
  in.mi.mouseData = WHEEL_DELTA;
  SendInput(1, &in, sizeof(in));
  ASSERT_TRUE(PumpUntil([&] { return bar.Info().nPos == 20; }));
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 20);
  EXPECT_FALSE(OwnBarShown());
}

TEST_F(ScrollTest, DraggingTheThumbScrollsTheTarget) {
  for (int i = 0; i < 100; ++i) AddRow(i);
  ASSERT_TRUE(bar.Attach(list));
  RECT br = {};
  bar.GetWindowRect(&br);
  ASSERT_TRUE(MovePointer({br.left + 5, br.top + 10}));
  SendButton(true);
  // Waits for the drag to start, so that the next move is taken as part of it.
  ASSERT_TRUE(PumpUntil([&] { return bar.Dragging() != FALSE; }));
  ASSERT_TRUE(MovePointer({br.left + 5, br.top + 95}));
  // The thumb was gripped 10 px below its top, so with the pointer at 95 its top is at 85, which
  // is position 49.
  ASSERT_TRUE(PumpUntil([&] { return bar.ThumbTop() == 85; }));
  SendButton(false);
  ASSERT_TRUE(PumpUntil([&] { return bar.Dragging() == FALSE; }));
  EXPECT_EQ(bar.Info().nPos, 49);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 49);
}

WNDPROC g_next = nullptr;
int g_seen = 0;
// Sits on top of the bar's thunk and hands each message down to it, so g_next must hold the
// procedure it replaced.
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ++g_seen;
  return CallWindowProcW(g_next, h, m, w, l);
}

TEST_F(ScrollTest, ABarDestroyedBeforeItsTargetGivesTheProcedureBack) {
  // Remembered before Attach puts the bar's thunk in its place, for comparison after the bar is
  // gone.
  WNDPROC own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(list, GWLP_WNDPROC));
  int slots = ThunkSlotsInUse();
  {
    COptScrollbar early;
    RECT br = {392, 10, 410, 210};
    ASSERT_TRUE(early.Create(parent, br));
    ASSERT_TRUE(early.Attach(list));
    EXPECT_EQ(reinterpret_cast<const BYTE*>(GetWindowLongPtrW(list, GWLP_WNDPROC)), early.Thunk());
    EXPECT_EQ(ThunkSlotsInUse(), slots + 1);
    early.DestroyWindow();
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(list, GWLP_WNDPROC)), own);
  }
  // The early bar has left its scope, and its thunk slot must be free again.
  EXPECT_EQ(ThunkSlotsInUse(), slots);
  for (int i = 0; i < 30; ++i) AddRow(i);
  // The list handles the wheel itself again: one notch is one line, not a page.
  SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);

  // Subclassed after the bar: the later procedure keeps working through the
  // orphaned thunk once the bar is gone.
  {
    COptScrollbar under;
    RECT br = {392, 10, 410, 210};
    ASSERT_TRUE(under.Create(parent, br));
    ASSERT_TRUE(under.Attach(list));
    g_next =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
    // The list's procedure is now CountingProc and not the thunk, so the old one cannot simply be
    // put back; the thunk has to go on passing messages through.
    under.DestroyWindow();
    int before = g_seen;
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 30);
    EXPECT_GT(g_seen, before);
  }
  // The list's last messages also run through CountingProc and the orphaned thunk.
  list.DestroyWindow();
}

TEST_F(ScrollTest, AZebraListWithWidgetsAndTheSkinnedBar) {
  list.m_rowHeight = 36;
  list.AddColumn(0, 40, 0.0f);
  list.AddColumn(0, 200, 1.0f);
  list.AddColumn(0, 60, 0.0f);
  list.LayoutColumns(0);
  const wchar_t* names[] = {L"开机助手",   L"输入法", L"云同步",   L"打印服务", L"更新检查", L"播放器托盘",
                            L"显卡控制台", L"网盘",   L"聊天工具", L"安全中心", L"天气"};
  for (int i = 0; i < 11; ++i) {
    auto* image = new CWbxImageWnd;
    image->SetImage(GetSkin(i % 2 ? 147 : 138));
    auto* text = new CWbxTextWnd;
    text->SetText(names[i]);
    auto* box = new COldCheckbox;
    ListChildLayout children[] = {ChildAt(0, image, 10, 6, 24, 24, 1, kWbxVisible | kWbxAutoSize),
                                  ChildAt(1, text, 0, 10, 150, 18, 2, kWbxVisible | kWbxAutoSize),
                                  ChildAt(2, box, 20, 10, 16, 16, 3, kWbxVisible | kWbxAutoSize)};
    // Row 5 has no id, so the stripes start a new group there.
    list.InsertItem(-1, children, 3, i == 5 ? -1 : 200 + i);
    // The list now owns the widget, but the pointer stays valid as long as the row exists.
    box->m_ticked = i % 3 == 0;
  }
  // A thumb of its own colour: the placeholder skins share their first
  // frame's colour.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP thumbBits = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, thumbBits);
  RECT all = {0, 0, 8, 8};
  HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  // The bitmap is taken out of the DC before it is handed to the thumb's skin.
  SelectObject(dc, old);
  DeleteDC(dc);
  CWbxBitmap thumb(2u, kSkinBmp, 1);
  thumb.Attach(thumbBits);
  bar.m_thumbSkin = &thumb;
  bar.m_grip = GetSkin(240);
  ASSERT_TRUE(bar.Attach(list));
  EXPECT_TRUE(bar.IsWindowVisible());
  // SaveScreenOf copies from the screen, so no other window may lie over the parent.
  SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Paints the parent and its children at once, before the picture is taken.
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  DrainMessages();
  EXPECT_TRUE(SaveScreenOf(parent, L"framework_list_zebra.png"));
  // `thumb` ends with this test while the bar's window lives until TearDown, so the bar must let
  // go of it first.
  bar.m_thumbSkin = nullptr;
}

// --- CConfirmListbox ------------------------------------------------------------------------------

TEST_F(ListTest, TheConfirmListForwardsTheMouseToItsParent) {
  CConfirmListbox confirm;
  RECT r = {420, 10, 590, 200};
  ASSERT_TRUE(confirm.Create(parent, r, 301));
  // Drops whatever arrived while the window was being created.
  parent.posted.clear();
  UINT msgs[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN,
                 WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_LBUTTONDBLCLK};
  for (UINT m : msgs) SendMessageW(confirm, m, 0, MAKELPARAM(3, 4));
  // Seven of the eight messages are expected. Draining the queue afterwards gives a forwarded
  // double click the chance to show up.
  ASSERT_TRUE(PumpUntil([&] { return parent.posted.size() >= 7; }));
  DrainMessages();
  // The first seven in the order sent; the double click is the one left out.
  std::vector<UINT> want(msgs, msgs + 7);
  EXPECT_EQ(parent.posted, want);
}

}  // namespace

// Registered before the tests run, so that the skins can be decoded when the first fixture needs
// them. GoogleTest deletes the environment.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
