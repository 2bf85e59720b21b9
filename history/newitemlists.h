// The texts of the new-item filter's two lists in "wbxextrainfo.ini":
// [IGNORE_QUERYKEY] "a,G|b,H" (entry name -> group) and [IGNORE] "a|b".
//
// No windows.h, so the native sanitizer and fuzz builds run this code.
#pragma once

#include <map>
#include <set>
#include <string>

// Pairs up to the first record without a ","; a name listed twice keeps its
// first group.
void ParseNewItemGroups(const std::wstring& text, std::map<std::wstring, std::wstring>& out);
// Every piece between bars, empty ones too.
void ParseNewItemIgnored(const std::wstring& text, std::set<std::wstring>& out);
