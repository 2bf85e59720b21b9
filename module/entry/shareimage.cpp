#include "module/entry/shareimage.h"

#include "module/config/settings.h"

// The renderer is not built yet: the path is set and nothing is drawn, so a
// caller finds no file there.
CString& GenerateShareImageImpl(ShareImageHolder*, CString& path, CString) {
  path = GetSuiteDataFolder(L"share.jpg");
  return path;
}
