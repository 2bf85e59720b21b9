// The scan configuration "scan.xml" of the theme package, read through the
// XML objects of "VantalConf.dll".
#include <objbase.h>
#include <oleauto.h>
#include <stdlib.h>

#include "engine/engsession.h"
#include "iface/suite/vantalconf.h"
#include "module/formats/themepack.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"

namespace {

const wchar_t kThemePackage[] = L"\\..\\Config\\newui\\themes\\default\\VeloxOpt\\VeloxOpt_theme.ui";

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

CString TakeBstr(BSTR b) {
  CString s = b ? b : L"";
  if (b) SysFreeString(b);
  return s;
}

CString NodeName(IConfXmlNode* node) {
  BSTR b = nullptr;
  if (FAILED(node->GetNodeName(&b))) return CString();
  return TakeBstr(b);
}

CString NodeValue(IConfXmlNode* node) {
  BSTR b = nullptr;
  if (FAILED(node->GetNodeValue(&b))) return CString();
  return TakeBstr(b);
}

// The named attribute's value; false when absent.
bool NamedAttribute(IConfXmlNode* node, const wchar_t* name, CString& out) {
  Ref<IConfXmlAttributeMap> map;
  if (FAILED(node->GetAttributes(&map)) || !map) return false;
  Ref<IConfXmlNode> attribute;
  BSTR b = SysAllocString(name);
  if (!b) return false;
  HRESULT hr = map->GetNamedItem(b, &attribute);
  SysFreeString(b);
  if (FAILED(hr) || !attribute) return false;
  out = NodeValue(attribute.p);
  return true;
}

template <class F>
void ForEachAttribute(IConfXmlNode* node, F f) {
  Ref<IConfXmlAttributeMap> map;
  long count = 0;
  if (FAILED(node->GetAttributes(&map)) || !map || FAILED(map->GetCount(&count))) return;
  for (long i = 0; i < count; ++i) {
    Ref<IConfXmlNode> attribute;
    if (FAILED(map->GetItem(i, &attribute)) || !attribute) continue;
    f(NodeName(attribute.p), NodeValue(attribute.p));
  }
}

template <class F>
void ForEachChild(IConfXmlNode* node, F f) {
  Ref<IConfXmlNodeList> list;
  long count = 0;
  if (FAILED(node->GetChildNodes(&list)) || !list || FAILED(list->GetCount(&count))) return;
  for (long i = 0; i < count; ++i) {
    Ref<IConfXmlNode> child;
    if (FAILED(list->GetItem(i, &child)) || !child) continue;
    // Only elements carry attributes; text nodes are passed over.
    Ref<IConfXmlAttributeMap> probe;
    if (FAILED(child->GetAttributes(&probe))) continue;
    f(child.p);
  }
}

int32_t ToInt(const CString& s) { return _wtoi(s); }

}  // namespace

int ScanConfig::CreateXmlDocument(IConfXmlDocument** out) {
  *out = nullptr;
  if (!m_xmlLibrary) {
    CString suite = GetSuiteFolder();
    if (suite.IsEmpty()) return 0;
    CString path = suite + L"\\VantalConf.dll";
    if (IsTrustedSiblingFile(path)) m_xmlLibrary = LoadLibraryW(path);
  }
  if (!m_xmlLibrary) return 0;
  auto create = reinterpret_cast<PFN_CreateObject>(GetProcAddress(m_xmlLibrary, "CreateObject"));
  if (!create) return 0;
  void* object = nullptr;
  HRESULT hr = create(IID_IConfXmlDocument, &object);
  if (FAILED(hr) || !object) return 0;
  *out = static_cast<IConfXmlDocument*>(object);
  return 1;
}

void ScanConfig::ReleaseResources() {
  if (m_xmlLibrary) FreeLibrary(m_xmlLibrary);
  m_xmlLibrary = nullptr;
}

int ScanConfig::LoadScanConfig(OptEngineSession* session) {
  CString folder;
  GetKnownPath(kPathModuleFolder, folder);
  CString package = folder + kThemePackage;
  return LoadScanConfigFrom(session, package);
}

int ScanConfig::LoadScanConfigFrom(OptEngineSession* session, const wchar_t* packagePath) {
  if (m_loaded) return 1;
  m_loaded = 1;
  if (!session) return 1;
  CWbxZipPackFileReader reader;
  reader.Open(packagePath);
  unsigned char* bytes = nullptr;
  uint32_t size = 0;
  if (reader.ReadEntry(&bytes, &size, L"scan.xml") && bytes && size) {
    Ref<IConfXmlDocument> document;
    if (CreateXmlDocument(&document.p)) {
      VARIANT_BOOL loaded = VARIANT_FALSE;
      if (SUCCEEDED(document->LoadFromBuffer(bytes, long(size), &loaded)) && loaded == VARIANT_TRUE) {
        m_session = session;
        ParseCategories(document.p);
      }
    }
  }
  free(bytes);
  bytes = nullptr;
  size = 0;
  if (reader.ReadEntry(&bytes, &size, L"diskcanignore.xml") && bytes && size) session->m_diskIgnore = 1;
  free(bytes);
  bytes = nullptr;
  size = 0;
  if (reader.ReadEntry(&bytes, &size, L"imetip.xml") && bytes && size) session->m_imeTip = 1;
  free(bytes);
  reader.Close();
  return 1;
}

int ScanConfig::ParseCategories(IConfXmlDocument* document) {
  BSTR expression = SysAllocString(L"//categorys//cat");
  if (!expression) return 0;
  Ref<IConfXmlNodeList> list;
  HRESULT hr = document->SelectNodes(expression, &list);
  SysFreeString(expression);
  long count = 0;
  if (FAILED(hr) || !list || FAILED(list->GetCount(&count))) return 0;
  int appended = 0;
  for (long i = 0; i < count; ++i) {
    Ref<IConfXmlNode> node;
    if (FAILED(list->GetItem(i, &node)) || !node) continue;
    if (CGroupItem* group = ReadCategory(node.p)) {
      m_session->m_groups.push_back(group);
      appended = 1;
    }
  }
  return appended;
}

CGroupItem* ScanConfig::ReadCategory(IConfXmlNode* node) {
  struct TextField {
    const wchar_t* name;
    CString CGroupItem::*field;
  };
  static const TextField kTexts[] = {
      {L"name", &CGroupItem::m_name},
      {L"desc", &CGroupItem::m_desc},
      {L"restitle", &CGroupItem::m_resTitle},
      {L"resdesc", &CGroupItem::m_resDesc},
      {L"resboost", &CGroupItem::m_resBoost},
      {L"scandes", &CGroupItem::m_scanDes},
      {L"boostdes", &CGroupItem::m_boostDes},
      {L"scanok", &CGroupItem::m_scanOk},
      {L"optdesc", &CGroupItem::m_optDesc},
      {L"canceldesc", &CGroupItem::m_cancelDesc},
      {L"nocheckdesc", &CGroupItem::m_noCheckDesc},
      {L"checkimg", &CGroupItem::m_checkImg},
      {L"uncheckimg", &CGroupItem::m_uncheckImg},
      {L"catdes", &CGroupItem::m_catDes},
      {L"resboosticon", &CGroupItem::m_resBoostIcon},
      {L"restitleicon", &CGroupItem::m_resTitleIcon},
      {L"resoktitle", &CGroupItem::m_resOkTitle},
      {L"resokboost", &CGroupItem::m_resOkBoost},
      {L"resokdesc", &CGroupItem::m_resOkDesc},
      {L"scancount", &CGroupItem::m_scanCount},
      {L"noresscantext", &CGroupItem::m_noResScanText},
      {L"tip", &CGroupItem::m_tip},
  };
  struct IntField {
    const wchar_t* name;
    int32_t CGroupItem::*field;
  };
  static const IntField kInts[] = {
      {L"greenimage", &CGroupItem::m_greenImage},
      {L"yellowimage", &CGroupItem::m_yellowImage},
      {L"nocheckimage", &CGroupItem::m_noCheckImage},
      {L"resboosttm", &CGroupItem::m_resBoostTm},
      {L"bt", &CGroupItem::m_bt},
      {L"scanpriv", &CGroupItem::m_scanPriority},
      {L"ssdorder", &CGroupItem::m_ssdOrder},
  };
  CGroupItem* group = new CGroupItem;
  ForEachAttribute(node, [&](const CString& name, const CString& value) {
    for (const TextField& f : kTexts)
      if (name.CompareNoCase(f.name) == 0) group->*(f.field) = value;
    for (const IntField& f : kInts)
      if (name.CompareNoCase(f.name) == 0) group->*(f.field) = ToInt(value);
  });
  if (group->m_name.IsEmpty() || group->m_desc.IsEmpty()) {
    DeleteModelObject(group);
    return nullptr;
  }
  ForEachChild(node, [&](IConfXmlNode* child) {
    CString name = NodeName(child);
    if (name.CompareNoCase(L"accept") == 0) {
      ForEachChild(child, [&](IConfXmlNode* entry) {
        CString accept;
        if (NamedAttribute(entry, L"name", accept)) group->AddAcceptName(accept);
      });
    } else if (name.CompareNoCase(L"subcat") == 0) {
      ReadSubCategory(group, child);
    }
  });
  if (!group->AcceptNameCount()) {
    DeleteModelObject(group);
    return nullptr;
  }
  return group;
}

void ScanConfig::ReadSubCategory(CGroupItem* group, IConfXmlNode* node) {
  CSubCat* sub = new CSubCat(group);
  ForEachAttribute(node, [&](const CString& name, const CString& value) {
    if (name.CompareNoCase(L"name") == 0)
      sub->m_name = value;
    else if (name.CompareNoCase(L"desc") == 0)
      sub->m_desc = value;
    else if (name.CompareNoCase(L"virtual") == 0)
      sub->m_virtual = ToInt(value);
    else if (name.CompareNoCase(L"greenimage") == 0)
      sub->m_greenImage = ToInt(value);
    else if (name.CompareNoCase(L"yellowimage") == 0)
      sub->m_yellowImage = ToInt(value);
  });
  group->AppendSubCategory(sub);
  ForEachChild(node, [&](IConfXmlNode* child) { ReadItem(sub, child); });
}

void ScanConfig::ReadItem(CSubCat* sub, IConfXmlNode* node) {
  CString name;
  NamedAttribute(node, L"name", name);
  if (name.IsEmpty()) return;
  CSoftItem* item = new CSoftItem(sub);
  item->m_name = name;
  CString v;
  auto integer = [&](const wchar_t* attribute, int32_t& field) {
    if (NamedAttribute(node, attribute, v)) field = ToInt(v);
  };
  auto text = [&](const wchar_t* attribute, CString& field) {
    if (NamedAttribute(node, attribute, v)) field = v;
  };
  integer(L"image", item->m_image);
  integer(L"virtual", item->m_virtual);
  integer(L"itemimg", item->m_itemImage);
  integer(L"showempty", item->m_showEmpty);
  integer(L"bigtp", item->m_bigTip);
  text(L"imgids", item->m_imageIds);
  text(L"imgprobids", item->m_problemImageIds);
  text(L"okdesc", item->m_okDesc);
  if (NamedAttribute(node, L"probdesc", v)) item->SetProblemDesc(v);
  text(L"safeimg", item->m_safeImage);
  text(L"probimg", item->m_problemImage);
  text(L"ssddesc", item->m_ssdDesc);
  integer(L"probpertyid", item->m_problemPropertyId);
  text(L"alterprobdes", item->m_alterProblemDesc);
  integer(L"alterpertyid", item->m_alterPropertyId);
  integer(L"progress", item->m_progress);
  integer(L"progressprotid", item->m_progressPropertyId);
  if (NamedAttribute(node, L"parentboost", v)) item->m_parentBoost = float(_wtof(v));
  item->m_configured = 1;
  sub->AppendSoftItem(item);
  ForEachChild(node, [&](IConfXmlNode* child) {
    CString match, iname, idesc;
    if (!NamedAttribute(child, L"matchname", match)) return;
    bool texts = NamedAttribute(child, L"iname", iname) && NamedAttribute(child, L"idesc", idesc);
    item->AddMatchName(match, texts ? static_cast<const wchar_t*>(iname) : nullptr,
                       texts ? static_cast<const wchar_t*>(idesc) : nullptr);
  });
}
