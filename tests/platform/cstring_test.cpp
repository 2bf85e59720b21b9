#include "platform/atlstr.h"

#include <gtest/gtest.h>

namespace {

TEST(CString, CopiesShareUntilOneIsWritten) {
  CString a(L"startup");
  CString b = a;
  EXPECT_EQ(a.GetString(), b.GetString());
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
      {L"trim",
       [] {
         CString s(L"  a b \t");
         s.Trim();
         return s;
       },
       L"a b"},
      {L"trim chars",
       [] {
         CString s(L"\"path\"");
         s.Trim(L'"');
         return s;
       },
       L"path"},
      {L"replace grows",
       [] {
         CString s(L"a|b|c");
         s.Replace(L"|", L"--");
         return s;
       },
       L"a--b--c"},
      {L"replace char",
       [] {
         CString s(L"a|b");
         s.Replace(L'|', L' ');
         return s;
       },
       L"a b"},
      {L"insert",
       [] {
         CString s(L"ac");
         s.Insert(1, L"b");
         return s;
       },
       L"abc"},
      {L"delete",
       [] {
         CString s(L"abcd");
         s.Delete(1, 2);
         return s;
       },
       L"ad"},
      {L"remove",
       [] {
         CString s(L"a\"b\"");
         s.Remove(L'"');
         return s;
       },
       L"ab"},
      {L"format",
       [] {
         CString s;
         s.Format(L"<%s=%d>", L"opt", 3);
         return s;
       },
       L"<opt=3>"},
      {L"append format",
       [] {
         CString s(L"x");
         s.AppendFormat(L"%04x", 0xab);
         return s;
       },
       L"x00ab"},
      {L"lower",
       [] {
         CString s(L"C:\\Windows");
         s.MakeLower();
         return s;
       },
       L"c:\\windows"},
      {L"ansi", [] { return CString("plain"); }, L"plain"},
      {L"concat", [] { return CString(L"a") + L"b" + CString(L"c") + L'd'; }, L"abcd"},
      {L"self append",
       [] {
         CString s(L"ab");
         s += s;
         return s;
       },
       L"abab"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.op(), c.expected) << c.name;
  }
}

TEST(CString, Searching) {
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
  EXPECT_STREQ(s.Tokenize(L";", pos), L"serv");
  s.Tokenize(L";", pos);
  EXPECT_EQ(pos, -1);
}

TEST(CString, BufferRoundTrip) {
  CString s;
  wchar_t* buf = s.GetBuffer(260);
  wcscpy(buf, L"C:\\Suite");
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
  int frees = 0;
  CStringData* Allocate(int, int) override { return nullptr; }
  void Free(CStringData*) override { ++frees; }
  CStringData* Reallocate(CStringData*, int, int) override { return nullptr; }
  CStringData* GetNilString() override { return nullptr; }
  IAtlStringMgr* Clone() override { return this; }
};

TEST(CString, ForeignStringIsCopiedNotShared) {
  ForeignMgr mgr;
  struct {
    CStringData hdr;
    wchar_t text[8];
  } block = {{&mgr, 5, 7, 1}, L"share"};
  CString foreign;
  // What a caller passing a CString by value hands us: one pointer.
  wchar_t* chars = block.text;
  memcpy(static_cast<void*>(&foreign), &chars, sizeof(chars));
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
  new (&foreign) CString();
  block.hdr.Release();
  EXPECT_EQ(mgr.frees, 1);
}

}  // namespace
