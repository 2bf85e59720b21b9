// The text of a startup entry's short path reference:
// "1|||<App Paths key>|||<relative path>", "2|||<Uninstall key>|||<relative
// path>" or "3|||<file name in localicon>", and the check that keeps a
// relative part inside the folder it is relative to.
//
// No windows.h, so the native sanitizer and fuzz builds run this code.
#pragma once

#include <string>

struct PathReference {
  int kind = 0;           // 1, 2 or 3
  std::wstring key;       // kinds 1 and 2: the key below App Paths or Uninstall
  std::wstring relative;  // the relative path; kind 3: the file name as given
};

// False for a reference of none of the three forms (an unknown kind, too
// few or too many parts); the kind is read like _wtoi.
bool ParsePathReference(const std::wstring& reference, PathReference& out);

// True when `relative` is a relative path that stays inside the folder it is
// appended to: no drive, no leading separator, no ".." part (Windows ignores
// trailing dots and blanks, so "..." and ".. " climb too).
bool IsContainedRelativePath(const std::wstring& relative);
