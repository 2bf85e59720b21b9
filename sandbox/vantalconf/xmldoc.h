// The XML document objects of the configuration module (vantalconf.h).
#pragma once

#include <windows.h>

#include "iface/suite/vantalconf.h"

// A new empty IConfXmlDocument with one reference.
HRESULT CreateXmlDocument(void** out);
