/*
 * Exercises CString through its public calls: sharing and detaching, value-returning and in-place
 * edits, searching, raw buffer access, and strings owned by another manager. Sharing is judged by
 * comparing GetString() pointers, content by EXPECT_STREQ. The editing cases are tables of
 * captureless lambdas run in a loop, with the case name printed on failure. The last test builds a
 * string block by hand and counts how often its manager is asked to free it.
 */
#include "platform/atlstr.h"

#include <gtest/gtest.h>

namespace {

TEST(CString, CopiesShareUntilOneIsWritten) {
  CString a(L"startup");
  CString b = a;
  EXPECT_EQ(a.GetString(), b.GetString());
  // Writing must first give b its own buffer; otherwise a would change too.
  b.MakeUpper();
  EXPECT_STREQ(a, L"startup");
  EXPECT_STREQ(b, L"STARTUP");
  EXPECT_NE(a.GetString(), b.GetString());
}

TEST(CString, EditingOperations) {
  struct Case {
    const wchar_t* name;
    CString (*op)();
    const wchar_t* expected;
  } const cases[] = {
      {L"left", [] { return CString(L"abcdef").Left(2); }, L"ab"},
      {L"left past end", [] { return CString(L"ab").Left(10); }, L"ab"},
      {L"right", [] { return CString(L"abcdef").Right(3); }, L"def"},
      {L"mid", [] { return CString(L"abcdef").Mid(2, 2); }, L"cd"},
      {L"mid past end", [] { return CString(L"abc").Mid(5); }, L""},
      {L"ansi", [] { return CString("plain"); }, L"plain"},
      {L"concat", [] { return CString(L"a") + L"b" + CString(L"c") + L'd'; }, L"abcd"},
  };
  for (const Case& c : cases) {
    // The temporary returned by op() lives until the end of this statement, so the pointer being
    // compared stays valid.
    EXPECT_STREQ(c.op(), c.expected) << c.name;
  }
  struct Edit {
    const wchar_t* name;
    const wchar_t* start;  // nullptr: an empty string as made by default
    void (*edit)(CString&);
    const wchar_t* expected;
  } const edits[] = {
      {L"trim", L"  a b \t", [](CString& s) { s.Trim(); }, L"a b"},
      {L"trim chars", L"\"path\"", [](CString& s) { s.Trim(L'"'); }, L"path"},
      {L"replace grows", L"a|b|c", [](CString& s) { s.Replace(L"|", L"--"); }, L"a--b--c"},
      {L"replace char", L"a|b", [](CString& s) { s.Replace(L'|', L' '); }, L"a b"},
      {L"insert", L"ac", [](CString& s) { s.Insert(1, L"b"); }, L"abc"},
      {L"delete", L"abcd", [](CString& s) { s.Delete(1, 2); }, L"ad"},
      {L"remove", L"a\"b\"", [](CString& s) { s.Remove(L'"'); }, L"ab"},
      {L"format", nullptr, [](CString& s) { s.Format(L"<%s=%d>", L"opt", 3); }, L"<opt=3>"},
      {L"append format", L"x", [](CString& s) { s.AppendFormat(L"%04x", 0xab); }, L"x00ab"},
      {L"lower", L"C:\\Windows", [](CString& s) { s.MakeLower(); }, L"c:\\windows"},
      {L"self append", L"ab", [](CString& s) { s += s; }, L"abab"},
  };
  for (const Edit& e : edits) {
    CString s = e.start ? CString(e.start) : CString();
    e.edit(s);
    EXPECT_STREQ(s, e.expected) << e.name;
  }
}

TEST(CString, Searching) {
  // Separators sit at 3, 8 and 9, so a search starting at 4 skips the first and answers 8.
  CString s(L"run;task;;serv");
  EXPECT_EQ(s.Find(L';'), 3);
  EXPECT_EQ(s.Find(L";;"), 8);
  EXPECT_EQ(s.Find(L';', 4), 8);
  EXPECT_EQ(s.ReverseFind(L';'), 9);
  EXPECT_EQ(s.Find(L'x'), -1);
  EXPECT_EQ(s.Find(L';', 100), -1);
  EXPECT_EQ(s.CompareNoCase(L"RUN;TASK;;SERV"), 0);
  int pos = 0;
  EXPECT_STREQ(s.Tokenize(L";", pos), L"run");
  EXPECT_STREQ(s.Tokenize(L";", pos), L"task");
  // The empty field between 8 and 9 is skipped rather than returned as a token.
  EXPECT_STREQ(s.Tokenize(L";", pos), L"serv");
  s.Tokenize(L";", pos);
  EXPECT_EQ(pos, -1);
}

TEST(CString, BufferRoundTrip) {
  CString s;
  wchar_t* buf = s.GetBuffer(260);
  wcscpy(buf, L"C:\\Suite");
  // With no argument the length is measured up to the terminator wcscpy wrote, here 8.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_STREQ(s, L"C:\\Suite");
  s.GetBuffer(4);
  s.ReleaseBuffer(2);
  EXPECT_STREQ(s, L"C:");
}

// A string made by another module carries that module's manager: we read it,
// and whatever we keep of it we copy, so only its own manager frees it.
struct ForeignMgr : IAtlStringMgr {
  // Free only counts, because the block under test lives on the stack.
  int frees = 0;
  CStringData* Allocate(int, int) override { return nullptr; }
  void Free(CStringData*) override { ++frees; }
  CStringData* Reallocate(CStringData*, int, int) override { return nullptr; }
  CStringData* GetNilString() override { return nullptr; }
  IAtlStringMgr* Clone() override { return this; }
};

TEST(CString, ForeignStringIsCopiedNotShared) {
  ForeignMgr mgr;
  // The characters must directly follow the header, since GetData() steps back from the text
  // pointer to find it. Length 5 and capacity 7 leave room for the terminator in text[8].
  struct {
    CStringData hdr;
    wchar_t text[8];
  } block = {{&mgr, 5, 7, 1}, L"share"};
  CString foreign;
  // What a caller passing a CString by value hands us: one pointer.
  wchar_t* chars = block.text;
  memcpy(static_cast<void*>(&foreign), &chars, sizeof(chars));
  // Raises the count from 1 to 2: one reference for the block, one for foreign.
  foreign.GetData()->AddRef();
  {
    CString mine = foreign;
    EXPECT_NE(mine.GetString(), foreign.GetString());
    EXPECT_STREQ(mine, L"share");
    mine += L"d";
  }
  EXPECT_EQ(mgr.frees, 0);
  foreign.~CString();
  EXPECT_EQ(mgr.frees, 0);  // one reference is still the block's own
  // Puts a live object back so the automatic destructor at scope end has something valid to
  // destroy.
  new (&foreign) CString();
  // Drops the count from 1 to 0, which triggers the single Free.
  block.hdr.Release();
  EXPECT_EQ(mgr.frees, 1);
}

}  // namespace
