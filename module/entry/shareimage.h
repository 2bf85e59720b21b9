// The share picture as the export GenerateShareImage asks for it: the host
// passes the count of startup programs as text.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlstr.h"

// The text as a decimal count (spaces around it allowed); 0 when it is not
// one or does not fit.
int32_t ParseShareCount(const wchar_t* text);

// Renders "share.jpg" in the suite data folder with a fresh share-tool record
// and the count read from `text`; returns its full path, also when drawing
// failed.
CString GenerateShareImageFromText(const CString& text);
