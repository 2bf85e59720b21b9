// The text of the suite's shared INI files, read and changed as a whole so
// that a rewrite keeps every other section and key as it stands.
//
// Plain C++ (UTF-16 in std::u16string) so that the native sanitizer and fuzz
// builds run exactly this code. Keys and section names compare without
// regard to ASCII case, values come back as the system's profile reader
// gives them: blanks around them dropped, one pair of enclosing quotes
// removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ProfileEncoding {
  kUtf16Bom,    // UTF-16LE with the byte-order mark: the form the suite writes
  kUtf16NoBom,  // UTF-16LE that lost its mark (a zero byte gives it away)
  kUtf8Bom,
  kNarrow,  // the ANSI code page; also an empty file
};

ProfileEncoding DetectProfileEncoding(const uint8_t* data, size_t size);

// UTF-16LE bytes to text; a leading mark is skipped, an odd last byte dropped.
std::u16string DecodeUtf16Le(const uint8_t* data, size_t size);
// The mark followed by the text as UTF-16LE.
std::string EncodeUtf16LeWithMark(const std::u16string& text);

// The value of `key` in the first section called `section`; false when the
// section or key is missing.
bool FindProfileValue(const std::u16string& text, const std::u16string& section, const std::u16string& key,
                      std::u16string& value);

// `text` with `key` of `section` set to `value`: the key's line rewritten in
// place, or added after the section's last line, or a new section at the
// end. Line breaks inside `value` would make new lines; callers keep them out.
std::u16string SetProfileValue(const std::u16string& text, const std::u16string& section, const std::u16string& key,
                               const std::u16string& value);

// `text` without the section's header and lines (every section of that
// name); `*found` tells whether there was one.
std::u16string DeleteProfileSection(const std::u16string& text, const std::u16string& section, bool* found);

// Helpers shared with the record formats.
std::u16string U16(const char* ascii);
bool EqualsAsciiNoCase(const std::u16string& a, const std::u16string& b);
