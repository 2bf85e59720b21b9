/*
 * Builds a modal dialog's frame from a theme layout and puts a page window where the layout's body
 * was. OnInitDialog adjusts the window style and calls CreateContent, which loads the theme,
 * creates the element tree, finds body and title, loads the texts, hosts the page and finally sets
 * the title. Each step needs the results of earlier ones, so the first required step that fails
 * ends the build with 0. The page comes from a factory hook that must be filled beforehand.
 */
#include "ui/weave/tabdialog.h"

#include "module/config/skinconfig.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"
#include "platform/atlstr.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

// Installed by the entry layer before any dialog exists.
HookSlot<PageObjectFactory> g_pageFactory;

// Gives null when no factory is installed as well as when the factory has no page of this kind;
// CreateContent handles both alike.
CPageWindowObject* CreateHostedPage(int kind) {
  PageObjectFactory factory = g_pageFactory.Get();
  return factory ? factory(kind) : nullptr;
}

}  // namespace

HookSlot<PageObjectFactory>& TabDialogPageFactoryHook() { return g_pageFactory; }

CDlgWeavesTab::CDlgWeavesTab(IWeaveApplication* application, int pageKind)
    : m_application(application), m_pageKind(pageKind) {}

CDlgWeavesTab::~CDlgWeavesTab() {
  // The page goes first, while the frame it was placed in is still held; the releases then run
  // from the inner elements out to the window host and the application.
  delete m_page;
  m_page = nullptr;
  m_title.Release();
  m_body.Release();
  m_resources.Release();
  m_root.Release();
  m_windowHost.Release();
  m_application.Release();
}

const wchar_t* CDlgWeavesTab::TitleNameOfKind(int pageKind) {
  switch (pageKind) {
    case 2:
      return L"IDS_TITLE_RUN";
    case 4:
      return L"IDS_TITLE_HISTORY";
    case 6:
      return L"IDS_TITLE_BOOTTIME";
    default:
      return nullptr;
  }
}

LRESULT CDlgWeavesTab::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  EnsurePluginKernel();
  LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  // WS_CLIPCHILDREN keeps the dialog's own painting out of the area of the hosted page window.
  style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  style &= ~LONG(WS_CAPTION);
  style |= 0x0000C000;
  SetWindowLongW(m_hWnd, GWL_STYLE, style);
  // The frame drops its caption only once it is recalculated.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The result is not looked at: the dialog still opens when the content could not be built.
  CreateContent();
  CenterWindow();
  return TRUE;
}

int CDlgWeavesTab::CreateContent() {
  if (!m_application) return 0;
  CString theme = GetDefaultThemeFolder();
  if (!LoadWeaveTheme(m_application, theme)) return 0;

  CComPtr<IWeaveLayoutBuilder> builder;
  CreateWeaveObjectFromLoadedEngine(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                    reinterpret_cast<void**>(&builder));
  if (!builder) return 0;
  CString layout = theme;
  AppendPath(layout, L"VeloxOpt\\TabDlg.xml");
  CComBSTR blayout(layout);
  // Emptied before its address is passed, so that a repeated call does not leak the earlier host;
  // m_root is treated the same way below.
  m_windowHost.Release();
  if (FAILED(builder->CreateWindowFromXml(blayout, DWORD_PTR(m_hWnd), 0, &m_windowHost)) || !m_windowHost) return 0;
  CComPtr<IUnknown> root;
  if (FAILED(m_windowHost->GetRoot(&root)) || !root) return 0;
  m_root.Release();
  root->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&m_root));
  if (!m_root) return 0;

  m_body = FindWeaveChildElement(m_root, kBodyId, 0).p;
  m_title = FindWeaveChildControl(m_root, kTitleId, 0).p;
  if (!m_body || !m_title) return 0;

  CComPtr<IWeaveResource> resources;
  CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&resources));
  if (!resources) return 0;
  // The layout file is read a second time, now as the source of the texts that SetTitle looks up.
  if (FAILED(resources->LoadFromFile(0, blayout))) return 0;
  m_resources = resources;
  // Without the shared loader's application there is no registry; the
  // dialog still reads its own texts from the object it holds.
  if (IWeaveApplication* shared = GetSharedWeaveLoader().application) {
    CComPtr<IWeaveResourceRegistry> registry;
    if (SUCCEEDED(shared->GetResourceRegistry(&registry)) && registry)
      registry->RegisterResource(DWORD_PTR(m_hWnd), m_resources);
  }

  // Drops the page of an earlier call. Having no page is not a failure: the body then keeps its
  // place and the result is still 1.
  delete m_page;
  m_page = CreateHostedPage(m_pageKind);
  if (m_page) {
    // The values are handed over before CreateChild so that the page already has them when its
    // window is created.
    m_page->SetPageValues(m_firstPageValue, m_secondPageValue);
    RECT rc = {0, 0, 0, 0};
    m_body->GetRect(&rc);
    m_page->CreateChild(m_hWnd, rc);
    // The page window now shows where the body was.
    RECT empty = {0, 0, 0, 0};
    m_body->SetRect(&empty, FALSE);
  }

  SetTitle();
  return 1;
}

// The name is a key into the frame's resources, not the text itself: kind 4 looks up
// "IDS_TITLE_HISTORY", while kind 3 has no name and returns before any lookup.
void CDlgWeavesTab::SetTitle() {
  if (!m_title || !m_resources) return;
  const wchar_t* name = TitleNameOfKind(m_pageKind);
  if (!name) return;
  CString text = GetWeaveResourceString(&m_resources.p, name);
  if (!text.IsEmpty()) SetWeaveControlText(m_title, text);
}
