// Configuration objects: the stand-in's INI and XML objects as later Parts
// read them, and the module's cache of entries with its fall-back to the
// profile API, asked of probe copies laid out the way the suite installs.
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/config/config.h"
#include "iface/suite/vantalconf.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::BinFolder;
using velox_test::SuiteLayout;

// The stand-in configuration module of the build, loaded into the test.
class ConfModule {
 public:
  // A failed load leaves `m_h` null, and the destructor then has nothing to free.
  ConfModule() : m_h(LoadLibraryW((BinFolder() + L"\\VantalConf.dll").c_str())) {}
  ~ConfModule() {
    if (m_h) FreeLibrary(m_h);
  }
  template <class T>
  T* Create(REFCLSID clsid) const {
    // Gives null when the export is missing or the creation fails, so callers assert on the
    // result. On success the caller owns the reference. The cast from void* checks nothing: T has
    // to be the interface that the given id really yields.
    auto create = reinterpret_cast<PFN_CreateObject>(GetProcAddress(m_h, "CreateObject"));
    void* out = nullptr;
    if (!create || FAILED(create(clsid, &out))) return nullptr;
    return static_cast<T*>(out);
  }

 private:
  // Objects from Create run code in this module, so they must be released before it is freed.
  // Tests get this by declaring the ConfModule ahead of their Refs.
  HMODULE m_h;
};

// Owns one reference and drops it at the end of the scope, which keeps the early returns of failed
// assertions from leaking. It adds no reference of its own, so exactly one Ref may hold a given
// pointer.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Hands out the bare slot for an out parameter. What the slot already holds is not released, so
  // pass an empty Ref; the loops below declare a fresh one in each pass for this reason.
  T** operator&() { return &p; }
  explicit operator bool() const { return p != nullptr; }
};

// Takes ownership: the BSTR is freed here and must not be used afterwards. Null becomes an empty
// string, and the length comes from the BSTR itself, so an embedded NUL would be kept.
std::wstring TakeBstr(BSTR b) {
  std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
  SysFreeString(b);
  return s;
}

// --- XML document objects ----------------------------------------------------

class XmlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.p = conf.Create<IConfXmlDocument>(IID_IConfXmlDocument);
    ASSERT_TRUE(doc);
  }
  // Returns only the flag and drops the HRESULT. The flag starts as false, so a call that fails
  // without writing it counts as not loaded.
  VARIANT_BOOL Load(const std::string& bytes) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->LoadFromBuffer(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<long>(bytes.size()), &ok);
    return ok;
  }
  // Lists one attribute over all selected nodes, in list order. Failures give a marker entry such
  // as "<failed>", so they cannot pass for an empty selection.
  std::vector<std::wstring> Names(const wchar_t* xpath, const wchar_t* attribute) {
    std::vector<std::wstring> out;
    Ref<IConfXmlNodeList> list;
    if (FAILED(doc->SelectNodes(const_cast<BSTR>(xpath), &list))) return {L"<failed>"};
    long count = 0;
    list->GetCount(&count);
    for (long i = 0; i < count; ++i) {
      Ref<IConfXmlNode> node;
      Ref<IConfXmlAttributeMap> map;
      Ref<IConfXmlNode> attr;
      BSTR value = nullptr;
      if (FAILED(list->GetItem(i, &node)) || FAILED(node->GetAttributes(&map))) return {L"<no attributes>"};
      // A node without the attribute still adds an entry: `value` stays null and becomes an empty
      // string, so the result has one element for each node.
      if (SUCCEEDED(map->GetNamedItem(const_cast<BSTR>(attribute), &attr))) attr->GetNodeValue(&value);
      out.push_back(TakeBstr(value));
    }
    return out;
  }

  // The order of these two members matters: `doc` is destroyed first and releases its object while
  // `conf` still keeps the module loaded.
  ConfModule conf;
  Ref<IConfXmlDocument> doc;
};

// Each cat sits at a different place: "a" directly under categorys, "b" one level lower in a
// group, "c" in a nested categorys, and "outside" beyond them all. A path that searches too deep
// or too shallow therefore gives a different list of names.
const char kScan[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- categories of the one-click scan -->\n"
    "<config>\n"
    "  <categorys>\n"
    "    <cat name=\"a\" desc=\"first\"><accept><e name=\"run\"/></accept>\n"
    "      <subcat name=\"s\"><item name=\"i1\"><m matchname=\"x\" iname=\"X\" idesc=\"d\"/></item></subcat>\n"
    "    </cat>\n"
    "    <group><cat name=\"b\"/></group>\n"
    "    <categorys><cat name=\"c\"/></categorys>\n"
    "  </categorys>\n"
    "  <cat name=\"outside\"/>\n"
    "</config>\n";

TEST_F(XmlDocumentTest, SelectsLocationPathsInDocumentOrderWithoutRepeats) {
  ASSERT_EQ(Load(kScan), VARIANT_TRUE);
  struct Case {
    const wchar_t* xpath;
    std::vector<std::wstring> names;
  } const cases[] = {
      // The nested "categorys" must not list "c" twice.
      {L"//categorys//cat", {L"a", L"b", L"c"}},
      {L"//cat", {L"a", L"b", L"c", L"outside"}},
      {L"/config/cat", {L"outside"}},
      {L"config/categorys/cat", {L"a"}},
      {L"/config/*/cat", {L"a"}},
      {L"//categorys/*/cat", {L"b", L"c"}},
      {L"//subcat/*", {L"i1"}},
      {L"/categorys//cat", {}},
      {L"//Cat", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.xpath, L"name"), c.names) << testing::PrintToString(c.xpath);
}

TEST_F(XmlDocumentTest, RefusesExpressionsBeyondNameSteps) {
  ASSERT_EQ(Load(kScan), VARIANT_TRUE);
  // A document is loaded first, so the failure comes from the expression and not from having
  // nothing to search. Even a single space after the slashes, or a slash at the end, is refused.
  for (const wchar_t* xpath : {L"", L"/", L"//", L"//cat[1]", L"//cat/@name", L"//cat | //subcat", L"count(//cat)",
                               L"child::cat", L"//cat/", L"///cat", L"// cat"}) {
    Ref<IConfXmlNodeList> list;
    // A refusal is a negative HRESULT with no list. That differs from a valid path without
    // matches, which succeeds with an empty list.
    EXPECT_LT(doc->SelectNodes(const_cast<BSTR>(xpath), &list), 0) << testing::PrintToString(xpath);
    EXPECT_FALSE(list);
  }
}

TEST_F(XmlDocumentTest, NodesAttributesAndValues) {
  ASSERT_EQ(Load("<r><cat Name=\"up\" desc='a &lt;b&gt; &amp; &quot;c&quot; &#x4E2D;&#25991;' x=\"l1\nl2\">"
                 "text &amp; more<![CDATA[<raw>]]><!-- gone --><child/>  \n  </cat></r>"),
            VARIANT_TRUE);
  Ref<IConfXmlNodeList> list;
  Ref<IConfXmlNode> cat;
  ASSERT_TRUE(SUCCEEDED(doc->SelectNodes(const_cast<BSTR>(L"//cat"), &list)) && SUCCEEDED(list->GetItem(0, &cat)));
  BSTR name = nullptr;
  ASSERT_EQ(cat->GetNodeName(&name), S_OK);
  EXPECT_EQ(TakeBstr(name), L"cat");

  Ref<IConfXmlAttributeMap> map;
  ASSERT_EQ(cat->GetAttributes(&map), S_OK);
  long count = 0;
  ASSERT_EQ(map->GetCount(&count), S_OK);
  ASSERT_EQ(count, 3);
  const wchar_t* names[] = {L"Name", L"desc", L"x"};
  // The references are resolved: &#x4E2D; is hexadecimal and &#25991; is decimal for 0x6587. The
  // line break inside `x` arrives as a space, as XML prescribes for attribute values.
  const wchar_t* values[] = {L"up", L"a <b> & \"c\" \x4E2D\x6587", L"l1 l2"};
  for (long i = 0; i < count; ++i) {
    Ref<IConfXmlNode> attr;
    BSTR n = nullptr, v = nullptr;
    ASSERT_EQ(map->GetItem(i, &attr), S_OK);
    attr->GetNodeName(&n);
    attr->GetNodeValue(&v);
    EXPECT_EQ(TakeBstr(n), names[i]);
    EXPECT_EQ(TakeBstr(v), values[i]);
  }
  {
    Ref<IConfXmlNode> outOfRange;
    // Indexes run from 0 to 2 here, so 3 is the first one past the end.
    EXPECT_LT(map->GetItem(3, &outOfRange), 0);
    EXPECT_FALSE(outOfRange);
  }
  // Attribute names keep their case: "name" is not "Name".
  Ref<IConfXmlNode> missing;
  EXPECT_EQ(map->GetNamedItem(const_cast<BSTR>(L"name"), &missing), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_FALSE(missing);

  // Children: the text, the CDATA section and the element; the comment and
  // the white space are not kept.
  Ref<IConfXmlNodeList> children;
  ASSERT_EQ(cat->GetChildNodes(&children), S_OK);
  ASSERT_EQ(children->GetCount(&count), S_OK);
  ASSERT_EQ(count, 3);
  const wchar_t* childNames[] = {L"#text", L"#cdata-section", L"child"};
  for (long i = 0; i < count; ++i) {
    Ref<IConfXmlNode> child;
    BSTR n = nullptr;
    ASSERT_EQ(children->GetItem(i, &child), S_OK);
    child->GetNodeName(&n);
    EXPECT_EQ(TakeBstr(n), childNames[i]);
  }
  Ref<IConfXmlNode> text;
  Ref<IConfXmlAttributeMap> textAttributes;
  ASSERT_EQ(children->GetItem(0, &text), S_OK);
  // A text node has no attribute map at all: the call fails instead of giving an empty map.
  EXPECT_LT(text->GetAttributes(&textAttributes), 0);
  EXPECT_FALSE(textAttributes);

  BSTR v = nullptr;
  // An element's value joins its text and CDATA: "text & more" followed by "<raw>". Markup inside
  // CDATA is taken literally, and the comment adds nothing.
  EXPECT_EQ(cat->GetNodeValue(&v), S_OK);
  EXPECT_EQ(TakeBstr(v), L"text & more<raw>");
  Ref<IConfXmlNode> empty;
  ASSERT_EQ(children->GetItem(2, &empty), S_OK);
  // An element without text succeeds with S_FALSE and a null string. `v` still holds the pointer
  // freed just above, so the null check also proves that the call writes its out parameter.
  EXPECT_EQ(empty->GetNodeValue(&v), S_FALSE);
  EXPECT_EQ(v, nullptr);
}

TEST_F(XmlDocumentTest, NodesOutliveTheirDocumentAndItsNextLoad) {
  ASSERT_EQ(Load("<r><cat name=\"kept\"/></r>"), VARIANT_TRUE);
  Ref<IConfXmlNodeList> list;
  ASSERT_EQ(doc->SelectNodes(const_cast<BSTR>(L"//cat"), &list), S_OK);
  // The second load replaces the content while `list` still refers to nodes of the first one.
  ASSERT_EQ(Load("<r/>"), VARIANT_TRUE);
  doc->Release();
  // Cleared by hand because the reference was just released; otherwise the Ref would release it a
  // second time.
  doc.p = nullptr;
  Ref<IConfXmlNode> cat;
  Ref<IConfXmlAttributeMap> map;
  Ref<IConfXmlNode> attr;
  BSTR value = nullptr;
  ASSERT_EQ(list->GetItem(0, &cat), S_OK);
  ASSERT_EQ(cat->GetAttributes(&map), S_OK);
  ASSERT_EQ(map->GetNamedItem(const_cast<BSTR>(L"name"), &attr), S_OK);
  ASSERT_EQ(attr->GetNodeValue(&value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"kept");
}

// Builds the byte stream by hand so that either byte order can be made. 0x4E2D becomes 2D 4E in
// little-endian order and 4E 2D in big-endian order, and the optional mark follows the same order.
std::string Utf16(const std::wstring& text, bool littleEndian, bool mark) {
  std::string bytes;
  if (mark) bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (wchar_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    bytes += littleEndian ? lo : hi;
    bytes += littleEndian ? hi : lo;
  }
  return bytes;
}

TEST_F(XmlDocumentTest, Encodings) {
  const std::wstring zhong = L"\x4E2D\x6587";  // "中文"
  // All cases spell the same two characters, so one expected value serves them all. Without a mark
  // the big-endian text starts with the bytes 00 3C, and the reader has to recognise the encoding
  // from these. The last case has a NUL after the closing tag, which must not count as text after
  // the root.
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"utf-8 without declaration", "<r><cat name=\"\xE4\xB8\xAD\xE6\x96\x87\"/></r>"},
      {"utf-8 with byte-order mark", "\xEF\xBB\xBF<r><cat name=\"\xE4\xB8\xAD\xE6\x96\x87\"/></r>"},
      {"gb2312 declared", "<?xml version=\"1.0\" encoding=\"GB2312\"?><r><cat name=\"\xD6\xD0\xCE\xC4\"/></r>"},
      {"utf-16le with byte-order mark", Utf16(L"<r><cat name=\"\x4E2D\x6587\"/></r>", true, true)},
      {"utf-16be without byte-order mark", Utf16(L"<r><cat name=\"\x4E2D\x6587\"/></r>", false, false)},
      {"terminator left on the buffer", std::string("<r><cat name=\"\xE4\xB8\xAD\xE6\x96\x87\"/></r>") + '\0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.bytes), VARIANT_TRUE) << c.name;
    EXPECT_EQ(Names(L"//cat", L"name"), std::vector<std::wstring>{zhong}) << c.name;
  }
}

TEST_F(XmlDocumentTest, MalformedInputLeavesAnEmptyDocument) {
  // 100000 levels would exhaust the stack of a reader that recursed once per level. The unclosed
  // form must fail in an orderly way, and the closed form must load.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  std::string deepClosed = deep;
  for (int i = 0; i < 100000; ++i) deepClosed += "</a>";
  // The UTF-16 case passes its length of 11 explicitly because the bytes contain NULs: two for the
  // mark, eight for four characters and one left over, which makes the length odd.
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"no element", "<?xml version=\"1.0\"?>"},
      {"not xml", "MZ\x90\x00\x03"},
      {"unclosed", "<r><cat>"},
      {"mismatched end tag", "<r><cat></dog></r>"},
      {"two roots", "<r/><r/>"},
      {"text after the root", "<r/>tail"},
      {"duplicate attribute", "<r a=\"1\" a=\"2\"/>"},
      {"attributes run together", "<r a=\"1\"b=\"2\"/>"},
      {"unquoted attribute", "<r a=1/>"},
      {"less-than in a value", "<r a=\"<\"/>"},
      {"unknown entity", "<r>&nbsp;</r>"},
      {"entity without end", "<r>&amp</r>"},
      {"character reference to NUL", "<r>&#0;</r>"},
      {"reference out of range", "<r>&#x110000;</r>"},
      {"control character", "<r>\x01</r>"},
      {"unterminated comment", "<r><!-- </r>"},
      {"unterminated CDATA", "<r><![CDATA[ </r>"},
      {"broken utf-8", "<r a=\"\xC3\x28\"/>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"klingon\"?><r/>"},
      {"odd utf-16 length", std::string("\xFF\xFE<\0r\0/\0>\0!", 11)},
      {"deep and unclosed", deep},
  };
  for (const Case& c : cases) {
    // A good document is loaded before each bad one. The empty selection below then shows that the
    // failed load cleared the old content, not merely that nothing was ever there.
    ASSERT_EQ(Load(kScan), VARIANT_TRUE);
    VARIANT_BOOL ok = VARIANT_TRUE;
    // Malformed input gives S_FALSE, which is a success code, so callers have to look at the flag
    // and not just at FAILED. The flag starts as true here to prove that it gets written.
    EXPECT_EQ(
        doc->LoadFromBuffer(reinterpret_cast<const BYTE*>(c.bytes.data()), static_cast<long>(c.bytes.size()), &ok),
        S_FALSE)
        << c.name;
    EXPECT_EQ(ok, VARIANT_FALSE) << c.name;
    EXPECT_EQ(Names(L"//cat", L"name"), std::vector<std::wstring>{}) << c.name;
  }
  // Deep nesting that closes is fine.
  EXPECT_EQ(Load(deepClosed), VARIANT_TRUE);
  // The elements form a single chain, so the path matches one node. It has no attribute `x`, hence
  // one empty string and not an empty list.
  EXPECT_EQ(Names(L"/a/a/a", L"x"), std::vector<std::wstring>{L""});
  // Bad arguments fail without touching anything.
  VARIANT_BOOL ok = VARIANT_TRUE;
  // Unlike malformed content, a null buffer with a length or a negative length is an error code.
  EXPECT_EQ(doc->LoadFromBuffer(nullptr, 4, &ok), E_INVALIDARG);
  EXPECT_EQ(doc->LoadFromBuffer(reinterpret_cast<const BYTE*>("<r/>"), -1, &ok), E_INVALIDARG);
}

TEST_F(XmlDocumentTest, SkipsTheDocumentTypeWithoutExpandingEntities) {
  // A declared entity is not known to the reader: the document does not load
  // instead of expanding to a billion copies.
  const char* laughs =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>";
  EXPECT_EQ(Load(laughs), VARIANT_FALSE);
  // The document type by itself is no obstacle: with no reference to a declared entity, the
  // content after it is read as usual.
  EXPECT_EQ(Load("<!DOCTYPE r [<!ELEMENT r ANY>]><r><cat name=\"n\"/></r>"), VARIANT_TRUE);
  EXPECT_EQ(Names(L"//cat", L"name"), std::vector<std::wstring>{L"n"});
}

// --- INI reads ---------------------------------------------------------------

const char kIni[] =
    "top=before any section\r\n"
    "[Main]\r\n"
    "name = Alpha \r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    "empty=\r\n"
    "novalue\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "   Indented = yes\r\n"
    "eq=a=b\r\n"
    "num=42\r\n"
    "neg=-7\r\n"
    "hex=0x1F\r\n"
    "word=abc\r\n"
    "lead=12abc\r\n"
    "spaces=   5   \r\n"
    "[main]\r\n"
    "name=second section\r\n"
    "[Other]\n"
    "k=v\n"
    "; comment=hidden\n"
    "k2=w\n"
    "[Empty]\n"
    "[  Padded  ]\n"
    "p=1\n";

// A null section asks for the names of the sections, a null key for the keys of one section. Both
// give a list of strings, each ended by a NUL, with one more NUL after the last.
struct StringCase {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* defaultValue;
  // In characters, with room for the terminator included.
  DWORD size;
};
// No expected values are kept, since the profile API supplies them at run time. The small sizes
// test truncation: "Alpha" with size 3 gives "Al" and a count of 2, with size 1 an empty string.
// Repeated keys and the second [main] check which of the duplicates is found.
const StringCase kStringCases[] = {
    {L"Main", L"name", L"d", 64},       {L"MAIN", L"NAME", L"d", 64},
    {L"Main", L"quoted", L"d", 64},     {L"Main", L"single", L"d", 64},
    {L"Main", L"half", L"d", 64},       {L"Main", L"empty", L"d", 64},
    {L"Main", L"novalue", L"d", 64},    {L"Main", L"missing", L"fallback  ", 64},
    {L"Main", L"missing", nullptr, 64}, {L"Nowhere", L"name", L"d", 64},
    {L"Main", L"dup", L"d", 64},        {L"Main", L"Indented", L"d", 64},
    {L"Main", L"eq", L"d", 64},         {L"Main", L"name", L"d", 3},
    {L"Main", L"name", L"d", 1},        {L"Main", L"missing", L"fallback", 4},
    {L"Other", L"k", L"d", 64},         {L"Other", L"k2", L"d", 64},
    {nullptr, nullptr, L"d", 256},      {nullptr, nullptr, L"d", 8},
    {L"Main", nullptr, L"d", 512},      {L"Main", nullptr, L"d", 16},
    {L"Other", nullptr, L"d", 64},      {L"Empty", nullptr, L"d", 64},
    {L"Nowhere", nullptr, L"d", 64},    {L"", L"top", L"d", 64},
    {L" Main ", L"\tname ", L"d", 64},  {L"Padded", L"p", L"d", 64},
    {L"  Padded  ", L"p", L"d", 64},
};

// The section is fixed to Main by the comparison. Results are compared as UINT, so the default of
// -3 for the missing key comes back as 4294967293.
struct IntCase {
  const wchar_t* key;
  INT defaultValue;
};
const IntCase kIntCases[] = {
    {L"num", 9},    {L"neg", 9},   {L"hex", 9},     {L"word", 9},     {L"lead", 9},
    {L"spaces", 9}, {L"empty", 9}, {L"novalue", 9}, {L"missing", -3}, {L"name", 9},
};

// Labels a failing case. Null is spelled out because a wide string cannot be built from a null
// pointer, and because null and an empty name ask for different things.
std::wstring Describe(const StringCase& c) {
  std::wstring s = c.section ? c.section : L"(null)";
  s += L"/";
  s += c.key ? c.key : L"(null)";
  s += L" size " + std::to_wstring(c.size);
  return s;
}

// What a read returned: the count and the buffer up to its terminator, or
// up to two characters past the count for lists (they end with two NULs).
std::wstring Result(DWORD count, const std::vector<wchar_t>& buffer, bool list) {
  // The terminator is part of the compared text, so a read with the right characters but no NUL
  // after them still differs. For "Alpha" six characters are compared, and the count stands in
  // front as "5:".
  size_t n = count + (list ? 2 : 1);
  // Keeps a wrong, too large count from reading past the buffer, so it shows as a failed
  // comparison.
  if (n > buffer.size()) n = buffer.size();
  return std::to_wstring(count) + L":" + std::wstring(buffer.data(), n);
}

// Takes the two reads as callables, so the same tables serve the configuration object itself and
// the entries of the module's cache.
template <class ReadString, class ReadInt>
void ExpectSameAsProfileApi(const std::wstring& path, ReadString readString, ReadInt readInt) {
  for (const StringCase& c : kStringCases) {
    // Filled with '#' so that a NUL which was never written shows up as a difference. The two
    // extra elements lie beyond the size given to the reads and leave room for Result to look past
    // the count.
    std::vector<wchar_t> expected(c.size + 2, L'#'), actual(c.size + 2, L'#');
    DWORD e = GetPrivateProfileStringW(c.section, c.key, c.defaultValue, expected.data(), c.size, path.c_str());
    DWORD a = readString(c.section, c.key, c.defaultValue, actual.data(), c.size);
    // Either null makes the answer a list, which ends in two NULs instead of one.
    bool list = !c.section || !c.key;
    EXPECT_EQ(Result(a, actual, list), Result(e, expected, list)) << testing::PrintToString(Describe(c));
  }
  for (const IntCase& c : kIntCases) {
    UINT expected = GetPrivateProfileIntW(L"Main", c.key, c.defaultValue, path.c_str());
    EXPECT_EQ(readInt(L"Main", c.key, c.defaultValue), expected) << testing::PrintToString(c.key);
  }
}

TEST(ConfigIniFile, ReadsLikeTheProfileApi) {
  SuiteLayout layout;
  layout.Write(L"plain.ini", kIni);
  ConfModule conf;
  Ref<IConfigIniFile> ini;
  ini.p = conf.Create<IConfigIniFile>(CLSID_ConfigIniFile);
  ASSERT_TRUE(ini);
  std::wstring path = layout.Path(L"plain.ini");
  ASSERT_EQ(ini->Load(path.c_str()), S_OK);
  ExpectSameAsProfileApi(
      path,
      [&](const wchar_t* s, const wchar_t* k, const wchar_t* d, wchar_t* b, DWORD n) {
        return ini->ReadString(s, k, d, b, n);
      },
      [&](const wchar_t* s, const wchar_t* k, INT d) { return ini->ReadInt(s, k, d); });
}

TEST(ConfigIniFile, ListsOfAFileWithoutSections) {
  SuiteLayout layout;
  // The one key stands before any section header, so there is no section to list, while the file
  // is not empty either.
  layout.Write(L"bare.ini", "; nothing but a comment\r\nloose=1\r\n");
  std::wstring path = layout.Path(L"bare.ini");
  ConfModule conf;
  Ref<IConfigIniFile> ini;
  ini.p = conf.Create<IConfigIniFile>(CLSID_ConfigIniFile);
  ASSERT_TRUE(ini);
  ASSERT_EQ(ini->Load(path.c_str()), S_OK);
  // Covers each way to ask for a list when there is none, including a null section with a real
  // key, and a null default.
  const StringCase cases[] = {
      {nullptr, nullptr, L"d", 64},
      {nullptr, L"loose", L"d", 64},
      {L"", nullptr, L"d", 64},
      {L"x", nullptr, nullptr, 64},
  };
  for (const StringCase& c : cases) {
    std::vector<wchar_t> expected(c.size + 2, L'#'), actual(c.size + 2, L'#');
    DWORD e = GetPrivateProfileStringW(c.section, c.key, c.defaultValue, expected.data(), c.size, path.c_str());
    DWORD a = ini->ReadString(c.section, c.key, c.defaultValue, actual.data(), c.size);
    // The list flag can be fixed to true because each case has a null section or a null key.
    EXPECT_EQ(Result(a, actual, true), Result(e, expected, true)) << testing::PrintToString(Describe(c));
  }
}

TEST(ConfigIniFile, EncodingsAndLaterChanges) {
  SuiteLayout layout;
  ConfModule conf;
  // Wide characters on Windows are already little-endian UTF-16 in memory, so the first case only
  // puts the mark in front of these bytes.
  const std::wstring text = L"[ignore]\r\ncontent=\x4E2D\x6587\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"utf-16le", std::string("\xFF\xFE") +
                       std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t))},
      {"utf-8", "\xEF\xBB\xBF[ignore]\r\ncontent=\xE4\xB8\xAD\xE6\x96\x87\r\n"},
  };
  for (const Case& c : cases) {
    layout.Write(L"encoded.ini", c.bytes);
    std::wstring path = layout.Path(L"encoded.ini");
    Ref<IConfigIniFile> ini;
    ini.p = conf.Create<IConfigIniFile>(CLSID_ConfigIniFile);
    ASSERT_TRUE(ini);
    ASSERT_EQ(ini->Load(path.c_str()), S_OK);
    wchar_t expected[64] = {}, actual[64] = {};
    DWORD e = GetPrivateProfileStringW(L"ignore", L"content", L"", expected, 64, path.c_str());
    EXPECT_EQ(ini->ReadString(L"ignore", L"content", L"", actual, 64), e) << c.name;
    EXPECT_STREQ(actual, expected) << c.name;
    // Agreement with the profile API is not enough here: both could misread the text in the same
    // way, so the real characters are checked as well.
    EXPECT_STREQ(actual, L"\x4E2D\x6587") << c.name;
  }

  // The object follows the file, as the profile API does.
  layout.Write(L"wide.ini", cases[0].bytes);
  std::wstring path = layout.Path(L"wide.ini");
  Ref<IConfigIniFile> ini;
  ini.p = conf.Create<IConfigIniFile>(CLSID_ConfigIniFile);
  ASSERT_TRUE(ini);
  ASSERT_EQ(ini->Load(path.c_str()), S_OK);
  wchar_t buf[64] = {};
  // The file is replaced after Load and there is no second Load, so the object has to notice the
  // change during the read. The encoding changes too, from UTF-16 to plain bytes.
  layout.Write(L"wide.ini", "[ignore]\r\ncontent=replaced\r\n");
  EXPECT_EQ(ini->ReadString(L"ignore", L"content", L"", buf, 64), 8u);
  EXPECT_STREQ(buf, L"replaced");
  DeleteFileW(path.c_str());
  // With the file deleted the read falls back to the default, and the count is that of "gone".
  EXPECT_EQ(ini->ReadString(L"ignore", L"content", L"gone", buf, 64), 4u);
  EXPECT_STREQ(buf, L"gone");

  Ref<IConfigIniFile> missing;
  missing.p = conf.Create<IConfigIniFile>(CLSID_ConfigIniFile);
  EXPECT_LT(missing->Load(layout.Path(L"nothing.ini").c_str()), 0);
  EXPECT_LT(missing->Load(layout.Root().c_str()), 0);  // a folder
}

// --- The module's cache of entries ---------------------------------------------

std::wstring EntryPath(const velox_test::ProbeModule& probe, ConfigEntry* entry, int* hasObject) {
  // The buffer receives the path stored in the entry, and the probe's return value tells whether
  // the entry has a configuration object behind it.
  wchar_t buf[MAX_PATH] = {};
  *hasObject = probe.fn<int (*)(ConfigEntry*, wchar_t*, int)>("ProbeConfigEntry")(entry, buf, MAX_PATH);
  return buf;
}

TEST(ConfigCache, PathsDifferingInCaseShareOneEntry) {
  SuiteLayout layout;
  // The module goes into the folder above WrenBox, where the probe loaded from WrenBox looks for
  // it.
  ASSERT_TRUE(layout.Copy(L"VantalConf.dll", L"VantalConf.dll"));
  layout.Write(L"WrenBox\\Coravels.ini", "[qmv]\r\nver=7\r\n");
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  probe.SetDriverAnswer(1);
  auto get = probe.fn<ConfigEntry* (*)(const wchar_t*)>("ProbeGetConfig");

  std::wstring path = layout.Path(L"WrenBox\\Coravels.ini");
  std::wstring upper = path;
  // Works in place on a copy, so `path` keeps its spelling for the comparisons below.
  CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  ConfigEntry* first = get(path.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(probe.fn<int (*)()>("ProbeConfigHasModule")(), 1);
  // The pointer itself is compared: a second entry with equal content would not do.
  EXPECT_EQ(get(upper.c_str()), first);
  EXPECT_EQ(get(path.c_str()), first);
  int hasObject = 0;
  // The entry keeps the spelling of the first request, even though it was asked for in upper case
  // in between.
  EXPECT_EQ(EntryPath(probe, first, &hasObject), path);
  EXPECT_EQ(hasObject, 1);

  // The other way round: the upper-case spelling comes first here and is the one stored, and the
  // later request in the original case finds the same entry.
  ConfigEntry* byUpper = get((upper + L".other").c_str());
  ASSERT_NE(byUpper, nullptr);
  EXPECT_NE(byUpper, first);
  EXPECT_EQ(EntryPath(probe, byUpper, &hasObject), upper + L".other");
  EXPECT_EQ(get((path + L".other").c_str()), byUpper);
  EXPECT_EQ(get(nullptr), nullptr);

  auto readInt = probe.fn<UINT (*)(ConfigEntry*, const wchar_t*, const wchar_t*, INT)>("ProbeReadProfileInt");
  EXPECT_EQ(readInt(first, L"qmv", L"ver", 0), 7u);
}

TEST(ConfigCache, FileMadeAfterItsEntryIsReadFromItsCurrentContent) {
  SuiteLayout layout;
  ASSERT_TRUE(layout.Copy(L"VantalConf.dll", L"VantalConf.dll"));
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  probe.SetDriverAnswer(1);
  std::wstring path = layout.Path(L"WrenBox\\later.ini");
  // The entry is requested while the file does not exist. It is still created, but has no
  // configuration object, as the check below shows.
  ConfigEntry* entry = probe.fn<ConfigEntry* (*)(const wchar_t*)>("ProbeGetConfig")(path.c_str());
  ASSERT_NE(entry, nullptr);
  int hasObject = 1;
  EntryPath(probe, entry, &hasObject);
  EXPECT_EQ(hasObject, 0);

  layout.Write(L"WrenBox\\later.ini", "[s]\r\nk=now here\r\n");
  auto read = probe.fn<DWORD (*)(ConfigEntry*, const wchar_t*, const wchar_t*, const wchar_t*, wchar_t*, DWORD)>(
      "ProbeReadProfileString");
  wchar_t buf[32] = {};
  // The entry was not requested again after the file was written, so its earlier lack of an object
  // must not hide the new content. The count of 8 is the length of "now here".
  EXPECT_EQ(read(entry, L"s", L"k", L"", buf, 32), 8u);
  EXPECT_STREQ(buf, L"now here");
}

TEST(ConfigCache, ReadsEqualTheProfileApiWithOrWithoutTheModule) {
  // Only the first case ends with a usable module; the others each fail for a different reason.
  // The last one copies a real module that lacks the export under the expected name, so loading
  // alone does not decide.
  struct Case {
    const char* name;
    const wchar_t* moduleFrom;  // bin file copied as "..\VantalConf.dll", NULL: none
    bool garbage;               // write a file that is not a module instead
    bool vouch;                 // the driver vouches (else the module is untrusted)
    int expectModule;
  } const cases[] = {
      {"module present", L"VantalConf.dll", false, true, 1},
      {"module missing", nullptr, false, true, 0},
      {"module untrusted", L"VantalConf.dll", false, false, 0},
      {"not a module", nullptr, true, true, 0},
      {"module without CreateObject", L"VantalUtil.dll", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuiteLayout layout;
    if (c.moduleFrom) {
      ASSERT_TRUE(layout.Copy(c.moduleFrom, L"VantalConf.dll"));
    }
    if (c.garbage) layout.Write(L"VantalConf.dll", "this is not a module");
    layout.Write(L"WrenBox\\settings.ini", kIni);
    auto probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    // Set before the entry is requested, because right after that request the module must already
    // be accepted or refused.
    probe.SetDriverAnswer(c.vouch ? 1 : 0);
    std::wstring path = layout.Path(L"WrenBox\\settings.ini");
    ConfigEntry* entry = probe.fn<ConfigEntry* (*)(const wchar_t*)>("ProbeGetConfig")(path.c_str());
    // An entry is given even without the module; callers need not handle that case themselves.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(probe.fn<int (*)()>("ProbeConfigHasModule")(), c.expectModule);
    int hasObject = -1;
    EntryPath(probe, entry, &hasObject);
    // The same number serves both checks: the file exists in each case, so the entry has an object
    // exactly when the module was accepted.
    EXPECT_EQ(hasObject, c.expectModule);

    auto read = probe.fn<DWORD (*)(ConfigEntry*, const wchar_t*, const wchar_t*, const wchar_t*, wchar_t*, DWORD)>(
        "ProbeReadProfileString");
    auto readInt = probe.fn<UINT (*)(ConfigEntry*, const wchar_t*, const wchar_t*, INT)>("ProbeReadProfileInt");
    // The full tables run in each case, so a caller cannot tell from the results whether a read
    // went through the module or through the fall-back.
    ExpectSameAsProfileApi(
        path,
        [&](const wchar_t* s, const wchar_t* k, const wchar_t* d, wchar_t* b, DWORD n) {
          return read(entry, s, k, d, b, n);
        },
        [&](const wchar_t* s, const wchar_t* k, INT d) { return readInt(entry, s, k, d); });
  }
}

}  // namespace
