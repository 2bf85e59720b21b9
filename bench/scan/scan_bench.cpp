// Time per engine item of a category's scan (collect, match against 500
// configured software items by match name, tidy) at 1,000 and at 10,000
// engine items, best of several rounds each, in this one run.
//
//   scan_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/scanmodel.h"

namespace {

// Also the modulus for the engine items' names, so every engine item has a configured counterpart.
const int kSoftItems = 500;

class Item final : public IOptEngineItem {
 public:
  explicit Item(const std::wstring& name) : m_name(name) {}
  void OPT_CALL Release() override { delete this; }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    // Any id other than the name picks the state text here, but the next line turns away ids that
    // are neither.
    const std::wstring& text = id == kOptPropName ? m_name : m_state;
    if (id != kOptPropName && id != kOptPropState) return 0;
    // The size counts characters and must leave room for the terminator: "App007" has 6, so 6 is
    // refused and 7 is enough.
    if (*size <= text.size()) return 0;
    wcscpy(static_cast<wchar_t*>(buffer), text.c_str());
    return 1;
  }
  int32_t OPT_CALL Optimize(int32_t, int32_t) override { return 1; }
  void OPT_CALL Abort() override {}
  int32_t OPT_CALL Undo() override { return 1; }
  uint8_t OPT_CALL QueryFlag() override { return 0; }

 private:
  std::wstring m_name, m_state = L"\u5efa\u8bae\u7981\u6b62";
};

// Owns its items: GetItem hands out pointers the category keeps, and Release frees them along with
// itself.
class Category final : public IOptEngineCategory {
 public:
  explicit Category(int count) {
    for (int i = 0; i < count; ++i) {
      wchar_t name[32];
      // Names repeat after 500, so 1,000 items carry each name twice and 10,000 carry each twenty
      // times.
      swprintf(name, 32, L"App%03d", i % kSoftItems);
      m_items.push_back(new Item(name));
    }
  }
  void OPT_CALL Release() override {
    for (Item* i : m_items) i->Release();
    delete this;
  }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    // Four characters hold "cat" and its terminator.
    if (id != kOptPropName || *size < 4) return 0;
    wcscpy(static_cast<wchar_t*>(buffer), L"cat");
    return 1;
  }
  // Returns at once because the constructor has already made the items, so the figure holds next
  // to no engine work.
  int32_t OPT_CALL Scan(int32_t, int32_t) override { return 1; }
  int32_t OPT_CALL GetItemCount() override { return int32_t(m_items.size()); }
  int32_t OPT_CALL GetItem(int32_t index, IOptEngineItem** out) override {
    *out = m_items[index];
    return 1;
  }

 private:
  std::vector<Item*> m_items;
};

double NsPerItem(int items, int rounds) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    CGroupItem* group = new CGroupItem;
    // Same text as the name Category reports, which the claim below relies on.
    group->AddAcceptName(L"cat");
    CSubCat* sub = new CSubCat(group);
    group->AppendSubCategory(sub);
    for (int i = 0; i < kSoftItems; ++i) {
      CSoftItem* soft = new CSoftItem(sub);
      wchar_t name[32];
      // Lower-case "app" against the engine items' "App": the names differ in case only.
      swprintf(name, 32, L"app%03d", i);
      soft->m_name = name;
      soft->AddMatchName(name, nullptr, nullptr);
      sub->AppendSoftItem(soft);
    }
    // The engine items are built here, before the clock starts; the timed span is the Scan call
    // alone.
    group->TryClaimEngineCategory(new Category(items));
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    group->Scan(nullptr);
    QueryPerformanceCounter(&t1);
    double ns = double(t1.QuadPart - t0.QuadPart) * 1e9 / double(f.QuadPart) / items;
    if (ns < best) best = ns;
    // Each round builds and deletes its own group, both untimed, so no round starts from an
    // already scanned model.
    DeleteModelObject(group);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 7;
  if (rounds < 1) rounds = 1;
  // Interleaved so that both sizes see the same machine state.
  double small = 1e300, large = 1e300;
  // One round per call, with the minimum kept here instead of inside NsPerItem.
  for (int r = 0; r < rounds; ++r) {
    double s = NsPerItem(1000, 1), l = NsPerItem(10000, 1);
    if (s < small) small = s;
    if (l < large) large = l;
  }
  printf("scan_ns_per_item_1000 %.1f\n", small);
  printf("scan_ns_per_item_10000 %.1f\n", large);
  // Near 1 when the cost per item stays flat; time growing with the square of the count would give
  // about 10.
  printf("scan_growth_ratio %.3f\n", large / small);
  return 0;
}
