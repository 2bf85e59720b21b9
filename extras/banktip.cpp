/*
 * Shows a set of status texts in a small pop-up built from a layout file, and turns clicks and
 * hover changes on it into calls on the page's callback. CreatePopup makes the window, and its
 * WM_CREATE runs OnCreate, which finds the elements and registers this object as their event sink.
 * UpdateView can fill the elements after that; until OnCreate has obtained the resource object it
 * returns at once. Events come back through the two OnWeave methods, which pass them on only while
 * a callback is set.
 */
#include "extras/banktip.h"

#include "extras/site.h"
#include "module/config/openurl.h"
#include "ui/weave/elements.h"

namespace {

// The maker's browser's home page (a build setting), unless the page sets
// another.
const wchar_t* const kDefaultHomePage = kSiteBrowserHome;

void SetText(IWeaveElement* e, const CString& text) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  if (c) c->SetText(CComBSTR(text));
}

// An empty name still reaches SetImage, with a null handle, so the previous picture is not kept.
void SetImageNamed(IWeaveResource* resources, IWeaveElement* e, const CString& name) {
  if (!e) return;
  CComPtr<IWeaveImage> picture;
  e->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&picture));
  HWEAVEIMAGE image = nullptr;
  if (!name.IsEmpty()) resources->GetImage(CComBSTR(name), &image);
  if (picture) picture->SetImage(image);
  e->Redraw(FALSE);
}

}  // namespace

CBankTipPanel::~CBankTipPanel() {
  // The sinks go first, so that destroying the window cannot send an event into an object already
  // being torn down.
  UnadviseAllWeaveSinks(sinks);
  if (m_hWnd && IsWindow()) DestroyWindow();
}

HWND CBankTipPanel::CreatePopup(HWND page) {
  RECT empty = {0, 0, 0, 0};
  return Create(page, empty, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);
}

// The WM_CREATE handler ignores this result, so the window can exist without a finished page;
// later methods therefore test their pointers.
bool CBankTipPanel::OnCreate() {
  CString suite = suiteFolder.IsEmpty() ? GetSuiteFolderCached() : suiteFolder;
  if (!loader.Init(suite)) return false;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"BkoptPanel.xml";
  recipe.resourceFile = nullptr;
  recipe.parentWindow = m_hWnd;
  if (!BuildWeavePage(loader, recipe, parts) || !parts.root) return false;
  // The wanted root may be the layout's top element or lie deeper inside it.
  root = GetWeaveElementId(parts.root) == kBankTipRootId ? parts.root : FindWeaveDescendant(parts.root, kBankTipRootId);
  if (!root) return false;
  // Sized to the root whatever follows: the page places a window of that size.
  RECT r = {0, 0, 0, 0};
  root->GetRect(&r);
  MoveWindow(x, y, r.right - r.left, r.bottom - r.top, TRUE);
  if (FAILED(loader.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&resources))) ||
      !resources)
    return false;
  icon = FindWeaveChild(root, 3077, 0);
  title = FindWeaveChild(root, 3078, 0);
  description = FindWeaveChild(root, 3079, 0);
  statusIcon = FindWeaveChild(root, 3081, 0);
  statusLine = FindWeaveChild(root, kBankTipStatusLineId, 0);
  action = FindWeaveChild(root, kBankTipActionId, 0);
  // Sinks are registered only once all six elements exist.
  if (!icon || !title || !description || !statusIcon || !statusLine || !action) return false;
  AdviseWeaveSink(this, sinks, root);
  AdviseWeaveSink(this, sinks, action);
  AdviseWeaveSink(this, sinks, statusLine);
  return true;
}

void CBankTipPanel::UpdateView(const BankStatusTexts& t) {
  if (!resources) return;
  SetImageNamed(resources, icon, t.icon);
  for (auto* e : {&title, &description}) {
    SetText(*e, e == &title ? t.title : t.description);
    if (*e) (*e)->Redraw(FALSE);
  }
  SetImageNamed(resources, statusIcon, t.statusIcon);
  SetText(statusLine, t.statusText);
  if (statusLine) statusLine->Redraw(FALSE);
  if (action) {
    // The button shows only while there is an action text: the visible style is the first argument
    // to show it, the second to hide it.
    if (!t.actionText.IsEmpty()) {
      SetText(action, t.actionText);
      action->ModifyStyle(kWeaveStyleVisible, 0);
      action->Redraw(FALSE);
    } else {
      action->ModifyStyle(0, kWeaveStyleVisible);
    }
  }
  // With nothing for the lower part, window and root are cut to 93 high; a root top of 10 gives a
  // bottom of 103.
  if (t.statusIcon.IsEmpty() && t.statusText.IsEmpty() && t.actionText.IsEmpty() && root) {
    RECT r = {0, 0, 0, 0};
    root->GetRect(&r);
    RECT client = {0, 0, 0, 0};
    if (m_hWnd) GetClientRect(&client);
    if (m_hWnd && client.bottom - client.top != kBankTipShortHeight)
      SetWindowPos(HWND_TOP, r.left, r.top, r.right - r.left, kBankTipShortHeight, 0);
    r.bottom = r.top + kBankTipShortHeight;
    root->SetRect(&r, TRUE);
    root->Redraw(FALSE);
  }
}

LONG CBankTipPanel::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch*) {
  if (message != WM_COMMAND) return 0;
  if (LOWORD(wParam) == kBankTipActionId && HIWORD(wParam) == 0) {
    if (callback) callback->DoBankAction();
  } else if (lParam == kBankTipBrowserLink) {
    if (callback) callback->HideTip();
    OpenUrl(homePage.IsEmpty() ? kDefaultHomePage : homePage.GetString());
  }
  return 0;
}

// The page's timer stops while the pointer is over a watched element and starts again when it
// leaves.
LONG CBankTipPanel::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch*) {
  if ((newState & kWeaveStateHover) && callback) callback->StopTipTimer();
  if ((oldState & kWeaveStateHover) && callback) callback->StartTipTimer();
  return 0;
}
