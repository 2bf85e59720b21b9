// Resources the rows of the optimisation lists share, process-wide: eight
// named icons, a cache of the module's PNG images by id, and the template
// elements new rows are copied from. All come from the row resource layout
// "VeloxOpt\ResouceNew.xml" or from this module's image resources, live
// until unload and are never reloaded (a skin change keeps them).
// UI thread only.
#pragma once

#include <windows.h>

#include <map>

#include "platform/atlcom.h"
#include "iface/weave/weaveiface.h"

// --- Icons -------------------------------------------------------------------

enum ListItemIconIndex {
  kListIconLoading = 0,    // "IDI_LOADING_1"
  kListIconItemSelect,     // "IDI_OPT_ICON_ITEM_SELECT"
  kListIconSoftSelMark,    // "IDI_SOFT_SEL_MARK"
  kListIconOptimized,      // "IDI_ICON_OPTIMIZED"
  kListIconPending,        // "IDI_ICON_PENDING"
  kListIconSoftDefault16,  // "IDI_ICON_SOFT_DEFAULT_ICON_16"
  kListIconSoftDefault48,  // "IDI_ICON_SOFT_DEFAULT_ICON_48"
  kListIconLoadingCircle,  // "IDI_LOADING_CIRCLE"
  kListIconSlots = 9,      // the last slot stays empty
};

struct ListItemIcons {
  HWEAVEIMAGE images[kListIconSlots] = {};
};

// The resource names of the filled slots, in slot order.
extern const wchar_t* const kListItemIconNames[8];

// Loads the shared row resources (GetSharedListResources) from the shared
// loader's theme folder when they are not loaded yet, then asks them for
// each named icon. A name they lack leaves what the engine answered.
ListItemIcons LoadListItemIcons();
// The process's set, loaded on first use.
const ListItemIcons& GetListItemIcons();

// --- Image cache -------------------------------------------------------------

class ListImageCache {
 public:
  ListImageCache() = default;
  ListImageCache(const ListImageCache&) = delete;
  ListImageCache& operator=(const ListImageCache&) = delete;
  ~ListImageCache();

  // The "PNG" resource `id` of the loaded resources; 0 without resources or
  // for an id they lack (a failure is not cached, so a later load can fill it).
  HWEAVEIMAGE GetImage(LONG id);

  // Counted; empty until a page fills it through LoadListImageResources (or
  // LoadWeaveResourcesOnce on &resources).
  IWeaveResource* resources = nullptr;
  std::map<LONG, HWEAVEIMAGE> images;
};
ListImageCache& GetListImageCache();
// Fills the cache's resources once from this module's file (suite folder +
// "WrenBox\VeloxOpt.dll").
HRESULT LoadListImageResources();

// --- Templates ---------------------------------------------------------------

struct IconRowTemplates {
  CComPtr<IWeaveElement> first;   // 1054, or 2200 for the flagged form
  CComPtr<IWeaveElement> second;  // 1055, or 2201
};

struct DetailRowTemplates {
  CComPtr<IWeaveElement> row;     // 2137
  CComPtr<IWeaveElement> header;  // 1137
  CComPtr<IWeaveElement> line;    // 1138
  CComPtr<IWeaveImage> image;     // 1288, under the image interface
  LONG lineHeight = 0;            // of 1138
};

struct ListTemplates {
  ListTemplates() = default;
  ListTemplates(const ListTemplates&) = delete;
  ListTemplates& operator=(const ListTemplates&) = delete;
  ~ListTemplates();

  CComPtr<IWeaveElement> root;

  bool titleRowLooked = false;
  CComPtr<IWeaveElement> titleRow;  // 1043
  bool iconRowsLooked[2] = {false, false};
  IconRowTemplates iconRows[2];
  bool detailRowsLooked = false;
  DetailRowTemplates detailRows;
  bool titleTipLooked = false;
  CComPtr<IWeaveElement> titleTip;  // 2295
};

// The record, its root built on first use; an empty root leaves every group
// empty.
ListTemplates& GetListTemplateRoot();
CComPtr<IWeaveElement> GetTitleRowTemplate();
const IconRowTemplates& GetIconRowTemplates(int flag);
const DetailRowTemplates& GetDetailRowTemplates();
CComPtr<IWeaveElement> GetTitleTipTemplate();

// An engine object built detached from an XML file named relative to the
// registry's base folder (the theme folder). *out is NULL without the shared
// loader's application, for a path outside the themes that does not exist,
// without a loaded engine, or when the file does not build. Returns out.
IUnknown** CreateWeaveOuterObject(IUnknown** out, const wchar_t* fileName);
