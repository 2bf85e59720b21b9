// The suite's shared INI files as whole texts: read in whatever form another
// program left them, written back as UTF-16LE with the byte-order mark, and
// changed under a named mutex per file that every copy of this module takes,
// so that two programs changing the same file one after the other both keep
// their change.
#pragma once

#include <windows.h>

#include <string>

#include "engine/profiletext.h"

// Holds the file's mutex while it lives; `locked()` is false when the mutex
// could not be had in time (the holder is stuck), and the caller then leaves
// the file alone.
class ProfileFileLock {
 public:
  explicit ProfileFileLock(const std::wstring& path);
  ~ProfileFileLock();
  ProfileFileLock(const ProfileFileLock&) = delete;
  ProfileFileLock& operator=(const ProfileFileLock&) = delete;
  bool locked() const { return m_locked; }

 private:
  HANDLE m_mutex = nullptr;
  bool m_locked = false;
};

// The name of the mutex that guards `path` (the same in every process).
std::wstring ProfileFileMutexName(const std::wstring& path);

// The file's text; `*inSuiteForm` tells whether it already is UTF-16LE with
// the mark. A missing file reads as empty text; false only when the file
// exists but cannot be read.
bool ReadProfileFile(const std::wstring& path, std::u16string& text, bool* inSuiteForm);
// Writes the text with the mark, creating missing folders and the file.
bool WriteProfileFile(const std::wstring& path, const std::u16string& text);

// Rewrites a file that is not in the suite's form (a narrow file from the
// ANSI code page, a UTF-16 file that lost its mark), and creates a missing
// one holding the mark alone. True when the file is in the suite's form
// afterwards.
bool EnsureUnicodeProfileFile(const std::wstring& path);

// One value, read without length limit; false when the section or key is
// missing.
bool ReadProfileValue(const std::wstring& path, const wchar_t* section, const wchar_t* key, std::wstring& value);
// Sets one value under the file's lock.
bool WriteProfileValue(const std::wstring& path, const wchar_t* section, const wchar_t* key, const std::wstring& value);
// Removes a whole section under the file's lock; true also when there was
// none, false when the file could not be read or written.
bool DeleteProfileSectionOf(const std::wstring& path, const wchar_t* section);

std::u16string ToU16(const std::wstring& s);
std::wstring ToWide(const std::u16string& s);
