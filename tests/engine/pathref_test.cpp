// Startup entries' short path references as text: their parts, and the
// relative paths kept inside their folder.
#include <gtest/gtest.h>

#include "engine/pathref.h"

namespace {

// Cuts each wide character to one char, so it is fit only for ASCII text. It feeds traces and
// failure messages, never a comparison.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

TEST(PathReference, Parts) {
  struct Case {
    std::wstring text;
    bool ok;
    int kind;
    std::wstring key, relative;
  };
  const Case cases[] = {
      {L"1|||app.exe|||res\\icon.png", true, 1, L"app.exe", L"res\\icon.png"},
      {L"2|||{GUID}|||a.png", true, 2, L"{GUID}", L"a.png"},
      {L"3|||item.png", true, 3, L"", L"item.png"},
      {L" +1|||k|||r", true, 1, L"k", L"r"},  // the kind as _wtoi reads it
      {L"01x|||k|||r", true, 1, L"k", L"r"},
      {L"1||||k|||r", true, 1, L"|k", L"r"},  // a separator's first three bars
      {L"1||||||r", true, 1, L"", L"r"},
      {L"3|||", true, 3, L"", L""},
      {L"4294967297|||k|||r", false, 0, L"", L""},  // saturates, not 1
      {L"-1|||k|||r", false, 0, L"", L""},
      {L"1|||k", false, 0, L"", L""},
      {L"1|||k|||r|||s", false, 0, L"", L""},
      {L"3|||a|||b", false, 0, L"", L""},
      {L"4|||a|||b", false, 0, L"", L""},
      {L"1", false, 0, L"", L""},
      {L"", false, 0, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    // The parser gets a used reference: kind 9 and key "stale" must both be gone afterwards.
    // Refused texts expect kind 0 and empty parts, and kind 3, which has no key, expects an empty
    // one even on success.
    PathReference ref;
    ref.kind = 9;
    ref.key = L"stale";
    EXPECT_EQ(ParsePathReference(c.text, ref), c.ok);
    EXPECT_EQ(ref.kind, c.kind);
    EXPECT_EQ(ref.key, c.key);
    EXPECT_EQ(ref.relative, c.relative);
  }
}

TEST(PathReference, RelativePathsStayInside) {
  struct Case {
    const wchar_t* relative;
    bool contained;
  };
  // The depth may never drop below the start folder: b\..\..\x goes 1, 0, -1 and is refused, with
  // either slash. Dots inside a name, as in b..c, climb nowhere. Parts of dots and spaces are
  // refused too, since Win32 drops trailing dots and spaces from a name.
  const Case cases[] = {
      {L"b\\c.txt", true},      {L"b..c\\d", true},    {L"a.\\b", true},    {L".\\a", true},    {L"..\\x", false},
      {L"b\\..\\..\\x", false}, {L"b/../../x", false}, {L"... \\x", false}, {L"x\\.. ", false}, {L"\\x", false},
      {L"/x", false},           {L"C:x", false},       {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsContainedRelativePath(c.relative), c.contained) << Narrow(c.relative);
}

}  // namespace
