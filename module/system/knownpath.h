// Well-known folders and files, and small path and text helpers.
#pragma once

#include "platform/atlstr.h"

#include <vector>

// Ids understood by GetKnownPath. Folders come without a trailing separator.
enum KnownPathId {
  kPathExeFolder = 101,     // folder of the process executable
  kPathModuleFolder = 102,  // folder of this module's file
  kPathTemp = 103,          // GetTempPathW
  kPathExeFile = 104,       // the process executable
  kPathModuleFile = 105,    // the file holding this module's code
  kPathWindows = 106,
  kPathSystem = 107,
  kPathProgramFiles = 108,
  kPathProgramFiles2 = 109,  // same folder as 108; both ids are in use
  kPathInternetCache = 110,
  kPathCommonPrograms = 111,
  kPathPrograms = 112,
  kPathAppData = 113,
  kPathProfile = 114,
  kPathAppDataLocalLow = 115,  // 113 + "LocalLow"; Vista and later only
  kPathLocalAppData = 116,
  kPathCommonAppData = 117,
};

// Fills `out` with the path for `id`. False for unknown ids and when the
// system does not answer; `out` is then left as it was.
bool GetKnownPath(int id, CString& out);

// PathAppendW on `path`; `path` ends at the first NUL of the result. A NULL
// component leaves `path` unchanged.
void AppendPath(CString& path, const wchar_t* component);

// Unquotes, expands environment variables, turns short names into long ones
// and lower-cases, so that paths from different sources compare equal. Each
// step that fails or does not fit in MAX_PATH is skipped.
CString NormalizeFilePath(const wchar_t* text);

// Appends to `out` the parts of `text` between occurrences of `delimiter`.
// Empty parts between two delimiters are kept; an empty tail is not. An empty
// delimiter never matches.
void SplitAtDelimiter(std::vector<CString>& out, const CString& text, const CString& delimiter);
