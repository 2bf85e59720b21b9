// The scan configuration "scan.xml" of the theme package, read through the
// XML objects of "VantalConf.dll".
#include <objbase.h>
#include <oleauto.h>
#include <stdlib.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/engsession.h"
#include "iface/suite/vantalconf.h"
#include "module/config/settings.h"
#include "module/errors/VNTL.h"
#include "module/formats/themepack.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "platform/atlcom.h"

namespace {

const wchar_t kThemePackage[] = L"\\..\\Config\\newui\\themes\\default\\VeloxOpt\\VeloxOpt_theme.ui";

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

// An element of "scan.xml" as the loader uses it: its name, its attributes
// in document order and its child elements (text is not kept).
struct ConfElement {
  CString name;
  std::vector<std::pair<CString, CString>> attributes;
  std::vector<ConfElement> children;

  // The first attribute of exactly this name, as the document's own named
  // lookup finds it; NULL when absent.
  const CString* Attribute(const wchar_t* attribute) const {
    for (const auto& a : attributes)
      if (a.first == attribute) return &a.second;
    return nullptr;
  }
};

// Everything a load takes from one theme package.
struct ParsedScanConfig {
  std::vector<ConfElement> categories;  // the "//categorys//cat" matches in order
  int32_t diskIgnore = 0;
  int32_t imeTip = 0;
};

// Copies an element with its attributes and `depth` levels of child
// elements out of the document, each attribute read once. A category needs
// three levels below it (accept or subcat, their entries or items, an
// item's match names); deeper ones are never read.
bool CopyElement(IConfXmlNode* node, int depth, ConfElement& out) {
  CComPtr<IConfXmlAttributeMap> map;
  long count = 0;
  // Only elements carry attributes; text nodes are passed over.
  if (FAILED(node->GetAttributes(&map)) || !map) return false;
  out.name = NodeName(node);
  if (SUCCEEDED(map->GetCount(&count))) {
    out.attributes.reserve(size_t(count > 0 ? count : 0));
    for (long i = 0; i < count; ++i) {
      CComPtr<IConfXmlNode> attribute;
      if (FAILED(map->GetItem(i, &attribute)) || !attribute) continue;
      out.attributes.emplace_back(NodeName(attribute.p), NodeValue(attribute.p));
    }
  }
  if (depth <= 0) return true;
  CComPtr<IConfXmlNodeList> list;
  if (FAILED(node->GetChildNodes(&list)) || !list || FAILED(list->GetCount(&count))) return true;
  for (long i = 0; i < count; ++i) {
    CComPtr<IConfXmlNode> child;
    if (FAILED(list->GetItem(i, &child)) || !child) continue;
    ConfElement element;
    if (CopyElement(child.p, depth - 1, element)) out.children.push_back(std::move(element));
  }
  return true;
}

void CopyCategories(IConfXmlDocument* document, std::vector<ConfElement>& out) {
  BSTR expression = SysAllocString(L"//categorys//cat");
  if (!expression) return;
  CComPtr<IConfXmlNodeList> list;
  HRESULT hr = document->SelectNodes(expression, &list);
  SysFreeString(expression);
  long count = 0;
  if (FAILED(hr) || !list || FAILED(list->GetCount(&count))) return;
  out.reserve(size_t(count > 0 ? count : 0));
  for (long i = 0; i < count; ++i) {
    CComPtr<IConfXmlNode> node;
    if (FAILED(list->GetItem(i, &node)) || !node) continue;
    ConfElement category;
    if (CopyElement(node.p, 3, category)) out.push_back(std::move(category));
  }
}

// True when the package holds the entry with at least one byte.
bool HasNonEmptyEntry(CWbxZipPackFileReader& reader, const wchar_t* name) {
  unsigned char* bytes = nullptr;
  uint32_t size = 0;
  const bool found = reader.ReadEntry(&bytes, &size, name) && bytes && size;
  free(bytes);
  return found;
}

int32_t ToInt(const CString& s) { return _wtoi(s); }

// The configuration's element and attribute names are ASCII and match in
// any case. Compared here rather than by the locale's collation, which
// costs a table walk per call and is called for every name of every
// category against every field.
bool IsName(const CString& name, const wchar_t* lowerAscii) {
  const wchar_t* a = name;
  for (;; ++a, ++lowerAscii) {
    wchar_t c = *a;
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    if (c != *lowerAscii) return false;
    if (!c) return true;
  }
}

CSoftItem* ReadItem(CSubCat* sub, const ConfElement& node, int fawSwitch) {
  const CString* name = node.Attribute(L"name");
  if (!name || name->IsEmpty()) return nullptr;
  CSoftItem* item = new CSoftItem(sub, fawSwitch);
  item->m_name = *name;
  auto integer = [&](const wchar_t* attribute, int32_t& field) {
    if (const CString* v = node.Attribute(attribute)) field = ToInt(*v);
  };
  auto text = [&](const wchar_t* attribute, CString& field) {
    if (const CString* v = node.Attribute(attribute)) field = *v;
  };
  integer(L"image", item->m_image);
  integer(L"virtual", item->m_virtual);
  integer(L"itemimg", item->m_itemImage);
  integer(L"showempty", item->m_showEmpty);
  integer(L"bigtp", item->m_bigTip);
  text(L"imgids", item->m_imageIds);
  text(L"imgprobids", item->m_problemImageIds);
  text(L"okdesc", item->m_okDesc);
  if (const CString* v = node.Attribute(L"probdesc")) item->SetProblemDesc(*v);
  text(L"safeimg", item->m_safeImage);
  text(L"probimg", item->m_problemImage);
  text(L"ssddesc", item->m_ssdDesc);
  integer(L"probpertyid", item->m_problemPropertyId);
  text(L"alterprobdes", item->m_alterProblemDesc);
  integer(L"alterpertyid", item->m_alterPropertyId);
  integer(L"progress", item->m_progress);
  integer(L"progressprotid", item->m_progressPropertyId);
  if (const CString* v = node.Attribute(L"parentboost")) item->m_parentBoost = float(_wtof(*v));
  item->m_configured = 1;
  for (const ConfElement& child : node.children) {
    const CString* match = child.Attribute(L"matchname");
    if (!match) continue;
    const CString* iname = child.Attribute(L"iname");
    const CString* idesc = child.Attribute(L"idesc");
    const bool texts = iname && idesc;
    item->AddMatchName(*match, texts ? static_cast<const wchar_t*>(*iname) : nullptr,
                       texts ? static_cast<const wchar_t*>(*idesc) : nullptr);
  }
  return item;
}

void ReadSubCategory(CGroupItem* group, const ConfElement& node, int fawSwitch) {
  CSubCat* sub = new CSubCat(group);
  for (const auto& a : node.attributes) {
    const CString& name = a.first;
    if (IsName(name, L"name"))
      sub->m_name = a.second;
    else if (IsName(name, L"desc"))
      sub->m_desc = a.second;
    else if (IsName(name, L"virtual"))
      sub->m_virtual = ToInt(a.second);
    else if (IsName(name, L"greenimage"))
      sub->m_greenImage = ToInt(a.second);
    else if (IsName(name, L"yellowimage"))
      sub->m_yellowImage = ToInt(a.second);
  }
  group->AppendSubCategory(sub);
  for (const ConfElement& child : node.children)
    if (CSoftItem* item = ReadItem(sub, child, fawSwitch)) sub->AppendSoftItem(item);
}

CGroupItem* ReadCategory(const ConfElement& node, int fawSwitch) {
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
  for (const auto& a : node.attributes) {
    for (const TextField& f : kTexts)
      if (IsName(a.first, f.name)) group->*(f.field) = a.second;
    for (const IntField& f : kInts)
      if (IsName(a.first, f.name)) group->*(f.field) = ToInt(a.second);
  }
  if (group->m_name.IsEmpty() || group->m_desc.IsEmpty()) {
    DeleteModelObject(group);
    return nullptr;
  }
  for (const ConfElement& child : node.children) {
    if (IsName(child.name, L"accept")) {
      for (const ConfElement& entry : child.children)
        if (const CString* accept = entry.Attribute(L"name")) group->AddAcceptName(*accept);
    } else if (IsName(child.name, L"subcat")) {
      ReadSubCategory(group, child, fawSwitch);
    }
  }
  if (!group->AcceptNameCount()) {
    DeleteModelObject(group);
    return nullptr;
  }
  return group;
}

// The package's identity for the cache: a package rewritten in place gets a
// new write time or size and is read again.
struct PackageStamp {
  CString path;
  FILETIME written = {};
  ULONGLONG size = 0;

  bool Read(const wchar_t* packagePath) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(packagePath, GetFileExInfoStandard, &data)) return false;
    path = packagePath;
    written = data.ftLastWriteTime;
    size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }
  bool operator==(const PackageStamp& o) const {
    return size == o.size && CompareFileTime(&written, &o.written) == 0 && path.CompareNoCase(o.path) == 0;
  }
};

// The last package read whole, shared by every page of the process: the
// theme package does not change while pages come and go, and reading it
// through the XML objects is most of a page's opening.
struct SharedScanConfig {
  SRWLOCK lock = SRWLOCK_INIT;
  PackageStamp stamp;
  std::shared_ptr<const ParsedScanConfig> parsed;
};

SharedScanConfig& Shared() {
  static SharedScanConfig shared;
  return shared;
}

std::shared_ptr<const ParsedScanConfig> FindShared(const PackageStamp& stamp) {
  SharedScanConfig& shared = Shared();
  AcquireSRWLockShared(&shared.lock);
  std::shared_ptr<const ParsedScanConfig> found;
  if (shared.parsed && shared.stamp == stamp) found = shared.parsed;
  ReleaseSRWLockShared(&shared.lock);
  return found;
}

void KeepShared(const PackageStamp& stamp, std::shared_ptr<const ParsedScanConfig> parsed) {
  SharedScanConfig& shared = Shared();
  AcquireSRWLockExclusive(&shared.lock);
  shared.stamp = stamp;
  shared.parsed = std::move(parsed);
  ReleaseSRWLockExclusive(&shared.lock);
}

// False unless "scan.xml" was there and loaded as a document.
// Why a package gave no configuration; NULL when it gave one.
const wchar_t* ReadPackage(ScanConfig& config, const wchar_t* packagePath, ParsedScanConfig& out) {
  CWbxZipPackFileReader reader;
  if (!reader.Open(packagePath)) return L"not a package";
  const wchar_t* why = nullptr;
  unsigned char* bytes = nullptr;
  uint32_t size = 0;
  if (!reader.ReadEntry(&bytes, &size, L"scan.xml") || !bytes || !size) {
    why = L"no scan.xml in it";
  } else {
    CComPtr<IConfXmlDocument> document;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!config.CreateXmlDocument(&document.p)) {
      why = L"no XML objects (VantalConf.dll) to read its scan.xml";
    } else if (FAILED(document->LoadFromBuffer(bytes, long(size), &loaded)) || loaded != VARIANT_TRUE) {
      why = L"its scan.xml does not load";
    } else {
      CopyCategories(document.p, out.categories);
    }
  }
  free(bytes);
  out.diskIgnore = HasNonEmptyEntry(reader, L"diskcanignore.xml");
  out.imeTip = HasNonEmptyEntry(reader, L"imetip.xml");
  reader.Close();
  return why;
}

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
  if (m_loaded) return m_loadResult;
  m_loaded = 1;
  if (!session) return 1;
  PackageStamp before;
  const bool stamped = packagePath && before.Read(packagePath);
  std::shared_ptr<const ParsedScanConfig> parsed = stamped ? FindShared(before) : nullptr;
  if (!parsed) {
    auto fresh = std::make_shared<ParsedScanConfig>();
    if (const wchar_t* why = ReadPackage(*this, packagePath, *fresh)) {
      // Not a configuration without categories: the scan would report an
      // all-clear it never checked.
      VN_APP_ERROR(ERROR_FILE_CORRUPT, L"scan configuration of %s: %s", packagePath ? packagePath : L"", why);
      m_loadResult = 0;
      return 0;
    }
    // Kept only when the package was whole and did not change under the read.
    PackageStamp after;
    if (stamped && after.Read(packagePath) && after == before) KeepShared(before, fresh);
    parsed = std::move(fresh);
  }
  if (parsed->diskIgnore) session->m_diskIgnore = 1;
  if (parsed->imeTip) session->m_imeTip = 1;
  // Read once for every item of this load.
  const int fawSwitch = parsed->categories.empty() ? 0 : IsFawSwitchOn();
  for (const ConfElement& category : parsed->categories)
    if (CGroupItem* group = ReadCategory(category, fawSwitch)) session->m_groups.push_back(group);
  return 1;
}
