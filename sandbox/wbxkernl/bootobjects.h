// Boot-time objects of the stand-in kernel: the boot-time service (95), the
// system's startup entries (4) and their changer (78).
#pragma once

#include "iface/suite/wbxboot.h"

HRESULT CreateBootTimeObject(IWbxPlugin** out);
HRESULT CreateStartupEntriesObject(IWbxPlugin** out);
HRESULT CreateEntryChangerObject(IWbxPlugin** out);
