// Objects 26 and 27 of the stand-in kernel: PNG and JPEG bytes to a DIB
// section, decoded with GDI+.
#pragma once

#include "iface/suite/wbxplugin.h"

// id is kWbxPngDecoder or kWbxJpegDecoder.
HRESULT CreateImageDecoderObject(int32_t id, IWbxPlugin** out);
