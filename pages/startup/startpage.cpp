/*
 * Provides what the startup list pages share: building a page's layout under its parent, and
 * creating the font they measure text with.
 */
#include "pages/startup/startpage.h"

#include "module/system/osinfo.h"
#include "ui/weave/loader.h"

BOOL BuildStartPageLayout(CWeaveUILoader& loader, IWeaveElement* parent, const wchar_t* layoutFile,
                          WeavePageParts& parts) {
  if (!parent || !layoutFile) return FALSE;
  if (!loader.Init(GetSuiteFolderCached())) return FALSE;
  CString resources = L"VeloxOpt\\";
  resources += layoutFile;
  WeavePageRecipe recipe;
  recipe.layoutFile = layoutFile;
  recipe.resourceFile = resources;
  recipe.resourcesRequired = true;
  recipe.parent = parent;
  // A successful build without a root element still counts as failure.
  return BuildWeavePage(loader, recipe, parts) && parts.root ? TRUE : FALSE;
}

HFONT CreateStartListFont() {
  LOGFONTW lf = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  // A negative height asks for character height, without internal leading.
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  const OsInfo* os = GetOsInfo();
  lstrcpynW(lf.lfFaceName, os && os->osClass >= kOsVista ? L"微软雅黑" : L"宋体", LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}
