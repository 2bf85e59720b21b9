// Text scrambling codec: Base64 (standard alphabet) over bytes shifted by a
// small number derived from a key string.
//
// Settings and data files of the suite keep some values in this form. The
// byte-level functions are plain C++ so that the native sanitizer and fuzz
// builds exercise exactly the code the DLL runs; only the wide-text wrapper at
// the end needs Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Key strings, one per kind of stored value. They must match whatever wrote the
// stored values (the suite's other programs), so they live here and nowhere
// else. Only the first letter enters the shift.
namespace scramble_keys {
// Scrambled INI values of the delayed-start records and the time-reference data.
inline constexpr char kIniValues[] = "kestrels";
// Result texts of the boot-time view (stored in section "qmv" of Coravels.ini).
inline constexpr char kBootResults[] = "qmv";
// Values of the boot-time item library, its service lists and log lines.
inline constexpr char kLibraryValues[] = "wrz";
// The stored check names of protected startup items.
inline constexpr char kCheckNames[] = "pxo";
}  // namespace scramble_keys

// Writes the Base64 text of `len` bytes and a terminating NUL. Returns the
// number of characters before the NUL, 0 when an argument is NULL or 0 (an
// out buffer of at least one byte still gets the NUL), -1 when `out` is too
// small or the text would not fit an int.
int Base64Encode(const uint8_t* in, size_t len, char* out, size_t outSize);

// Decodes NUL-terminated Base64 text. Blanks between characters are skipped;
// anything else outside the alphabet, misplaced padding, or bits left over
// beyond the last byte gives -1. Returns the number of bytes written, 0 when
// an argument is NULL or 0. The result is built in place and the bits of a
// started byte are kept in `out` too, so a padded group needs one byte more
// room than it yields.
int Base64Decode(const char* in, uint8_t* out, size_t outSize);
// Same over exactly `len` characters; a NUL among them is malformed input.
int Base64Decode(const char* in, size_t len, uint8_t* out, size_t outSize);

// Digit sum of the signed value of `c` (0 for NUL); negative characters give
// a negative shift. Only the low 8 bits of a shift take part in scrambling.
int GetScrambleShift(char c);
// Shift of a key string: that of its first character, 0 for NULL or "".
int GetScrambleShift(const char* key);

// Adds `shift` to every byte and encodes the result. `out` is empty when the
// input is too large to encode.
void ScrambleText(const std::string& in, int shift, std::string& out);
std::string ScrambleText(const std::string& in, int shift);

// Decodes `in` and subtracts `shift` from every byte. Malformed or truncated
// text leaves `out` empty, never a partial result.
void UnscrambleText(const std::string& in, int shift, std::string& out);
std::string UnscrambleText(const std::string& in, int shift);

#ifdef _WIN32
class CString;
// Descrambles a value of the boot-time item library: the text goes to and
// from narrow bytes in the code page of locale 0x20804 (Chinese, PRC), which
// is the calling thread's locale for the duration of the call only.
CString UnscrambleLibraryValue(const CString& value);
#endif
