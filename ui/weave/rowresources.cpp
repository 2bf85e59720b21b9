/*
 * Loads the icons, images and element templates for the lists and keeps them for the life of the
 * process. GetListTemplateRoot builds one element tree from a layout file; the template getters
 * search it by number on first use and store what they find in the same ListTemplates. Icons and
 * numbered images come from two further resource objects. The flags for work already done have no
 * lock, so the template getters belong on one thread.
 */
#include "ui/weave/rowresources.h"

#include <shlwapi.h>

#include "module/system/knownpath.h"
#include "module/config/skinconfig.h"
#include "module/suite/suite.h"
#include "platform/atlstr.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

// At process exit the engine may be gone before this module; releasing into
// it then would call a detached library.
bool EngineLoaded() { return GetModuleHandleW(L"weaves.dll") != nullptr; }

// Detach gives the reference up without a call into the engine and empties the pointer, so its own
// destructor does nothing later.
template <class T>
void DropAtUnload(CComPtr<T>& p) {
  if (!EngineLoaded())
    p.Detach();
  else
    p.Release();
}

// Empty when the tree could not be built; the getters keep that empty result too.
CComPtr<IWeaveElement> LookUp(WORD id) {
  ListTemplates& t = GetListTemplateRoot();
  if (!t.root) return CComPtr<IWeaveElement>();
  return FindWeaveDescendant(t.root, id);
}

}  // namespace

// --- Icons -------------------------------------------------------------------

const wchar_t* const kListItemIconNames[8] = {
    L"IDI_LOADING_1",
    L"IDI_OPT_ICON_ITEM_SELECT",
    L"IDI_SOFT_SEL_MARK",
    L"IDI_ICON_OPTIMIZED",
    L"IDI_ICON_PENDING",
    L"IDI_ICON_SOFT_DEFAULT_ICON_16",
    L"IDI_ICON_SOFT_DEFAULT_ICON_48",
    L"IDI_LOADING_CIRCLE",
};

// Images are stored in the order of kListItemIconNames, so an index means the same in both.
// Without a theme folder nothing is loaded, but the names are still asked of the shared resources.
ListItemIcons LoadListItemIcons() {
  ListItemIcons icons;
  IWeaveResource** slot = GetSharedListResources();
  CString path = GetSharedWeaveLoader().GetThemeFolder();
  if (!path.IsEmpty()) {
    AppendPath(path, L"VeloxOpt\\ResouceNew.xml");
    LoadWeaveResources(slot, path);
  }
  for (int i = 0; i < 8; ++i) icons.images[i] = GetWeaveResourceImage(slot, kListItemIconNames[i]);
  return icons;
}

const ListItemIcons& GetListItemIcons() {
  // Loaded at the first call only; a later change of theme folder is not picked up.
  static const ListItemIcons icons = LoadListItemIcons();
  return icons;
}

// --- Image cache -------------------------------------------------------------

ListImageCache::~ListImageCache() {
  if (resources && EngineLoaded()) resources->Release();
  resources = nullptr;
}

HWEAVEIMAGE ListImageCache::GetImage(LONG id) {
  if (!resources) return nullptr;
  auto it = images.find(id);
  if (it != images.end()) return it->second;
  HWEAVEIMAGE image = nullptr;
  CComBSTR type(L"PNG");
  // A failed load is not stored, so the next call for that id tries again.
  if (FAILED(resources->LoadImageResource(id, type, &image))) image = nullptr;
  if (image) images[id] = image;
  return image;
}

ListImageCache& GetListImageCache() {
  static ListImageCache cache;
  return cache;
}

// Fills the resources that GetImage reads; until this has succeeded, GetImage returns null.
HRESULT LoadListImageResources() {
  CString path = GetSuiteFolderCached();
  if (path.IsEmpty()) return E_FAIL;
  AppendPath(path, L"WrenBox\\VeloxOpt.dll");
  return LoadWeaveResourcesOnce(&GetListImageCache().resources, path);
}

// --- Templates ---------------------------------------------------------------

ListTemplates::~ListTemplates() {
  // Done by hand because the members' own destructors would release into the engine without asking
  // whether it is still loaded.
  DropAtUnload(titleTip);
  DropAtUnload(detailRows.image);
  DropAtUnload(detailRows.line);
  DropAtUnload(detailRows.header);
  DropAtUnload(detailRows.row);
  for (auto& g : iconRows) {
    DropAtUnload(g.second);
    DropAtUnload(g.first);
  }
  DropAtUnload(titleRow);
  DropAtUnload(root);
}

ListTemplates& GetListTemplateRoot() {
  static ListTemplates templates;
  static bool built = false;
  if (!built) {
    // Set before the attempt, so a failed build is not repeated: root stays null and later lookups
    // come back empty.
    built = true;
    CComPtr<IUnknown> tree;
    CreateWeaveOuterObject(&tree, L"VeloxOpt//ResouceNew.xml");
    if (tree) tree->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&templates.root));
  }
  return templates;
}

CComPtr<IWeaveElement> GetTitleRowTemplate() {
  ListTemplates& t = GetListTemplateRoot();
  if (!t.titleRowLooked) {
    t.titleRowLooked = true;
    // Assigning the raw pointer takes a reference of its own; the temporary drops its one at the
    // end of the statement.
    t.titleRow = LookUp(1043).p;
  }
  return t.titleRow;
}

const IconRowTemplates& GetIconRowTemplates(int flag) {
  ListTemplates& t = GetListTemplateRoot();
  // Any nonzero flag selects form 1: a flag of 5 looks up 2200 and 2201. Each form is looked up
  // once, separately.
  int form = flag ? 1 : 0;
  if (!t.iconRowsLooked[form]) {
    t.iconRowsLooked[form] = true;
    t.iconRows[form].first = LookUp(form ? 2200 : 1054).p;
    t.iconRows[form].second = LookUp(form ? 2201 : 1055).p;
  }
  return t.iconRows[form];
}

const DetailRowTemplates& GetDetailRowTemplates() {
  ListTemplates& t = GetListTemplateRoot();
  if (!t.detailRowsLooked) {
    t.detailRowsLooked = true;
    DetailRowTemplates& d = t.detailRows;
    d.row = LookUp(2137).p;
    d.header = LookUp(1137).p;
    d.line = LookUp(1138).p;
    if (CComPtr<IWeaveElement> image = LookUp(1288))
      image->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&d.image));
    // Measured once from the template: top 10 and bottom 34 give a height of 24.
    if (d.line) {
      RECT rc = {0, 0, 0, 0};
      if (SUCCEEDED(d.line->GetRect(&rc))) d.lineHeight = rc.bottom - rc.top;
    }
  }
  return t.detailRows;
}

CComPtr<IWeaveElement> GetTitleTipTemplate() {
  ListTemplates& t = GetListTemplateRoot();
  if (!t.titleTipLooked) {
    t.titleTipLooked = true;
    t.titleTip = LookUp(2295).p;
  }
  return t.titleTip;
}

// Returns out itself in every case, so success shows only in *out: a reference the caller must
// release, or null.
IUnknown** CreateWeaveOuterObject(IUnknown** out, const wchar_t* fileName) {
  if (!out) return out;
  *out = nullptr;
  if (!fileName) return out;
  IWeaveApplication* app = GetSharedWeaveLoader().application;
  if (!app) return out;
  CComPtr<IWeaveResourceRegistry> registry;
  if (FAILED(app->GetResourceRegistry(&registry)) || !registry) return out;
  CComBSTR folder;
  if (FAILED(registry->GetBaseFolder(&folder))) return out;
  wchar_t path[1024] = {};
  if (!PathCombineW(path, folder.m_str ? folder.m_str : L"", fileName)) return out;
  // Checked before the path reaches the builder.
  if (!IsThemePathOrExistingFile(path)) return out;

  HMODULE engine = GetModuleHandleW(L"weaves.dll");
  if (!engine) return out;
  // The builder's class comes from the export of the engine already in the process; nothing is
  // loaded here.
  LoadedModuleRecord record = {
      reinterpret_cast<PFN_WeaveDllGetClassObject>(GetProcAddress(engine, "DllGetClassObject"))};
  IWeaveLayoutBuilder* builder = nullptr;
  if (FAILED(CreateInstanceFromModule(CLSID_WeaveLayoutBuilder, &record, IID_IWeaveLayoutBuilder,
                                      reinterpret_cast<void**>(&builder), nullptr)) ||
      !builder)
    return out;
  CComBSTR bpath(path);
  // A failing call may still have stored an object; it is released so that the caller sees null.
  if (FAILED(builder->CreateObjectFromXml(bpath, 0, 1, out))) {
    if (*out) (*out)->Release();
    *out = nullptr;
  }
  // A plain pointer, so it is released by hand whether or not the build worked.
  builder->Release();
  return out;
}
