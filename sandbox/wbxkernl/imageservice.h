// Object 93 of the stand-in kernel: pictures and icons of files. Handles are
// cached process-wide by path (and icon size) and stay valid while the
// kernel is loaded, as the module expects of the suite's kernel.
#pragma once

#include "iface/suite/wbxplugin.h"

HRESULT CreateImageServiceObject(IWbxPlugin** out);
