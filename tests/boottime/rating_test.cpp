// The scrambled data-file container, the ranking table with the beat
// percentage, and the result texts with their overrides.
#include "boottime/rating.h"

#include "boottime/bootdata.h"
#include "boottime/resulttext.h"
#include "module/formats/textcodec.h"
#include "tests/boottime/boot_fixture.h"

namespace {

using boot_test::BootFixture;
using boot_test::Gbk;

std::string Le32(uint32_t v) {
  std::string s;
  velox_test::PutLE(s, v, 4);
  return s;
}

class Container : public BootFixture {};

TEST_F(Container, HeaderAndPayloadChecks) {
  const uint8_t key = kBootDataKey;
  std::string payload = "4,10$$$4,20";
  // The terminating zero belongs to the payload and is scrambled with it, so n is 12: eleven
  // characters and the zero. XOR is its own inverse, so one routine both scrambles and restores.
  payload.push_back('\0');
  std::string scrambled = payload;
  XorWithKey(reinterpret_cast<uint8_t*>(&scrambled[0]), scrambled.size(), &key, 1);
  const uint32_t n = uint32_t(scrambled.size());
  // These 4 bytes match the stated length of 4, but the last decoded byte is the digit 0, not a
  // terminator.
  std::string unterminated = "4,10";
  XorWithKey(reinterpret_cast<uint8_t*>(&unterminated[0]), unterminated.size(), &key, 1);
  // The header is three little-endian words: payload offset, version and length. With version 1
  // the file is 12 + 12 = 24 bytes, so a length of n + 1 would read up to byte 25. A failed check
  // yields an empty string, not a partial text.
  struct Case {
    const char* what;
    std::string file;
    const wchar_t* expected;
  } const cases[] = {
      {"version 1", Le32(12) + Le32(1) + Le32(n) + scrambled, L"4,10$$$4,20"},
      {"version 2 with the length below the file size", Le32(12) + Le32(2) + Le32(n) + scrambled, L"4,10$$$4,20"},
      {"payload further on", Le32(16) + Le32(1) + Le32(n) + "pad!" + scrambled, L"4,10$$$4,20"},
      {"length 0", Le32(12) + Le32(1) + Le32(0) + scrambled, L""},
      {"last byte not 0", Le32(12) + Le32(1) + Le32(4) + unterminated, L""},
      {"offset past the end", Le32(4096) + Le32(1) + Le32(n) + scrambled, L""},
      {"huge length", Le32(12) + Le32(1) + Le32(0x7FFFFFF0) + scrambled, L""},
      {"length one past the end", Le32(12) + Le32(1) + Le32(n + 1) + scrambled, L""},
      {"version 2 as long as the file", Le32(0) + Le32(2) + Le32(n + 12) + scrambled, L""},
      {"header only", Le32(12) + Le32(1) + Le32(n), L""},
      {"truncated header", Le32(12), L""},
      {"empty file", std::string(), L""},
  };
  // One reader serves every case, so a rejected file must leave nothing behind that affects the
  // next one.
  ScrambledFileReader reader(BootDataKey(), kBootDataVersion);
  for (const Case& c : cases) {
    WriteModuleFile(L"c.dat", c.file);
    EXPECT_EQ(ReadScrambledFile(reader, ModuleFile(L"c.dat").c_str()), CString(c.expected)) << c.what;
  }
  EXPECT_TRUE(ReadScrambledFile(reader, ModuleFile(L"missing.dat").c_str()).IsEmpty());
}

class Ranking : public BootFixture {
 protected:
  // The last boot as object 95 reports it.
  void SetLastBoot(uint32_t ms) { BindKernel().SetBootTime(ms); }
};

TEST_F(Ranking, RecordsThatMakeBuckets) {
  WriteRanking(L"5,100$$$4$$$4,x$$$4,30,extra$$$4,70");
  BootRankTable table;
  ASSERT_TRUE(table.Load());
  // Three of the five records make buckets. The 100 of the record starting with 5 does not reach
  // the total, and a third field is ignored, so "4,30,extra" counts 30.
  EXPECT_EQ(table.buckets, (std::vector<uint32_t>{0, 30, 70}));
  EXPECT_EQ(table.total, 100u);
}

TEST_F(Ranking, SharesOfBootTimes) {
  // 4 buckets: 0 s: 10, 1 s: 40, 2 s: 50, 3 s: 0.
  WriteRanking(L"4,10$$$4,40$$$4,50$$$4,0");
  // The result is the share of machines in the boot's own bucket and the slower ones, held between
  // 1 and 99. For 1999 ms the bucket is 1, so (40 + 50 + 0) of 100 gives 90. Times past the last
  // bucket give a flat 10.
  struct Case {
    uint32_t ms;
    int32_t expected;
  } const cases[] = {
      {0, 99},                  // every machine is as slow or slower: 100 shown as 99
      {1999, 90},               // whole seconds: 1
      {2000, 50},   {3500, 1},  // an empty last bucket: 0 shown as 1
      {4000, 10},               // seconds equal to the bucket count
      {250000, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(GetBeatPercentForBootTime(c.ms), c.expected) << c.ms;
}

TEST_F(Ranking, LargeTotalsDoNotOverflow) {
  WriteRanking(L"4,10000000$$$4,20000000$$$4,20000000");
  // 40,000,000 machines times 100 is 4,000,000,000, beyond a signed 32-bit value, before the
  // division by 50,000,000 gives 80.
  EXPECT_EQ(GetBeatPercentForBootTime(1000), 80);
  EXPECT_EQ(GetBeatPercentForBootTime(2000), 40);
}

TEST_F(Ranking, AllCountsZeroGiveTen) {
  WriteRanking(L"4,0$$$4,0");
  // The total is the divisor, so a total of 0 has to be caught first. It gives the same 10 as a
  // missing table.
  EXPECT_EQ(GetBeatPercentForBootTime(0), 10);
}

TEST_F(Ranking, MissingTableGivesTenAndRetries) {
  EXPECT_EQ(GetBeatPercentForBootTime(1000), 10);
  WriteRanking(L"4,10$$$4,90");
  EXPECT_EQ(GetBeatPercentForBootTime(1000), 90) << "an empty table loads again";
}

TEST_F(Ranking, CachedPercentReadsTheFileOnce) {
  WriteRanking(L"4,25$$$4,75");
  SetLastBoot(1500);
  // 1500 ms falls into bucket 1, which holds 75 of 100.
  EXPECT_EQ(GetBeatPercentCached(), 75);
  WriteRanking(L"4,50$$$4,50");
  // A fresh read of the new table would give 50.
  EXPECT_EQ(GetBeatPercentCached(), 75);
  EXPECT_EQ(GetStarBarCount(), 2);
}

// Texts for a beat percentage p: a ranking where a 1.5 s boot beats p %.
class ResultTexts : public Ranking {
 protected:
  void SetPercent(int p) {
    // The caches go first, or the percentage of an earlier call would be returned for the new
    // table.
    ResetBootCachesForTesting();
    // The boot falls into bucket 1, which holds p of 100 machines: p = 60 writes counts of 40 and
    // 60. p must stay within 1 to 99, because the result is clamped to that range.
    WriteRanking(L"4," + std::to_wstring(100 - p) + L"$$$4," + std::to_wstring(p));
    SetLastBoot(1500);
    ASSERT_EQ(GetBeatPercentCached(), p);
  }
  void WriteOverrides(const std::wstring& version, const std::vector<std::pair<const char*, std::wstring>>& values) {
    std::string ini = "[qmv]\r\nver=" + Gbk(version) + "\r\n";
    // Each value is encoded as GBK and then scrambled with a shift derived from the section name,
    // so the shift must use the same "qmv" as the section. The version stays plain.
    for (const auto& v : values)
      ini += std::string(v.first) + "=" + ScrambleText(Gbk(v.second), GetScrambleShift("qmv")) + "\r\n";
    WriteModuleFile(L"Coravels.ini", ini);
  }
};

TEST_F(ResultTexts, BuiltInTextsByBand) {
  // The values sit on band edges. From 10 to 11 only the speed word changes, while from 30 to 31
  // and from 59 to 60 all three texts do.
  struct Case {
    int p;
    const wchar_t* level;
    const wchar_t* speed;
    UINT summary;
  } const cases[] = {
      {10, L"慢到睡着了", L"很慢", 33123}, {11, L"慢到睡着了", L"较慢", 33123},  {30, L"比大家慢了！", L"较慢", 33123},
      {31, L"一星级快机", L"一般", 33121}, {59, L"二星级快机", L"一般", 33121},  {60, L"三星级猛机", L"较快", 33120},
      {90, L"五星级神机", L"极快", 33119}, {5, L"慢，是种态度", L"很慢", 33123},
  };
  for (const Case& c : cases) {
    SetPercent(c.p);
    EXPECT_EQ(GetResultLevelTitle(), CString(c.level)) << c.p;
    EXPECT_EQ(LoadBootSpeedWord(), CString(c.speed)) << c.p;
    CString summary;
    summary.LoadString(c.summary);
    // Checked by itself, because two failed loads would compare equal below.
    EXPECT_FALSE(summary.IsEmpty());
    EXPECT_EQ(GetResultSummarySentence(), summary) << c.p;
  }
  EXPECT_EQ(GetShareTextTemplate(),
            CString(L"经Zadezedivod鉴定，本人今日开机时间为 %s，击败全国%d%%用户，获得“%s”称号~！"));
}

TEST_F(ResultTexts, OverridesOnlyForThisVersion) {
  SetPercent(60);
  // The test executable's own version block says 1.2.3.4.
  WriteOverrides(L"1.2.3.5", {{"IDS_MACHINE_LEVEL_3", L"换了的称号"}});
  EXPECT_FALSE(IsResultTextSourceValid());
  EXPECT_EQ(GetMachineLevelText(), CString(L"三星级猛机"));

  // The comma form of the four numbers also matches. The new file takes effect without a cache
  // reset, so the ini is read again on each use.
  WriteOverrides(L"1,2,3,4", {{"IDS_MACHINE_LEVEL_3", L"换了的称号"},
                              {"IDS_BOOTSPEED_2", L""},
                              {"IDS_FEED_SHARE_TEXT", L"今天 %s 击败 %d%% 得 %s"}});
  EXPECT_TRUE(IsResultTextSourceValid());
  EXPECT_EQ(GetMachineLevelText(), CString(L"换了的称号"));
  EXPECT_EQ(LoadBootSpeedWord(), CString(L"较快")) << "an empty override keeps the built-in text";
  CString summary;
  summary.LoadString(33120);
  EXPECT_EQ(GetSummaryLevelText(), summary) << "no override for the band";
  EXPECT_EQ(GetShareTextTemplate(), CString(L"今天 %s 击败 %d%% 得 %s"));
}

TEST_F(ResultTexts, DescramblingRestoresTheThreadLocale) {
  LCID before = GetThreadLocale();
  // A locale unrelated to Chinese is set, so the text has to decode regardless of it and a failure
  // to restore it would show.
  SetThreadLocale(0x0409);
  CString text = DescrambleResultText(CString(ScrambleText(Gbk(L"中文"), GetScrambleShift("qmv")).c_str()));
  EXPECT_EQ(GetThreadLocale(), LCID(0x0409));
  SetThreadLocale(before);
  EXPECT_EQ(text, CString(L"中文"));
  // Input that does not descramble gives an empty text.
  EXPECT_TRUE(DescrambleResultText(CString(L"@@@")).IsEmpty());
}

}  // namespace
