// The value of the ignore list file: "|||", then for each entry its name,
// "||", its text and "|||". The suite's other programs read and write the
// same form.
//
// A field that the plain form cannot carry (one holding "||", starting or
// ending with "|", holding a line break, or starting with "%%") is written as
// "%%" followed by the field with "%", "|", CR and LF as "%25", "%7C", "%0D"
// and "%0A": every other field stays exactly as the other programs expect,
// and such names no longer split into wrong entries. A field that starts
// with "%%" but is not exactly what this escape writes reads as it stands.
//
// Plain C++ for the native sanitizer and fuzz builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IgnoreRecord {
  std::u16string name;
  std::u16string text;
};

// Empty fields are written as one blank, which reads back as the blank.
std::u16string EncodeIgnoreValue(const std::vector<IgnoreRecord>& records);
std::vector<IgnoreRecord> DecodeIgnoreValue(const std::u16string& value);

std::u16string EscapeIgnoreField(const std::u16string& field);
std::u16string UnescapeIgnoreField(const std::u16string& field);

// The page's one-time conversion of an old ignore list file to UTF-16LE with
// its mark: which form the file's bytes are in. kMarked (already converted,
// or under two bytes) needs nothing; for the others `begin` and `length` give
// the bytes to decode (the UTF-8 mark left out, ANSI text up to its first
// zero byte).
enum class IgnoreFileForm { kMarked, kUtf8Bom, kUtf16NoBom, kUtf8, kAnsi };
IgnoreFileForm ClassifyIgnoreListFile(const uint8_t* data, size_t size, size_t& begin, size_t& length);

// Well-formed UTF-8 as the system's strict decoder takes it: no overlong
// forms, surrogates, code points past U+10FFFF or cut sequences; empty is
// not valid.
bool IsValidUtf8(const uint8_t* data, size_t size);
