#include "pages/startup/startpage.h"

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
  return BuildWeavePage(loader, recipe, parts) && parts.root ? TRUE : FALSE;
}
