// Object 21 of the stand-in kernel: the command-line parser.
#pragma once

#include "iface/suite/wbxplugin.h"

HRESULT CreateCommandLineParserObject(IWbxPlugin** out);
