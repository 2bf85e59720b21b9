// The framework's text markups as tables of inputs and the segments, runs or
// lines they give. Built natively too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/framework/markup.h"

namespace {

MarkupSegment Seg(const wchar_t* text, int font = -1, int32_t colour = -1, const wchar_t* link = L"") {
  MarkupSegment s;
  s.text = text;
  s.font = font;
  s.colour = colour;
  s.link = link;
  return s;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(MarkupTest, SingleLineTagsGiveSegments) {
  struct Case {
    const wchar_t* text;
    std::vector<MarkupSegment> expected;
  };
  const Case cases[] = {
      {L"", {}},
      {L"plain", {Seg(L"plain")}},
      {L"启动耗时：{&#color=0x275eff}12.5{&#/color} 秒", {Seg(L"启动耗时："), Seg(L"12.5", -1, 0x275EFF), Seg(L" 秒")}},
      {L"{&#a=button:8889}忽略", {Seg(L"忽略", -1, -1, L"button:8889")}},
      {L"{&#a=x}{&#acolor=#ff}l{&#/acolor}m{&#/a}n", {Seg(L"l", -1, 0xFF, L"x"), Seg(L"m", -1, -1, L"x"), Seg(L"n")}},
      // "/acolor" pops the link colour, not the link.
      {L"{&#acolor=5}{&#a=x}a{&#/acolor}b", {Seg(L"a", -1, 5, L"x"), Seg(L"b", -1, -1, L"x")}},
      // A link's colour comes from the link-colour stack, never the text's.
      {L"{&#color=7}{&#a=x}a{&#/a}b", {Seg(L"a", -1, -1, L"x"), Seg(L"b", -1, 7)}},
      // Font 9 pushes nothing: the inner closing tag closes the outer font.
      {L"{&#font=3}a{&#font=9}b{&#/font}c{&#/font}d", {Seg(L"a", 2), Seg(L"b", 2), Seg(L"c"), Seg(L"d")}},
      {L"{&#font=1}a{&#font=8}b", {Seg(L"a", 0), Seg(L"b", 7)}},
      {L"{&#font=0}a", {Seg(L"a")}},
      // Unterminated: the rest is plain text.
      {L"ab{&#color=1 cd", {Seg(L"ab{&#color=1 cd")}},
      {L"a{&#color=-5}b", {Seg(L"a"), Seg(L"b", -1, -5)}},
      // Unknown tags and closers without an opener change nothing, but end
      // the text before them.
      {L"a{&#bold}b{&#/color}{&#/font}{&#/a}c", {Seg(L"a"), Seg(L"b"), Seg(L"c")}},
      {L"{&#color=#11980f}g", {Seg(L"g", -1, 0x11980F)}},
      {L"{&#color=  +255}r", {Seg(L"r", -1, 255)}},
      {L"{&#color=0XFFFFFFFF}d", {Seg(L"d", -1, -1)}},
      {L"}{&#}x", {Seg(L"}"), Seg(L"x")}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTextMarkup(c.text), c.expected) << Narrow(c.text);
}

TEST(MarkupTest, NumbersAndButtonLinks) {
  struct Number {
    const wchar_t* text;
    int32_t value;
  } numbers[] = {
      {L"0x275eff", 0x275EFF}, {L"#FF", 255}, {L"123abc", 123}, {L" -12", -12}, {L"", 0}, {L"zz", 0}, {L"0x", 0},
      {L"4294967295", -1}};
  for (const Number& n : numbers) EXPECT_EQ(ParseMarkupNumber(n.text), n.value) << Narrow(n.text);

  struct Link {
    const wchar_t* link;
    bool button;
    int32_t id;
  } links[] = {{L"button:8889", true, 8889}, {L"button:0x22b8", true, 8888}, {L"button:0X22B8", true, 8888},
               {L"button:", true, 0},        {L"Button:1", false, 0},        {L"https://a", false, 0},
               {L"button:#10", true, 0}};
  for (const Link& l : links) {
    int32_t id = -7;
    EXPECT_EQ(ParseButtonLink(l.link, &id), l.button) << Narrow(l.link);
    if (l.button) {
      EXPECT_EQ(id, l.id) << Narrow(l.link);
    }
  }
}

std::vector<MarkupLine> Lines(std::initializer_list<std::initializer_list<MarkupRun>> lines) {
  std::vector<MarkupLine> out;
  for (auto& l : lines) out.emplace_back(l);
  return out;
}

TEST(MarkupTest, MultiLineEscapesGiveLinesOfRuns) {
  struct Case {
    const wchar_t* text;
    std::vector<MarkupLine> expected;
  };
  const Case cases[] = {
      {L"", {}},
      {L"a$nb$$c$n$nd", Lines({{{-1, L"a"}}, {{-1, L"b$c"}}, {{-1, L"d"}}})},
      {L"ends in$", Lines({{{-1, L"ends in"}}})},
      {L"$n$nx$n", Lines({{{-1, L"x"}}})},
      {L"a$<3b$>c", Lines({{{-1, L"a"}, {3, L"b"}, {-1, L"c"}}})},
      {L"a$<xb", Lines({{{-1, L"a"}, {0, L"b"}}})},
      {L"a$<", Lines({{{-1, L"a"}}})},
      {L"$<1a$nb", Lines({{{1, L"a"}}, {{1, L"b"}}})},
      {L"100$%", Lines({{{-1, L"100%"}}})},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMultiLineMarkup(c.text), c.expected) << Narrow(c.text);
}

TEST(MarkupTest, LineBreakingNeverSplitsAnEscape) {
  auto ten = [](const std::wstring&) { return 10; };
  struct Case {
    const wchar_t* text;
    int limit;
    const wchar_t* expected;
  } cases[] = {
      {L"abcdef", 30, L"abc$ndef"},
      {L"abcdefg", 30, L"abc$ndef$ng"},
      {L"ab", 30, L"ab"},
      {L"", 30, L""},
      // "$$" and "$n" stay whole where a break would fall between them.
      {L"ab$$cd", 30, L"ab$$$ncd"},
      {L"ab$ncdef", 30, L"ab$n$ncde$nf"},
      {L"abcd$", 30, L"abc$nd$"},
  };
  for (const Case& c : cases) {
    std::wstring broken = BreakMarkupLines(c.text, ten, c.limit);
    EXPECT_EQ(broken, c.expected) << Narrow(c.text);
  }
  // What the breaker gives reads back as the text it was given, line by line.
  std::wstring source = L"50$$ off$$$$ now";
  std::wstring broken = BreakMarkupLines(source, ten, 30);
  std::wstring joined;
  for (const MarkupLine& line : ParseMultiLineMarkup(broken))
    for (const MarkupRun& run : line) joined += run.text;
  EXPECT_EQ(joined, L"50$ off$$ now");
}

}  // namespace
