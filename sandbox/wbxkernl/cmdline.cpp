/*
 * Splits a command line into its program and its arguments. Parse skips leading blanks, cuts at
 * the closing quote or where UnquotedProgramEnd says, and hands both halves to TextOut, which
 * wraps each in its own text object. The parser keeps no state between calls.
 */
#include "sandbox/wbxkernl/cmdline.h"

#include <windows.h>

#include <wchar.h>

#include <new>
#include <string>

#include "iface/suite/wbxcmdline.h"
#include "sandbox/common/comobject.h"

namespace {

class CParsedText final : public CCountedObject<IWbxParsedText> {
 public:
  explicit CParsedText(std::wstring text) : m_text(std::move(text)) {}
  int32_t WBX_CALL Kind() override { return 2101; }
  // Points into the object's own string, so the pointer must not be used after the object is gone.
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }

 private:
  std::wstring m_text;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The end of the program part of an unquoted line: the first blank after a
// runnable extension, so "C:\Program Files\a.exe /x" keeps its blank;
// without one, the first blank.
size_t UnquotedProgramEnd(const std::wstring& line) {
  static const wchar_t* const kExtensions[] = {L".exe", L".com", L".bat", L".cmd", L".scr"};
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != L'.') continue;
    for (const wchar_t* ext : kExtensions) {
      size_t n = wcslen(ext);
      if (line.size() - i < n || _wcsnicmp(line.c_str() + i, ext, n) != 0) continue;
      // The extension must end the word: in "a.exe.txt" the ".exe" is followed by a dot and is
      // passed over. For "C:\Program Files\a.exe /x" the dot is at 18 and the result is 22.
      if (i + n == line.size() || IsBlank(line[i + n])) return i + n;
    }
  }
  size_t blank = line.find_first_of(L" \t");
  return blank == std::wstring::npos ? line.size() : blank;
}

// An empty text succeeds with a null object, so callers must test the pointer as well as the
// result. A null out means the caller doesn't want that half.
HRESULT TextOut(const std::wstring& text, IWbxParsedText** out) {
  if (!out) return S_OK;
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = new (std::nothrow) CParsedText(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

class CCommandLineParser final : public CCountedObject<IWbxCommandLineParser> {
 public:
  int32_t WBX_CALL Kind() override { return kWbxCommandLineParser; }
  HRESULT WBX_CALL Reserved0() override { return E_NOTIMPL; }
  HRESULT WBX_CALL Reserved1() override { return E_NOTIMPL; }
  HRESULT WBX_CALL Reserved2() override { return E_NOTIMPL; }
  HRESULT WBX_CALL Reserved3() override { return E_NOTIMPL; }
  HRESULT WBX_CALL Reserved4() override { return E_NOTIMPL; }

  HRESULT WBX_CALL Parse(const wchar_t* commandLine, IWbxParsedText** program, IWbxParsedText** arguments) override {
    if (program) *program = nullptr;
    if (arguments) *arguments = nullptr;
    if (!commandLine) return E_INVALIDARG;
    try {
      std::wstring line = commandLine;
      size_t start = 0;
      while (start < line.size() && IsBlank(line[start])) ++start;
      line.erase(0, start);
      std::wstring prog, rest;
      if (!line.empty() && line[0] == L'"') {
        size_t close = line.find(L'"', 1);
        // With no closing quote, the rest of the line is the program and the arguments are empty.
        if (close == std::wstring::npos) close = line.size();
        // For "C:\a b.exe" /x in quotes as shown, close is 11, giving the ten characters between
        // the quotes.
        prog = line.substr(1, close - 1);
        rest = close < line.size() ? line.substr(close + 1) : std::wstring();
      } else {
        size_t end = UnquotedProgramEnd(line);
        prog = line.substr(0, end);
        rest = line.substr(end);
      }
      size_t first = rest.find_first_not_of(L" \t");
      rest = first == std::wstring::npos ? std::wstring() : rest.substr(first);
      HRESULT hr = TextOut(prog, program);
      if (SUCCEEDED(hr)) hr = TextOut(rest, arguments);
      if (FAILED(hr)) {
        // When the arguments object can't be allocated, the finished program object is released
        // too, so the caller isn't left owning half a result.
        if (program && *program) (*program)->Release();
        if (program) *program = nullptr;
      }
      return hr;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
};

}  // namespace

HRESULT CreateCommandLineParserObject(IWbxPlugin** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CCommandLineParser;
  return *out ? S_OK : E_OUTOFMEMORY;
}
