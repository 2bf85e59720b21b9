// The explorer plug-in catalogue's bytes and classes, natively too.
#include "engine/explorercatalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CatalogueScramble, KeyRollsWithThePlainBytes) {
  // The key after a byte is key + plain + 1: a change of one plain byte
  // changes every scrambled byte after it.
  std::string a = "<ab", b = "<xb";
  ScrambleCatalogue(reinterpret_cast<uint8_t*>(&a[0]), a.size());
  ScrambleCatalogue(reinterpret_cast<uint8_t*>(&b[0]), b.size());
  const uint8_t k1 = uint8_t(kExplorerCatalogueKey + '<' + 1);
  EXPECT_EQ(uint8_t(a[0]), uint8_t('<' ^ kExplorerCatalogueKey));
  EXPECT_EQ(uint8_t(a[1]), uint8_t('a' ^ k1));
  EXPECT_EQ(uint8_t(a[2]), uint8_t('b' ^ uint8_t(k1 + 'a' + 1)));
  EXPECT_NE(a[2], b[2]);
  UnscrambleCatalogue(reinterpret_cast<uint8_t*>(&a[0]), a.size());
  EXPECT_EQ(a, "<ab");
  UnscrambleCatalogue(nullptr, 0);  // nothing to do, no access
}

TEST(CatalogueClasses, IdsTitlesAndKeys) {
  CatalogueClasses c;
  c.AddKey(L"7", L"first", L"k1");
  c.AddKey(L" +7x", L"second", L"k2");  // the same id as _wtoi reads it
  c.AddKey(L"7", L"second", L"k1");     // a key once
  c.AddKey(L"", L"none", L"k");
  c.AddKey(L"-3", L"neg", L"k");
  c.AddKey(L"99999999999", L"big", L"k");
  c.AddKey(L"-99999999999", L"small", L"k");
  EXPECT_EQ(c.titles[7], L"second");
  EXPECT_EQ(c.keys[7], (std::set<std::wstring>{L"k1", L"k2"}));
  EXPECT_EQ(c.titles[0], L"none");
  EXPECT_EQ(c.titles[-3], L"neg");
  EXPECT_EQ(c.titles[INT32_MAX], L"big");
  EXPECT_EQ(c.titles[INT32_MIN], L"small");
  EXPECT_EQ(c.titles.size(), 5u);
}

}  // namespace
