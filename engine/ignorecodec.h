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
