// Objects 81 (file-system redirection) and 24 (text converter) of the
// stand-in kernel.
#pragma once

#include "iface/suite/wbxplugin.h"

HRESULT CreateFileHelperObject(IWbxPlugin** out);
HRESULT CreateTextConverterObject(IWbxPlugin** out);
