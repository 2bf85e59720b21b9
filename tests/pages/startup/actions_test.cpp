// The startup list's item actions: the requests from the row's buttons, its
// menu, right and double clicks; the confirmations in their order with the
// dialog each one takes; the change, the notices after it, the deleted rows,
// the tab numbers and the related entries handed to the refresh worker; and
// the worker stopped before the page's model goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pages/startup/runspage.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/common/fake_startupitem.h"
#include "tests/pages/startup/startup_fixture.h"
#include "tests/ui/framework/dialog_script.h"
#include "ui/weave/optalert.h"

namespace {

using namespace startup_test;
using velox_test::FakeStartupItem;

// An item whose rules, texts and menu answer the case sets.
class ActionItem : public FakeStartupItem {
 public:
  using FakeStartupItem::FakeStartupItem;
  // The cases call an item risky when this is 1. With the alert available, the page then warns
  // with the effect text of the item's state and leaves ConfirmDisable alone.
  int rule = 0;
  // Keyed by state: 2 enabled, 1 delayed, 0 disabled. A state without an entry gives an empty
  // text, which the page takes as nothing to warn about.
  std::map<int32_t, std::wstring> riskByState;
  int confirm = 0;
  std::wstring first, second;
  int confirmAsked = 0;
  // -1 means ConfirmDisable has not been called yet, so a real 0 or 1 from the page can be told
  // from no call.
  int styledSeen = -1;
  int task = 0;
  // Delaying is allowed unless a case sets 0; delayReason matters only then.
  int canDelay = 1;
  std::wstring delayReason;
  // The command the menu returns as if it had been picked; 0 stands for a menu closed without a
  // choice.
  UINT menuAnswer = 0;
  int menus = 0;
  int opened = 0;

  std::wstring GetStateText() override { return state == 1 ? L"已延迟" : state == 0 ? L"已禁用" : L"已开启"; }
  int32_t GetRuleFlag() override { return rule; }
  std::wstring GetStateEffectText() override {
    auto it = riskByState.find(state);
    return it == riskByState.end() ? std::wstring() : it->second;
  }
  // Hands out both texts whatever the result is, so a case can set texts and a 0 answer
  // independently. Either pointer may be null.
  int ConfirmDisable(std::wstring* a, std::wstring* b, int styled) override {
    ++confirmAsked;
    styledSeen = styled;
    if (a) *a = first;
    if (b) *b = second;
    return confirm;
  }
  int IsScheduledTask() override { return task; }
  int CanDelay() override { return canDelay; }
  std::wstring GetDelayBlockReason() override { return delayReason; }
  UINT ShowContextMenu(HWND) override {
    ++menus;
    return menuAnswer;
  }
  void OpenFolder() override { ++opened; }
};

// A list page whose dialogs are recorded and answered from a list; with
// `real` set they are the real dialogs.
class ScriptedRunsPage final : public CRunsPage {
 public:
  std::vector<std::wstring> shown;
  bool real = false;
  // Starts again at the first answer, so leftovers of an earlier case are not used. The record in
  // `shown` is not touched; RunActionCases clears it separately.
  void Answers(std::vector<INT_PTR> next) {
    m_answers = std::move(next);
    m_next = 0;
  }

 protected:
  // One list serves the four kinds of dialog, in the order they come up. When it runs out the
  // answer is 2 (IDCANCEL), so a dialog the case did not expect is declined and also turns up in
  // `shown`. A notice that follows a change gets this 2 as well: with answers {6} the warning
  // takes the 6 and the notice the 2, and the change stands.
  INT_PTR Answer() {
    if (m_next < m_answers.size()) return m_answers[m_next++];
    return 2;
  }
  INT_PTR ShowOptAlert(HWND owner, int mode, HWND notify, const wchar_t* text) override {
    // " notify " is written only when the window passed is the page's own. The test for null comes
    // first so that a null window does not match a page that has no window yet.
    shown.push_back(L"optalert " + std::to_wstring(mode) + (notify && notify == m_hWnd ? L" notify " : L" ") + text);
    return real ? CRunsPage::ShowOptAlert(owner, mode, notify, text) : Answer();
  }
  INT_PTR ShowAlert(HWND owner, const wchar_t* title, const wchar_t* message, const wchar_t* note,
                    const wchar_t* okCaption) override {
    // Null note and caption are written as empty, so a plain alert reads "alert title|message||"
    // with both trailing bars.
    shown.push_back(std::wstring(L"alert ") + title + L"|" + message + L"|" + (note ? note : L"") + L"|" +
                    (okCaption ? okCaption : L""));
    return real ? CRunsPage::ShowAlert(owner, title, message, note, okCaption) : Answer();
  }
  INT_PTR ShowMessageBox(const wchar_t* text, UINT type) override {
    wchar_t t[16];
    // The type is written in hex: MB_OKCANCEL with MB_ICONQUESTION is 0x21 and gives " 21", plain
    // MB_OK gives " 0". The longest result is a blank and eight digits, which fits the 16
    // characters.
    swprintf(t, 16, L" %x", type);
    shown.push_back(std::wstring(L"box ") + text + t);
    return real ? CRunsPage::ShowMessageBox(text, type) : Answer();
  }
  LONG ShowWeaveMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) override {
    shown.push_back(std::wstring(L"weave ") + caption + L"|" + text);
    return real ? CRunsPage::ShowWeaveMessageBox(text, caption, type) : LONG(Answer());
  }

 private:
  std::vector<INT_PTR> m_answers;
  size_t m_next = 0;
};

// A list page over the suite's entries, with the alert's package chosen by
// the case.
struct ActionPage {
  // The page is given pointers to the host, owner, tab selection and tab numbers, so these are
  // declared before it and outlive it.
  Host host;
  velox_test::FakeMainPanel owner;
  FakeTabSel tabSel;
  RecordingTabNumbers tabs;
  std::unique_ptr<ScriptedRunsPage> page;
  BOOL created = FALSE;
  // An ASSERT cannot be used in a constructor, so the outcome is only kept in `created`; each case
  // has to assert it before it touches the page.
  explicit ActionPage(const std::wstring& package = std::wstring()) {
    page.reset(new ScriptedRunsPage);
    page->alertPackage = package.c_str();
    created = CreatePageWithRunRows(*page, host, &owner, &tabSel, &tabs);
  }
  ~ActionPage() {
    // The page goes first and the messages left over from its end are pumped while the host and
    // the owner still exist.
    page.reset();
    DrainMessages();
  }
  // Gives the first item of the category with exactly this name, or null when the model, the
  // category or the name is not there. The pointer is borrowed, and callers assert it before use.
  IStartupItem* Find(const wchar_t* category, const wchar_t* name) {
    IStartupGroup* group = page->model() ? page->model()->FindGroup(category) : nullptr;
    for (int i = 0; group && i < group->GetCount(); ++i)
      if (group->GetItem(i) && group->GetItem(i)->GetName() == name) return group->GetItem(i);
    return nullptr;
  }
  // Finding a row with RowOf is not enough: the row must also be among the list's children now. An
  // item without a row counts as not listed.
  bool Listed(IStartupItem* item) {
    IWeaveElement* row = page->RowOf(item);
    for (ULONG i = 0; row && i < GetWeaveChildCount(page->list()); ++i)
      if (ChildAt(page->list(), i) == row) return true;
    return false;
  }
};

// Writes a zip with a single entry into the suite's folder and returns its path. The entry's name
// is what matters: with "OptAlert.xml" the page reports the alert as available, with "readme.txt"
// it does not.
std::wstring PackageWith(const char* entry, const wchar_t* name) {
  const std::wstring path = kSuite.Root() + L"\\" + name;
  velox_test::WriteFileBytes(path, velox_test::OneEntryZip(entry, "<layout id=\"1\"/>"));
  return path;
}

// The name is part of the filter that the parent test at the end passes to RunInFixtureSuite; a
// renamed class would drop out of that run.
class StartupActions : public InSuiteTest {};

// --- The confirmations, over items whose answers the case sets ---------------------

enum class Via { ActionButton, Menu, RightClick };

// The tables fill this by position, so a field added or moved here shifts the values in each row
// below. States are 2 enabled, 1 delayed and 0 disabled.
struct ActionCase {
  const char* what;
  int32_t state;
  // Non-zero makes the toggle a delete instead of a change of state.
  int invalid;
  int rule;
  std::map<int32_t, std::wstring> risk;
  int confirm;
  const wchar_t* first;
  const wchar_t* second;
  int task;
  // What the item answers to a change or delete: 0 accepts it, -1 refuses it.
  int setResult;
  Via via;
  // Used only with Menu and RightClick, where it becomes the menu's answer. The action button
  // shows no menu.
  UINT command;
  std::vector<INT_PTR> answers;
  std::vector<std::wstring> shown;
  // The requests that reach the item, in order: 0 disable, 1 delay, 2 enable, 3 delete. Empty
  // means the user was asked and declined, or nothing was chosen.
  std::vector<int32_t> calls;
  bool listed;  // the row after the action
  // 1 as soon as a change was tried, even if the item refused it; 0 when it was declined before
  // that or the menu was dismissed.
  int tabUpdates;
};

// The notice after a disable that was confirmed by two texts. `shown` is compared as whole
// strings, so the markup and the blanks here must match the page's text exactly.
const wchar_t kHint[] =
    L"[.]size=10;bold=false;color=rgb(62,62,62);[/.]若遇到问题，可以在[.]size=10;bold=false;color=rgb(0,128,255);[/.]"
    L" 优化记录 [.]size=10;bold=false;color=rgb(62,62,62);[/.]中恢复。";

// Gives each case a new item and row on the same page, performs the one action, then compares the
// dialogs, the requests to the item, the row, the deleted set and the tab updates with the table.
void RunActionCases(ActionPage& f, const std::vector<ActionCase>& cases) {
  // The items stay until the last case is done. Rows of earlier cases remain on the page, and
  // deletedItems() is looked up by address: an item freed early could hand its address to a later
  // one, which would then count as deleted.
  std::vector<std::unique_ptr<ActionItem>> items;
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.what);
    items.emplace_back(new ActionItem(L"Alpha", c.state));
    ActionItem* item = items.back().get();
    item->invalid = c.invalid;
    item->rule = c.rule;
    item->riskByState = c.risk;
    item->confirm = c.confirm;
    item->first = c.first ? c.first : L"";
    item->second = c.second ? c.second : L"";
    item->task = c.task;
    item->setResult = c.setResult;
    item->menuAnswer = c.command;
    f.page->CreateRow(item);
    IWeaveElement* row = f.page->RowOf(item);
    ASSERT_TRUE(row);
    // The records are cleared after the row is made, so that what is compared below comes from the
    // action alone.
    f.page->shown.clear();
    f.page->Answers(c.answers);
    f.tabs.updates = 0;
    f.tabs.senders.clear();
    switch (c.via) {
      case Via::ActionButton:
        ASSERT_TRUE(Click(row, CRunsPage::kActionButtonId));
        break;
      case Via::Menu:
        ASSERT_TRUE(Click(row, CRunsPage::kMenuButtonId));
        EXPECT_EQ(item->menus, 1);
        break;
      case Via::RightClick: {
        const ULONG n = GetWeaveChildCount(f.page->list());
        // The list's notification carries a position and not an element, so the row has to be
        // found among the children. -1 means it is not there, and the case stops before a wrong
        // row is clicked.
        LONG at = -1;
        for (ULONG i = 0; i < n; ++i)
          if (ChildAt(f.page->list(), i) == row) at = LONG(i);
        ASSERT_GE(at, 0);
        velox_test::EngineFn<PFN_SandboxWeaveListNotify>("SandboxWeaveListNotify")(f.page->root(), CRunsPage::kListId,
                                                                                   at, NM_RCLICK);
        EXPECT_EQ(item->menus, 1);
        break;
      }
    }
    EXPECT_EQ(f.page->shown, c.shown);
    EXPECT_EQ(item->Calls(), c.calls);
    EXPECT_EQ(f.Listed(item), c.listed);
    // A row missing from the list and an item in the deleted set must go together: a refused or
    // declined delete leaves the item out of the set.
    EXPECT_EQ(f.page->deletedItems().count(item) != 0, !c.listed);
    EXPECT_EQ(f.tabs.updates, c.tabUpdates);
    // One sender is recorded for each update, so both counts must agree.
    EXPECT_EQ(f.tabs.senders.size(), size_t(c.tabUpdates));
    if (c.listed) {
      // The row shows the state the item has now.
      EXPECT_EQ(TextOf(row, CRunsPage::kStateId), item->GetStateText());
    }
  }
}

TEST_F(StartupActions, ConfirmationsInOrderWithTheAlertAvailable) {
  ActionPage f(PackageWith("OptAlert.xml", L"alert_present.ui"));
  ASSERT_TRUE(f.created);
  // The category is not one of the suite's, which keeps the suite's own rows out of the list while
  // the cases add theirs.
  f.page->ShowCategory(L"none");
  // Each state has a text of its own, which shows when the page reads it. For an enabled item the
  // warning carries the text of state 2; after the 6 the state is 0 and the notice carries the
  // text of state 0. A delayed item's warning carries the text of state 1.
  const std::map<int32_t, std::wstring> risk = {
      {2, L"禁止后将无法自动更新"}, {1, L"延迟中：禁止后将无法自动更新"}, {0, L"已禁止，可在优化记录中恢复"}};
  const std::wstring deleteAlert =
      L"alert 确认要删除以下启动项？|Alpha|被删除的启动项将从系统注册表中清除，无法恢复|继续删除";
  // In the records, optalert mode 2 is the question and mode 0 the notice after the change. The
  // optalert goes on with 6 (IDYES), the framework alert with 1 (IDOK), and 2 (IDCANCEL) declines
  // both. Only a disable asks for a confirmation: a risky item with its effect text, otherwise two
  // texts through the optalert and a single one through the message box. A delete has its own
  // question, and enabling and delaying ask nothing.
  const std::vector<ActionCase> cases = {
      {"plain disable asks nothing",
       2,
       0,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {},
       {},
       {0},
       true,
       1},
      {"risky, confirmed: the warning, then the notice of the new state",
       2,
       0,
       1,
       risk,
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {6},
       {L"optalert 2 禁止后将无法自动更新", L"optalert 0 notify 已禁止，可在优化记录中恢复"},
       {0},
       true,
       1},
      {"risky, declined",
       2,
       0,
       1,
       risk,
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {2},
       {L"optalert 2 禁止后将无法自动更新"},
       {},
       true,
       0},
      {"risky delayed item: the warning still has its confirm button",
       1,
       0,
       1,
       risk,
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {6},
       {L"optalert 2 延迟中：禁止后将无法自动更新", L"optalert 0 notify 已禁止，可在优化记录中恢复"},
       {0},
       true,
       1},
      {"risky with no text: straight to the change",
       2,
       0,
       1,
       {},
       1,
       L"一",
       L"二",
       0,
       0,
       Via::ActionButton,
       0,
       {},
       {},
       {0},
       true,
       1},
      {"two confirmation texts: the alert, then the history hint",
       2,
       0,
       0,
       {},
       1,
       L"可能导致",
       L"无法更新",
       0,
       0,
       Via::ActionButton,
       0,
       {6},
       {L"optalert 2 无法更新", std::wstring(L"optalert 0 notify ") + kHint},
       {0},
       true,
       1},
      {"two confirmation texts, declined",
       2,
       0,
       0,
       {},
       1,
       L"可能导致",
       L"无法更新",
       0,
       0,
       Via::ActionButton,
       0,
       {2},
       {L"optalert 2 无法更新"},
       {},
       true,
       0},
      {"one confirmation text: the message box",
       2,
       0,
       0,
       {},
       1,
       L"确定禁止？",
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {IDOK},
       {L"box 确定禁止？ 21"},
       {0},
       true,
       1},
      {"the message box cancelled",
       2,
       0,
       0,
       {},
       1,
       L"确定禁止？",
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {IDCANCEL},
       {L"box 确定禁止？ 21"},
       {},
       true,
       0},
      {"enabling a risky item asks nothing",
       0,
       0,
       1,
       risk,
       1,
       L"一",
       L"二",
       0,
       0,
       Via::ActionButton,
       0,
       {},
       {},
       {2},
       true,
       1},
      {"an invalid item's button deletes",
       2,
       1,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::ActionButton,
       0,
       {1},
       {deleteAlert},
       {3},
       false,
       1},
      {"delete declined keeps the row",
       2,
       0,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::Menu,
       kStartupMenuDelete,
       {2},
       {deleteAlert},
       {},
       true,
       0},
      {"a scheduled task asks through the engine's box",
       2,
       0,
       0,
       {},
       0,
       nullptr,
       nullptr,
       1,
       0,
       Via::Menu,
       kStartupMenuDelete,
       {IDOK},
       {L"weave ruro|确认要删除以下计划任务？\r\nAlpha\r\n\r\n删除后下次启动系统时，将不再启动该计划任务"},
       {3},
       false,
       1},
      {"a refused delete keeps the row and says so",
       2,
       0,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       -1,
       Via::Menu,
       kStartupMenuDelete,
       {1},
       {deleteAlert, L"box 删除失败 0"},
       {3},
       true,
       1},
      {"a refused risky change shows no notice after it",
       2,
       0,
       1,
       risk,
       0,
       nullptr,
       nullptr,
       0,
       -1,
       Via::ActionButton,
       0,
       {6},
       {L"optalert 2 禁止后将无法自动更新"},
       {0},
       true,
       1},
      {"toggle from the menu",
       0,
       0,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::Menu,
       kStartupMenuToggle,
       {},
       {},
       {2},
       true,
       1},
      {"toggle of an invalid item from a right click deletes",
       0,
       1,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::RightClick,
       kStartupMenuToggle,
       {1},
       {deleteAlert},
       {3},
       false,
       1},
      {"delay", 2, 0, 0, {}, 0, nullptr, nullptr, 0, 0, Via::Menu, kStartupMenuDelay, {}, {}, {1}, true, 1},
      {"the second toggle on an enabled item disables, asking as any disable",
       2,
       0,
       0,
       {},
       1,
       L"可能导致",
       L"无法更新",
       0,
       0,
       Via::Menu,
       kStartupMenuUndelay,
       {6},
       {L"optalert 2 无法更新", std::wstring(L"optalert 0 notify ") + kHint},
       {0},
       true,
       1},
      {"the second toggle on a delayed item enables",
       1,
       0,
       0,
       {},
       0,
       nullptr,
       nullptr,
       0,
       0,
       Via::RightClick,
       kStartupMenuUndelay,
       {},
       {},
       {2},
       true,
       1},
      {"a dismissed menu", 2, 0, 0, {}, 0, nullptr, nullptr, 0, 0, Via::Menu, 0, {}, {}, {}, true, 0},
  };
  RunActionCases(f, cases);
  // Shows that the cases above ran with the package's layout found and not on the fallback that
  // the next test covers.
  EXPECT_TRUE(f.page->alertAvailable());
}

TEST_F(StartupActions, WithoutTheAlertTheFrameworkDialogsAskAndRisksAreNotShown) {
  // A package without the alert's layout, and one that is not there at all.
  for (const std::wstring& package :
       {PackageWith("readme.txt", L"alert_absent.ui"), kSuite.Root() + L"\\no_such_package.ui"}) {
    SCOPED_TRACE(std::string(package.begin(), package.end()));
    ActionPage f(package);
    ASSERT_TRUE(f.created);
    f.page->ShowCategory(L"none");
    // This text appears in none of the expected records below: without the layout the page asks
    // with the item's two confirmation texts, or not at all when the item has none.
    const std::map<int32_t, std::wstring> risk = {{2, L"禁止后将无法自动更新"}};
    // The framework alert goes on with 1, and no notice follows the change: the confirmed case
    // records one dialog, the request 0 and one tab update.
    const std::vector<ActionCase> cases = {
        {"risky: the confirmation texts in the framework alert",
         2,
         0,
         1,
         risk,
         1,
         L"可能导致",
         L"无法更新",
         0,
         0,
         Via::ActionButton,
         0,
         {1},
         {L"alert 可能导致|无法更新||"},
         {0},
         true,
         1},
        {"the framework alert declined",
         2,
         0,
         1,
         risk,
         1,
         L"可能导致",
         L"无法更新",
         0,
         0,
         Via::ActionButton,
         0,
         {2},
         {L"alert 可能导致|无法更新||"},
         {},
         true,
         0},
        {"risky without confirmation texts asks nothing",
         2,
         0,
         1,
         risk,
         0,
         nullptr,
         nullptr,
         0,
         0,
         Via::ActionButton,
         0,
         {},
         {},
         {0},
         true,
         1},
    };
    RunActionCases(f, cases);
    EXPECT_FALSE(f.page->alertAvailable());
  }
}

TEST_F(StartupActions, ConfirmDisableIsAskedOnlyWhenNotRiskyAndKnowsTheAlert) {
  ActionPage f(PackageWith("OptAlert.xml", L"alert_styled.ui"));
  ASSERT_TRUE(f.created);
  f.page->ShowCategory(L"none");
  ActionItem risky(L"Risky"), plain(L"Plain");
  // The rule is the only setting in which the two items differ, so a difference in confirmAsked
  // comes from it.
  risky.rule = 1;
  risky.confirm = plain.confirm = 1;
  for (ActionItem* item : {&risky, &plain}) f.page->CreateRow(item);
  // No answers are set, so a dialog that comes up is declined. That does not matter here:
  // confirmAsked and styledSeen record the question to the item, which comes before a dialog.
  f.page->ApplyItemAction(&risky, 0);
  f.page->ApplyItemAction(&plain, 0);
  EXPECT_EQ(risky.confirmAsked, 0);
  EXPECT_EQ(plain.confirmAsked, 1);
  EXPECT_EQ(plain.styledSeen, 1) << "rich-text confirmation texts when the alert can show them";
}

TEST_F(StartupActions, DelayThatCannotBeDoneShowsItsReasonOnly) {
  ActionPage f;
  ASSERT_TRUE(f.created);
  f.page->ShowCategory(L"none");
  // An empty reason must show no dialog at all, not an empty box.
  struct Case {
    const wchar_t* reason;
    std::vector<std::wstring> shown;
  } cases[] = {{L"该启动项暂不支持延迟启动。", {L"box 该启动项暂不支持延迟启动。 0"}}, {L"", {}}};
  for (const Case& c : cases) {
    ActionItem item(L"Slow");
    item.canDelay = 0;
    item.delayReason = c.reason;
    f.page->CreateRow(&item);
    f.page->shown.clear();
    f.tabs.updates = 0;
    // Goes straight to the command, as if the menu had already returned it, so the item's
    // menuAnswer plays no part.
    f.page->OnMenuCommand(&item, kStartupMenuDelay);
    EXPECT_EQ(f.page->shown, c.shown);
    EXPECT_TRUE(item.Calls().empty());
    // A delay that is blocked differs from one that is refused: the item is never asked to change,
    // so there is no tab update either, while a refused change still makes one.
    EXPECT_EQ(f.tabs.updates, 0);
  }
}

TEST_F(StartupActions, DoubleClickOpensTheFolderAndTheHistoryLinkReachesTheOwner) {
  ActionPage f;
  ASSERT_TRUE(f.created);
  f.page->ShowCategory(L"none");
  ActionItem item(L"Folder");
  f.page->CreateRow(&item);
  auto notify = velox_test::EngineFn<PFN_SandboxWeaveListNotify>("SandboxWeaveListNotify");
  // Position 0 is the item's row only because the category chosen above leaves the list without
  // rows of the suite.
  notify(f.page->root(), CRunsPage::kListId, 0, NM_DBLCLK);
  EXPECT_EQ(item.opened, 1);
  EXPECT_TRUE(item.Calls().empty());
  // Off every row: nothing.
  notify(f.page->root(), CRunsPage::kListId, -1, NM_DBLCLK);
  notify(f.page->root(), CRunsPage::kListId, -1, NM_RCLICK);
  EXPECT_EQ(item.opened, 1);
  EXPECT_EQ(item.menus, 0);
  // Set only after the clicks beside the rows. The menu's command calls OpenFolder just as the
  // double click did, so the count goes from 1 to 2.
  item.menuAnswer = kStartupMenuOpenFolder;
  notify(f.page->root(), CRunsPage::kListId, 0, NM_RCLICK);
  EXPECT_EQ(item.opened, 2);
  // The notice's history link, posted to the page window.
  PostMessageW(f.page->m_hWnd, GetAlertCallHistMessage(), 0, 0);
  // The message is posted and not sent, so the owner hears of it only once the queue is pumped.
  ASSERT_TRUE(PumpUntil([&] { return !f.owner.calls.empty(); }));
  EXPECT_EQ(f.owner.calls, std::vector<std::wstring>{L"SelectHistoryTab"});
}

// --- Over the stand-in service ------------------------------------------------------

TEST_F(StartupActions, RelatedEntriesFollowOnlyAChangeTheServiceMade) {
  ActionPage f;
  ASSERT_TRUE(f.created);
  // In EntryTable, Refuser and RefuserSvc share group 8, Plain and PlainSvc group 7. Only Refuser
  // is marked to refuse, so RefuserSvc would change if it were handed on.
  IStartupItem* refuser = f.Find(L"启动项", L"Refuser");
  IStartupItem* refuserSvc = f.Find(L"应用软件服务", L"RefuserSvc");
  IStartupItem* plain = f.Find(L"启动项", L"Plain");
  IStartupItem* plainSvc = f.Find(L"应用软件服务", L"PlainSvc");
  ASSERT_TRUE(refuser && refuserSvc && plain && plainSvc);
  // These counts leave out disabled entries: disabling one takes one off its category although its
  // row stays.
  const int services = f.page->GetItemCount(L"应用软件服务");
  const int runs = f.page->GetItemCount(L"启动项");

  // Refused: the row shows the state read back and nothing is handed on.
  ASSERT_TRUE(Click(f.page->RowOf(refuser), CRunsPage::kActionButtonId));
  EXPECT_EQ(refuser->GetState(), kStartStateEnabled);
  EXPECT_EQ(TextOf(f.page->RowOf(refuser), CRunsPage::kStateId), L"已开启");
  // Made: the entry of the same program in another category follows on the
  // worker's thread, and the tab numbers after the batch.
  ASSERT_TRUE(Click(f.page->RowOf(plain), CRunsPage::kActionButtonId));
  EXPECT_EQ(plain->GetState(), kStartStateDisabled);
  EXPECT_EQ(TextOf(f.page->RowOf(plain), CRunsPage::kStateId), L"已禁用");
  EXPECT_EQ(f.page->GetItemCount(L"启动项"), runs - 1);
  // The related entry is changed on the worker's thread, so it has to be waited for; its own state
  // is what ends the wait.
  ASSERT_TRUE(PumpUntil([&] { return plainSvc->GetState() == kStartStateDisabled; }));
  EXPECT_EQ(f.page->GetItemCount(L"应用软件服务"), services - 1);
  // Batches run in order: one posted for the refused change would have run first.
  EXPECT_EQ(refuserSvc->GetState(), kStartStateEnabled);
  // A refused toggle is silent, unlike a refused delete, which reports its failure in a box.
  EXPECT_TRUE(f.page->shown.empty());
}

// The proxy's box answers by itself; the framework's alert is clicked.
void SetProxyAnswer(LONG answer) {
  // The proxy has to be loaded first, since GetModuleHandleW finds only modules that are already
  // in the process.
  LoadUiProxy();
  auto set = reinterpret_cast<PFN_SandboxProxySetAnswer>(
      GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxySetAnswer"));
  // An ASSERT leaves only the function it stands in, and it needs that function to return void.
  ASSERT_TRUE(set);
  set(answer);
}
// Gives the record of the proxy's last box, or an empty string if the export is not found. It does
// not load the proxy, so SetProxyAnswer has to come first.
std::wstring ProxyLastCall() {
  wchar_t buf[2048] = {};
  auto last = reinterpret_cast<PFN_SandboxProxyLastCall>(
      GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxyLastCall"));
  if (last) last(buf, 2048);
  return buf;
}

// Shoots the first framework dialog on screen, then lets the script answer.
std::unique_ptr<fw_test::DialogScript> g_script;
// The answers and the picture's name are globals because a timer callback has no parameter for the
// caller's own data.
std::vector<UINT> g_scriptAnswers;
// Null means no picture. Only the pointer is kept until the timer fires, so the name must live
// that long; the callers pass literals or null.
const wchar_t* g_shotName = nullptr;
bool g_shot = false;
// Returning TRUE keeps the enumeration going, so with several matches the last one found is kept.
BOOL CALLBACK FindFrameworkDialog(HWND w, LPARAM out) {
  if (IsWindowVisible(w) && GetPropW(w, L"VeloxOpt.DialogObject")) *reinterpret_cast<HWND*>(out) = w;
  return TRUE;
}
// Runs from the dialog's own message loop, which dispatches the timer while the call that opened
// the dialog is still blocked. It comes every 20 ms until a dialog is visible and then acts once.
void CALLBACK ShootThenAnswer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND w = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindFrameworkDialog, reinterpret_cast<LPARAM>(&w));
  if (!w) return;
  // Stopped before the picture and the script, so that a later tick cannot replace a script that
  // is already answering.
  KillTimer(nullptr, id);
  UpdateWindow(w);
  if (g_shotName) g_shot = SaveWindowPng(w, g_shotName);
  // Made only after the picture, since the script starts to close dialogs and the first one must
  // still be on screen.
  g_script.reset(new fw_test::DialogScript(g_scriptAnswers));
}
// Has to be called before the action that opens the dialog, because that action returns only when
// the dialogs are closed. The previous script is dropped first, so a null g_script afterwards
// means that no dialog came up.
void AnswerDialogs(std::vector<UINT> answers, const wchar_t* shot) {
  g_script.reset();
  g_scriptAnswers = std::move(answers);
  g_shotName = shot;
  g_shot = false;
  // With no window the system picks the timer's id and passes it to the callback, which needs it
  // to stop the timer.
  SetTimer(nullptr, 0, 20, &ShootThenAnswer);
}

TEST_F(StartupActions, DeletesThroughTheRealDialogs) {
  ActionPage f;
  ASSERT_TRUE(f.created);
  f.page->real = true;
  ShowWeaveElement(f.page->root(), TRUE);
  ShowWindow(f.host.hwnd, SW_SHOW);
  DrainMessages();

  // A run entry: the framework alert with its "继续删除" button.
  IStartupItem* gone = f.Find(L"启动项", L"Gone");
  ASSERT_TRUE(gone);
  const int runs = f.page->GetItemCount(L"启动项");
  AnswerDialogs({IDOK}, L"startup_delete_alert.png");
  f.page->OnMenuCommand(gone, kStartupMenuDelete);
  // Only the timer callback sets this, and only when it has found a dialog.
  ASSERT_TRUE(g_script);
  ASSERT_EQ(g_script->seen.size(), 1u);
  EXPECT_FALSE(g_script->gaveUp);
  EXPECT_TRUE(g_script->seen[0].alert);
  EXPECT_EQ(g_script->seen[0].title, L"确认要删除以下启动项？");
  EXPECT_EQ(g_script->seen[0].message, L"Gone");
  EXPECT_EQ(g_script->seen[0].ok, L"继续删除");
  EXPECT_EQ(g_script->seen[0].note, L"被删除的启动项将从系统注册表中清除，无法恢复");
  EXPECT_TRUE(g_shot);
  g_script.reset();
  EXPECT_FALSE(f.Listed(gone));
  EXPECT_EQ(f.page->GetItemCount(L"启动项"), runs - 1);
  // The service's notice of the change and a category switch bring nothing back.
  f.page->ShowCategory(L"计划任务");
  f.page->ShowCategory(L"启动项");
  const ULONG left = GetWeaveChildCount(f.page->list());
  DrainMessages();
  EXPECT_EQ(GetWeaveChildCount(f.page->list()), left);
  // The model keeps the deleted entry and the page leaves it out: of the five run entries in the
  // table four rows are left, while the group still counts five.
  EXPECT_EQ(f.page->model()->FindGroup(L"启动项")->GetCount(), int(left) + 1);
  for (ULONG i = 0; i < GetWeaveChildCount(f.page->list()); ++i)
    EXPECT_NE(DataOf(ChildAt(f.page->list(), i)), reinterpret_cast<DWORD_PTR>(gone));

  // Refused by the service: the row stays and the page says so.
  IStartupItem* stuck = f.Find(L"启动项", L"Stuck");
  ASSERT_TRUE(stuck);
  // Two answers: the first OK confirms the delete, the second closes the box that reports the
  // failure.
  AnswerDialogs({IDOK, IDOK}, nullptr);
  f.page->OnMenuCommand(stuck, kStartupMenuDelete);
  ASSERT_TRUE(g_script);
  ASSERT_EQ(g_script->seen.size(), 2u);
  EXPECT_EQ(g_script->seen[1].lines, L"删除失败");
  g_script.reset();
  EXPECT_TRUE(f.Listed(stuck));
  EXPECT_EQ(f.page->deletedItems().count(stuck), 0u);

  // A scheduled task: the engine's box with the caption "ruro".
  f.page->ShowCategory(L"计划任务");
  IStartupItem* task = f.Find(L"计划任务", L"NightlyTask");
  ASSERT_TRUE(task && f.page->RowOf(task));
  // The answer has to be set before the command, because the proxy's box returns it at once and no
  // script is involved.
  SetProxyAnswer(IDCANCEL);
  f.page->OnMenuCommand(task, kStartupMenuDelete);
  EXPECT_NE(ProxyLastCall().find(L"caption=ruro text=确认要删除以下计划任务？\r\nNightlyTask\r\n\r\n"),
            std::wstring::npos)
      << ProxyLastCall();
  EXPECT_TRUE(f.Listed(task)) << "cancelled";
  SetProxyAnswer(IDOK);
  f.page->OnMenuCommand(task, kStartupMenuDelete);
  // Takes the IDOK back, so that it is not left set for cases that run later in the same process.
  SetProxyAnswer(0);
  EXPECT_FALSE(f.Listed(task));
  // NightlyTask is the only scheduled task in the table, so its category is now empty.
  EXPECT_EQ(f.page->GetItemCount(L"计划任务"), 0);
}

// --- The worker and the model --------------------------------------------------------

HWND g_pageWindow = nullptr;
// Both window hooks release this item. Setting it to null disarms them.
FakeStartupItem* g_heldItem = nullptr;
HHOOK g_cbt = nullptr;
// The system calls a CBT hook with HCBT_DESTROYWND just before a window is destroyed, with its
// handle in wParam. That ties the release to the moment the page's window goes. The call is always
// passed on, as a non-zero result would stop the window from being destroyed.
LRESULT CALLBACK ReleaseOnPageWindowEnd(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == g_pageWindow && g_heldItem) g_heldItem->Release();
  return CallNextHookEx(g_cbt, code, wParam, lParam);
}

TEST_F(StartupActions, ThePageWaitsForTheWorkersItemBeforeItsModelGoes) {
  auto f = std::make_unique<ActionPage>();
  ASSERT_TRUE(f->created);
  // The items are declared after the page and would go before it at the end of the scope; the
  // explicit f.reset() below ends the page while both still exist.
  FakeStartupItem held(L"held"), next(L"next");
  held.HoldNextCalls();
  f->page->worker().Post(0, {&held, &next});
  // Waits until the worker is inside the held call. Without this the page could be gone before the
  // worker had taken up the batch, and the case would show nothing.
  ASSERT_EQ(WaitForSingleObject(held.entered, 10000), DWORD(WAIT_OBJECT_0));
  // The held call ends only while the page is already going.
  g_pageWindow = f->page->m_hWnd;
  g_heldItem = &held;
  // The hook covers this thread only, which is enough because a window is destroyed by the thread
  // that made it.
  g_cbt = SetWindowsHookExW(WH_CBT, &ReleaseOnPageWindowEnd, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_cbt);
  f.reset();
  UnhookWindowsHookEx(g_cbt);
  g_heldItem = nullptr;
  // A wait of 0 only looks: the item's call must already be over when the page's destructor
  // returns.
  EXPECT_EQ(WaitForSingleObject(held.left, 0), DWORD(WAIT_OBJECT_0)) << "the page went before the item was done";
  EXPECT_TRUE(next.Calls().empty()) << "the worker stops after its current item";
}

HWND g_modelWindow = nullptr;
// The same release, tied to the model's window. When the page's window goes nothing is released,
// so the worker stays held for the whole of the page's wait.
LRESULT CALLBACK ReleaseOnModelWindowEnd(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == g_modelWindow && g_heldItem) g_heldItem->Release();
  return CallNextHookEx(g_cbt, code, wParam, lParam);
}

// Still inside the service when the page's wait ends: the model stays, so
// that the late item never runs on freed state.
TEST_F(StartupActions, AWorkerHeldPastTheWaitKeepsTheModel) {
  auto serviceObjects = reinterpret_cast<LONG(__stdcall*)()>(
      GetProcAddress(GetModuleHandleW(L"wbxkernl.dll"), "SandboxStartupLiveObjects"));
  ASSERT_TRUE(serviceObjects);
  // Taken before the page exists, so that anything above it at the end belongs to this page's
  // model.
  const LONG before = serviceObjects();
  auto f = std::make_unique<ActionPage>();
  ASSERT_TRUE(f->created);
  FakeStartupItem held(L"held");
  held.HoldNextCalls();
  f->page->worker().Post(0, {&held});
  ASSERT_EQ(WaitForSingleObject(held.entered, 10000), DWORD(WAIT_OBJECT_0));
  // The held call ends only once the page has given up waiting and lets
  // its model stop its notices.
  g_pageWindow = f->page->m_hWnd;
  // The page hands out its model as an interface; the cast reaches the concrete class, whose
  // window handle the hook needs.
  auto* model = dynamic_cast<CStartupRuns*>(f->page->model());
  ASSERT_TRUE(model && model->m_hWnd);
  g_modelWindow = model->m_hWnd;
  g_heldItem = &held;
  g_cbt = SetWindowsHookExW(WH_CBT, &ReleaseOnModelWindowEnd, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_cbt);
  f.reset();
  UnhookWindowsHookEx(g_cbt);
  g_heldItem = nullptr;
  // Here the call may still be running when the page is gone, so it gets time to end. The wait
  // also keeps `held` alive until the worker has left it.
  ASSERT_EQ(WaitForSingleObject(held.left, 10000), DWORD(WAIT_OBJECT_0));
  EXPECT_GT(serviceObjects(), before) << "the model was deleted under the worker";
}

}  // namespace

// --- The parent: lays out the suite and runs the copy -------------------------------------

namespace {

// Five run entries, two application services that belong with two of them,
// a scheduled task, and the plug-ins of two families (one disabled).
std::wstring EntryTable() {
  std::wstring t = L"exclusion = 0\n";
  // Adds one section to the table. `extra` goes after the fixed keys as it is, so each line in it
  // needs its own line end.
  auto add = [&](const std::wstring& name, int kind, int location, int state, const std::wstring& extra) {
    t += L"\n[entry]\nname = " + name + L"\nfile = C:\\Program Files\\" + name + L"\\" + name + L".exe\nnote = " +
         name + L" note\nkind = " + std::to_wstring(kind) + L"\nlocation = " + std::to_wstring(location) +
         L"\nstate = " + std::to_wstring(state) + L"\ntext = " + name + L" 说明\nadvice = 0\n" + extra;
  };
  // Entries with the same group number belong together, and refuse = 1 makes the service turn
  // changes down. Stuck has no group, as only its own delete is tried.
  add(L"Plain", 4, 3, 2, L"group = 7\n");
  add(L"Refuser", 4, 3, 2, L"group = 8\nrefuse = 1\n");
  add(L"Stuck", 4, 3, 2, L"refuse = 1\n");
  add(L"Quiet", 4, 3, 0, L"");
  add(L"PlainSvc", 2, 6, 2, L"group = 7\n");
  add(L"RefuserSvc", 2, 6, 2, L"group = 8\n");
  // The first two shell extensions start enabled and the third disabled; the explorer cases rely
  // on this for their title "(2)" and for the row that the option box hides.
  add(L"ShellExtA", 10, 7, 2, L"subtype = 6\n");
  add(L"ShellExtB", 10, 7, 2, L"subtype = 6\n");
  add(L"ShellExtC", 10, 7, 0, L"subtype = 6\n");
  add(L"SyncA", 10, 7, 2, L"subtype = 6\ngroup = 9\n");
  add(L"SyncB", 10, 7, 2, L"subtype = 6\ngroup = 9\n");
  // The service renumbers the entries after a deleted one: the deleted
  // ones come last, in the order the cases delete them from the end.
  add(L"NightlyTask", 3, 1, 2, L"");
  add(L"Gone", 4, 3, 2, L"");
  return t;
}

TEST(StartupActionsSuite, CasesPassInAFixtureSuite) {
  // This binary is also what runs inside the suite, so without the skip the copy could set up a
  // suite again.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  // The keys sort the plug-ins into families by the start of their names: ShellExt takes three
  // entries, Sync two. The filter runs the explorer page's cases too, so they share this table and
  // these families.
  RunInFixtureSuite(EntryTable(),
                    L"<?xml version=\"1.0\" encoding=\"utf-8\"?><chajian>"
                    L"<Class id=\"30\" name=\"右键菜单\"><key>ShellExt</key></Class>"
                    L"<Class id=\"31\" name=\"同步工具\"><key>Sync</key></Class></chajian>",
                    L"StartupActions.*:ExplorerActions.*");
}

}  // namespace
