// An item model built by hand for the rich list's tests: FakeCategory plays
// a category and a sub-category, FakeItem a software item and an
// optimisation item (the interfaces share their first slots). Fields are
// plain members the test sets; FakeModel owns everything it makes and links
// parents to children.
#pragma once

#include <memory>
#include <vector>

#include "iface/engine/optitem.h"
#include "platform/atlstr.h"

namespace velox_test {

// Builds an item tree in memory whose nodes answer the engine's interfaces from plain fields.
// FakeModel makes the nodes top down: Category first, then Soft beneath its first sub-category,
// then Item beneath a software item, setting the links in both directions. Those links are raw
// pointers, so the model must outlive every use of its nodes. Most text getters pass through this
// helper, which turns an empty field into null, so a text the test never set reads as absent. The
// pointers they return lead into the node's own strings and last only until that field changes.
inline const wchar_t* TextOrNull(const CString& s) { return s.IsEmpty() ? nullptr : static_cast<const wchar_t*>(s); }

// One type plays both levels, so only some links mean something on a given node: `subs` on a
// category, `category` and `soft` on a sub-category. None of these pointers own their target.
struct FakeCategory final : IOptSubCategory {
  CString name, desc, resTitle, resDesc, resBoost, scanDes, boostDes, scanOk, optDesc, cancelDesc, noCheckDesc,
      firstNote;
  int32_t greenImage = 0, yellowImage = 0, noCheckImage = 0, bt = 1;
  std::vector<IOptSubCategory*> subs;  // as a category
  IOptCategory* category = nullptr;    // as a sub-category
  std::vector<IOptSoftItem*> soft;     // as a sub-category

  // Name and description skip TextOrNull: when unset they read as an empty string, not null.
  const wchar_t* OPT_ITEM_CALL GetName() override { return name; }
  const wchar_t* OPT_ITEM_CALL GetDesc() override { return desc; }
  int32_t OPT_ITEM_CALL GetGreenImage() override { return greenImage; }
  int32_t OPT_ITEM_CALL GetYellowImage() override { return yellowImage; }
  int32_t OPT_ITEM_CALL GetNoCheckImage() override { return noCheckImage; }
  int32_t OPT_ITEM_CALL GetBt() override { return bt; }
  int32_t OPT_ITEM_CALL GetSubCategoryCount() override { return int32_t(subs.size()); }
  // The sign is tested before the cast, because -1 as size_t would be a huge index. With one
  // sub-category, index 0 returns it, and 1 or -1 returns null.
  IOptSubCategory* OPT_ITEM_CALL GetSubCategory(int32_t i) override {
    return i >= 0 && size_t(i) < subs.size() ? subs[size_t(i)] : nullptr;
  }
  const wchar_t* OPT_ITEM_CALL GetResTitle() override { return TextOrNull(resTitle); }
  const wchar_t* OPT_ITEM_CALL GetResDesc() override { return TextOrNull(resDesc); }
  const wchar_t* OPT_ITEM_CALL GetResBoost() override { return TextOrNull(resBoost); }
  const wchar_t* OPT_ITEM_CALL GetScanDes() override { return TextOrNull(scanDes); }
  const wchar_t* OPT_ITEM_CALL GetBoostDes() override { return TextOrNull(boostDes); }
  const wchar_t* OPT_ITEM_CALL GetScanOk() override { return TextOrNull(scanOk); }
  const wchar_t* OPT_ITEM_CALL GetOptDesc() override { return TextOrNull(optDesc); }
  const wchar_t* OPT_ITEM_CALL GetCancelDesc() override { return TextOrNull(cancelDesc); }
  const wchar_t* OPT_ITEM_CALL GetNoCheckDesc() override { return TextOrNull(noCheckDesc); }
  // The getters from here that return a constant have no field behind them; a test that needs
  // another answer must add one.
  int32_t OPT_ITEM_CALL GetScanPriority() override { return 0; }
  const wchar_t* OPT_ITEM_CALL GetCheckImg() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetUncheckImg() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetCatDes() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResBoostIcon() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResTitleIcon() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResOkTitle() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResOkBoost() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResOkDesc() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetResBoostTm() override { return 0; }
  const wchar_t* OPT_ITEM_CALL GetScanCount() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetScanCountText() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetTip() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetFirstItemNote() override { return TextOrNull(firstNote); }
  // Does nothing because FakeModel holds the object in a unique_ptr; deleting here would free it
  // twice.
  void OPT_DELETE_CALL Delete(unsigned int) override {}
  int32_t OPT_ITEM_CALL IsVirtual() override { return 0; }
  IOptCategory* OPT_ITEM_CALL GetCategory() override { return category; }
  int32_t OPT_ITEM_CALL GetSoftItemCount() override { return int32_t(soft.size()); }
  IOptSoftItem* OPT_ITEM_CALL GetSoftItem(int32_t i) override {
    return i >= 0 && size_t(i) < soft.size() ? soft[size_t(i)] : nullptr;
  }
  int32_t OPT_ITEM_CALL Reserved() override { return 0; }
};

// One type plays both a software item and an optimisation item. `sub` and `items` are the links of
// the first, `softItem` the link of the second, and FakeModel leaves the unused ones null or
// empty.
struct FakeItem final : IOptItem {
  CString name, file, imageIds, problemImageIds, okDesc, problemDesc, safeImage, problemImage, ssdDesc, note;
  int32_t image = 0, checkState = 0, ignored = 0, showEmpty = 0, bigTp = 0, progress = 0, grouped = 0;
  bool listWritable = true;  // whether Ignore and Unignore are stored
  int32_t startupEntry = 1;  // the found flag of an optimisation item
  int32_t disableRate = 0;
  uint32_t time = 0;
  // Returned separately from `configured`: setting a boost does not raise the flag, so a test that
  // wants both must set both.
  float parentBoost = 0.0f, engineValue = 0.0f;
  int32_t configured = 0;  // the parent-boost flag of a software item
  // Progress readings: available while `hasProgress`.
  bool hasProgress = false;
  int32_t progressValue = 0;
  IOptSubCategory* sub = nullptr;    // as a software item
  std::vector<IOptItem*> items;      // as a software item
  IOptSoftItem* softItem = nullptr;  // as an optimisation item

  const wchar_t* OPT_ITEM_CALL GetName() override { return name; }
  const wchar_t* OPT_ITEM_CALL GetDescription() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetImage() override { return image; }
  const wchar_t* OPT_ITEM_CALL GetText() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetFile() override { return TextOrNull(file); }
  const wchar_t* OPT_ITEM_CALL GetTargetPath() override { return nullptr; }
  uint32_t OPT_ITEM_CALL GetTime() override { return time; }
  int32_t OPT_ITEM_CALL GetCheckState() override { return checkState; }
  int32_t OPT_ITEM_CALL IsIgnored() override { return ignored; }
  const wchar_t* OPT_ITEM_CALL GetTimeText() override { return nullptr; }
  IOptSubCategory* OPT_ITEM_CALL GetSubCategory() override { return sub; }
  int32_t OPT_ITEM_CALL GetShowEmpty() override { return showEmpty; }
  int32_t OPT_ITEM_CALL GetOptItemCount() override { return int32_t(items.size()); }
  // An index outside 0 to size - 1 gives null.
  IOptItem* OPT_ITEM_CALL GetOptItem(int32_t i) override {
    return i >= 0 && size_t(i) < items.size() ? items[size_t(i)] : nullptr;
  }
  const wchar_t* OPT_ITEM_CALL GetImageIds() override { return TextOrNull(imageIds); }
  const wchar_t* OPT_ITEM_CALL GetProblemImageIds() override { return TextOrNull(problemImageIds); }
  int32_t OPT_ITEM_CALL GetBigTp() override { return bigTp; }
  const wchar_t* OPT_ITEM_CALL GetOkDesc() override { return TextOrNull(okDesc); }
  const wchar_t* OPT_ITEM_CALL GetProblemDesc() override { return TextOrNull(problemDesc); }
  const wchar_t* OPT_ITEM_CALL GetSafeImage() override { return TextOrNull(safeImage); }
  const wchar_t* OPT_ITEM_CALL GetProblemImage() override { return TextOrNull(problemImage); }
  const wchar_t* OPT_ITEM_CALL GetSsdDesc() override { return TextOrNull(ssdDesc); }
  int32_t OPT_ITEM_CALL GetMatchNameCount() override { return 0; }
  int32_t OPT_ITEM_CALL GetProgress() override { return progress; }
  // Reads the same field as GetProblemDesc, so the two texts cannot differ in a test.
  const wchar_t* OPT_ITEM_CALL GetProgressDesc() override { return TextOrNull(problemDesc); }
  // The return value tells whether there is a reading. With hasProgress set and progressValue 40
  // it returns 1 and writes 40; without hasProgress it returns 0 and leaves *out as it was. A null
  // `out` is accepted.
  int32_t OPT_ITEM_CALL GetProgressValue(int32_t* out) override {
    if (!hasProgress) return 0;
    if (out) *out = progressValue;
    return 1;
  }
  // Returns 0 without writing the output, so callers must not read it.
  int32_t OPT_ITEM_CALL GetProblemValue(int32_t*) override { return 0; }
  int32_t OPT_ITEM_CALL IsConfigured() override { return configured; }
  float OPT_ITEM_CALL GetParentBoost() override { return parentBoost; }
  const wchar_t* OPT_ITEM_CALL GetProgressText() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetNote() override { return TextOrNull(note); }
  int32_t OPT_ITEM_CALL GetClassCount(int32_t) override { return 0; }
  // Returns a CString by value, so this text stays valid after the field changes, unlike the
  // pointers from the other getters.
  CString OPT_ITEM_CALL GetNamesText() override { return name; }
  // Empty for the same reason as in FakeCategory: the model owns the item.
  void OPT_DELETE_CALL Delete(unsigned int) override {}
  int32_t OPT_ITEM_CALL IsStartupEntry() override { return startupEntry; }
  int32_t OPT_ITEM_CALL GetAdviceClass() override { return 1; }
  int32_t OPT_ITEM_CALL GetDisableRate() override { return disableRate; }
  int32_t OPT_ITEM_CALL IsGrouped() override { return grouped; }
  // As the list file would: a change it cannot store leaves the item.
  int32_t OPT_ITEM_CALL Ignore() override {
    // Only listWritable decides the result: ignoring an item that is already ignored still returns
    // 1.
    if (!listWritable) return 0;
    ignored = 1;
    return 1;
  }
  int32_t OPT_ITEM_CALL Unignore() override {
    if (!listWritable) return 0;
    ignored = 0;
    return 1;
  }
  // Optimize and Undo report success but change no field, so checkState stays as the test set it.
  int32_t OPT_ITEM_CALL Optimize() override { return 1; }
  int32_t OPT_ITEM_CALL Undo() override { return 1; }
  IOptSoftItem* OPT_ITEM_CALL GetSoftItem() override { return softItem; }
  float OPT_ITEM_CALL GetEngineValue() override { return engineValue; }
  void OPT_ITEM_CALL Abort() override {}
};

// Owns the objects; categories get one sub-category each unless asked.
class FakeModel {
 public:
  // Each call adds two nodes to `categories`, the category and then its sub-category of the same
  // name, and returns the category. Use Sub to reach the second one.
  FakeCategory* Category(const wchar_t* name) {
    categories.emplace_back(new FakeCategory);
    // The raw pointer survives the next emplace_back: growth moves the unique_ptrs, not the
    // objects they own.
    FakeCategory* c = categories.back().get();
    c->name = name;
    categories.emplace_back(new FakeCategory);
    FakeCategory* s = categories.back().get();
    s->name = name;
    s->category = c;
    c->subs.push_back(s);
    return c;
  }
  // The downcast holds because the model puts only FakeCategory objects into `subs`; a test that
  // adds its own must do the same. `i` is not checked and must be below subs.size().
  FakeCategory* Sub(FakeCategory* category, size_t i = 0) { return static_cast<FakeCategory*>(category->subs[i]); }
  // Hangs the item under the first sub-category, whatever others a test has added. Its time starts
  // at 0 and grows with each Item call.
  FakeItem* Soft(FakeCategory* category, const wchar_t* name) {
    items.emplace_back(new FakeItem);
    FakeItem* s = items.back().get();
    s->name = name;
    s->sub = Sub(category);
    Sub(category)->soft.push_back(s);
    return s;
  }
  // An optimisation item of `soft`.
  FakeItem* Item(FakeItem* soft, uint32_t timeMs, float engineValue = 0.0f) {
    items.emplace_back(new FakeItem);
    FakeItem* i = items.back().get();
    // Copies the parent's name as it is now; renaming the parent later does not reach the item.
    i->name = soft->name;
    i->time = timeMs;
    i->engineValue = engineValue;
    i->softItem = soft;
    soft->items.push_back(i);
    // Keeps the parent's time equal to the sum of its items: items of 300 and 200 ms leave it at
    // 500. Setting an item's time directly afterwards does not update the sum.
    soft->time += timeMs;
    return i;
  }
  // An item with nothing above it.
  FakeItem* Orphan(uint32_t timeMs) {
    // softItem stays null and the name empty, for code that must cope with an item that has no
    // parent.
    items.emplace_back(new FakeItem);
    items.back()->time = timeMs;
    return items.back().get();
  }

  // These two vectors are the only owners. The nodes' destructors do not follow their links, so
  // the order in which nodes are destroyed does not matter.
  std::vector<std::unique_ptr<FakeCategory>> categories;
  std::vector<std::unique_ptr<FakeItem>> items;
};

}  // namespace velox_test
