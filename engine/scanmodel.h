// The item model of a one-click scan over the scan configuration:
// CGroupItem (a category), CSubCat (a sub-category), CSoftItem (a software
// item) and COptItem (one engine item taken by a software item).
//
// The loader fills the tree on the UI thread; the engine worker scans and
// matches into it; the pages read it on the UI thread between notices.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "iface/engine/optengine.h"
#include "iface/engine/optitem.h"
#include "iface/engine/optnotify.h"
#include "iface/engine/startopt.h"
#include "iface/host/optboottime.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"

// The classes point at each other, COptItem up to CSoftItem, CSoftItem to CSubCat and CSubCat to
// CGroupItem, so names are enough at this point. An inline body that needs the full type cannot be
// written before that type: CSubCat::GetCategory has to turn a CGroupItem* into its base
// IOptCategory*, which the compiler can do only once CGroupItem is defined. That is why such
// getters are just declared in their classes.
class CSoftItem;
class CSubCat;
class CGroupItem;
class IgnoreList;

// String table texts of the model.
enum : UINT {
  kTextPluginImage = 34486,
  kTextOptimised = 34490,  // "已优化"
  kTextPending = 34491,    // "待优化"
  kTextTemplateStartup = 34492,
  kTextTemplateCritical = 34493,
  kTextTemplateServices = 34494,
  kTextNoteRule = 34530,
  kTextNoteSlow = 34531,
};

enum : int32_t {
  kImageCriticalService = 169,
  kImagePluginEntry = 34227,
  kImagePluginItem = 34486,
};

// The process-wide answer of the engine's CheckSSD: -1 until asked, and for
// good when the engine has no such export. Only a known non-zero answer
// counts as a solid-state disk.
int32_t GetSsdAnswer();
void SetSsdAnswer(int32_t answer);
// Not the same as GetSsdAnswer() != 0. The unknown answer -1 is non-zero too, so a plain truth
// test would take a disk nobody has asked about for a solid-state one.
bool IsSsdAnswerYes();

// Test seam: the list the items' ignore operations use instead of the
// process-wide one (NULL restores it). Not owned.
HookSlot<IgnoreList*>& ItemIgnoreListForTesting();
// Gives back the module's reference to the list the items ask, at the last
// page use's end: the list's watcher must not outlive the module. The next
// question takes a new one.
void ReleaseItemIgnoreList();

// `format` with one integer argument, when it holds exactly one integer
// conversion (%d, %i or %u, with flags and a width up to 999) besides "%%";
// any other format is used as the text itself, so a stray "%s" cannot read
// the stack nor a huge width exhaust the memory.
CString FormatWithOneInt(const wchar_t* format, int32_t value);

// The engine item's text property in a zeroed buffer of `chars` characters.
CString ReadEngineText(IOptEngineItem* item, int32_t id, uint32_t chars);
int32_t ReadEngineInt(IOptEngineItem* item, int32_t id);

// A leaf of the tree. It answers the same set of getters as CSoftItem, but those that have no
// meaning for a single engine item return a fixed null, 0 or empty text. Code that walks both
// kinds must therefore accept null texts from here.
class COptItem final : public IOptItem {
 public:
  COptItem() = default;
  COptItem(const COptItem&) = delete;
  COptItem& operator=(const COptItem&) = delete;

  // The text getters hand out the CString's own buffer without copying it. The pointer is good
  // only until the field is next assigned or the item is deleted, so a caller that keeps the text
  // must copy it.
  const wchar_t* OPT_ITEM_CALL GetName() override { return m_name; }
  const wchar_t* OPT_ITEM_CALL GetDescription() override { return m_description; }
  int32_t OPT_ITEM_CALL GetImage() override { return m_image; }
  const wchar_t* OPT_ITEM_CALL GetText() override { return m_text; }
  const wchar_t* OPT_ITEM_CALL GetFile() override { return m_file; }
  const wchar_t* OPT_ITEM_CALL GetTargetPath() override {
    // An empty path is reported as null, unlike the neighbouring getters, which give an empty
    // string. The cast makes the second branch a pointer; without it the conditional would have to
    // find a common type for nullptr and a CString object.
    return m_targetPath.IsEmpty() ? nullptr : static_cast<const wchar_t*>(m_targetPath);
  }
  uint32_t OPT_ITEM_CALL GetTime() override { return m_bootCost; }
  // The check state is the stored m_recommended value. The class keeps no separate field for a
  // tick made by the user.
  int32_t OPT_ITEM_CALL GetCheckState() override { return m_recommended; }
  int32_t OPT_ITEM_CALL IsIgnored() override;
  const wchar_t* OPT_ITEM_CALL GetTimeText() override { return nullptr; }
  // An engine item has no direct link to a sub-category. The way up runs through m_softItem, whose
  // m_subCategory holds it.
  IOptSubCategory* OPT_ITEM_CALL GetSubCategory() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetShowEmpty() override { return 0; }
  int32_t OPT_ITEM_CALL GetOptItemCount() override { return 0; }
  IOptItem* OPT_ITEM_CALL GetOptItem(int32_t) override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetImageIds() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetProblemImageIds() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetBigTp() override { return 0; }
  const wchar_t* OPT_ITEM_CALL GetOkDesc() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetProblemDesc() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetSafeImage() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetProblemImage() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetSsdDesc() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetMatchNameCount() override { return 0; }
  int32_t OPT_ITEM_CALL GetProgress() override { return 0; }
  const wchar_t* OPT_ITEM_CALL GetProgressDesc() override { return nullptr; }
  // Returns 0 and leaves the out parameter unwritten, as GetProblemValue does. A caller must look
  // at the result first or give its variable a value before the call.
  int32_t OPT_ITEM_CALL GetProgressValue(int32_t*) override { return 0; }
  int32_t OPT_ITEM_CALL GetProblemValue(int32_t*) override { return 0; }
  int32_t OPT_ITEM_CALL IsConfigured() override { return 0; }
  float OPT_ITEM_CALL GetParentBoost() override { return 0.0f; }
  const wchar_t* OPT_ITEM_CALL GetProgressText() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetNote() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetClassCount(int32_t) override { return 0; }
  CString OPT_ITEM_CALL GetNamesText() override { return CString(); }
  void OPT_DELETE_CALL Delete(unsigned int flags) override {
    // Without the kModelDeleteFree bit the call does nothing at all: no destructor runs and the
    // item stays usable. With it, the item must have come from new, and no pointer to it may be
    // used afterwards.
    if (flags & kModelDeleteFree) delete this;
  }

  int32_t OPT_ITEM_CALL IsStartupEntry() override { return m_startupEntry; }
  int32_t OPT_ITEM_CALL GetAdviceClass() override { return m_adviceClass; }
  int32_t OPT_ITEM_CALL GetDisableRate() override { return m_disableRate; }
  int32_t OPT_ITEM_CALL IsGrouped() override { return m_grouped; }
  int32_t OPT_ITEM_CALL Ignore() override;
  int32_t OPT_ITEM_CALL Unignore() override;
  int32_t OPT_ITEM_CALL Optimize() override;
  int32_t OPT_ITEM_CALL Undo() override;
  IOptSoftItem* OPT_ITEM_CALL GetSoftItem() override;
  float OPT_ITEM_CALL GetEngineValue() override;
  void OPT_ITEM_CALL Abort() override;

  // The name and text the ignore list knows the item by.
  void GetIgnoreKey(CString& key, CString& text);

  // May be null, since nothing sets it at construction. The defaulted destructor gives back
  // neither this pointer nor m_softItem, so deleting a COptItem does not end the life of either
  // object.
  IOptEngineItem* m_engineItem = nullptr;
  CSoftItem* m_softItem = nullptr;
  int32_t m_startupEntry = 0;
  CString m_name, m_text, m_description, m_file, m_targetPath;
  int32_t m_image = 0;
  // Starts at 99 while the other numbers start at 0, so an item whose class has not been filled in
  // is not counted as class 0.
  int32_t m_adviceClass = 99;
  uint32_t m_bootCost = 0;
  int32_t m_disableRate = 0;
  int32_t m_recommended = 0;
  int32_t m_grouped = 0;

 private:
  // Private, so an item can be neither a local variable nor the target of an outside delete
  // expression. Delete with kModelDeleteFree is the way to end one, which keeps the freeing in the
  // module that allocated it.
  ~COptItem() = default;
};

// One software item of the configuration. It joins two kinds of state: public attributes that the
// loader writes directly, and private results of matching, that is the COptItem objects taken so
// far, the entry indexes and the counters. A new attribute belongs to the first group, while
// anything derived from engine items belongs to the second.
class CSoftItem final : public IOptSoftItem {
 public:
  explicit CSoftItem(CSubCat* parent);
  // With the "faw" switch as the caller just read it (IsFawSwitchOn), for
  // a loader that makes many items at once: the read opens a file.
  CSoftItem(CSubCat* parent, int fawSwitch);
  CSoftItem(const CSoftItem&) = delete;
  CSoftItem& operator=(const CSoftItem&) = delete;

  const wchar_t* OPT_ITEM_CALL GetName() override { return m_name; }
  // A software item has no description and reports null, whereas COptItem returns its text here. A
  // page that shows both kinds has to test the pointer.
  const wchar_t* OPT_ITEM_CALL GetDescription() override { return nullptr; }
  int32_t OPT_ITEM_CALL GetImage() override { return m_image; }
  const wchar_t* OPT_ITEM_CALL GetText() override { return m_text; }
  const wchar_t* OPT_ITEM_CALL GetFile() override;
  const wchar_t* OPT_ITEM_CALL GetTargetPath() override;
  uint32_t OPT_ITEM_CALL GetTime() override;
  int32_t OPT_ITEM_CALL GetCheckState() override;
  int32_t OPT_ITEM_CALL IsIgnored() override;
  const wchar_t* OPT_ITEM_CALL GetTimeText() override;
  IOptSubCategory* OPT_ITEM_CALL GetSubCategory() override;
  int32_t OPT_ITEM_CALL GetShowEmpty() override { return m_showEmpty; }
  // Indexes for GetOptItem run from 0 to this count less one. The list starts empty and fills
  // while the worker matches, so a count read before a notice may be out of date after it.
  int32_t OPT_ITEM_CALL GetOptItemCount() override { return int32_t(m_items.size()); }
  IOptItem* OPT_ITEM_CALL GetOptItem(int32_t index) override;
  const wchar_t* OPT_ITEM_CALL GetImageIds() override { return m_imageIds; }
  const wchar_t* OPT_ITEM_CALL GetProblemImageIds() override { return m_problemImageIds; }
  int32_t OPT_ITEM_CALL GetBigTp() override { return m_bigTip; }
  const wchar_t* OPT_ITEM_CALL GetOkDesc() override { return m_okDesc; }
  const wchar_t* OPT_ITEM_CALL GetProblemDesc() override;
  const wchar_t* OPT_ITEM_CALL GetSafeImage() override { return m_safeImage; }
  const wchar_t* OPT_ITEM_CALL GetProblemImage() override { return m_problemImage; }
  const wchar_t* OPT_ITEM_CALL GetSsdDesc() override { return m_ssdDesc; }
  int32_t OPT_ITEM_CALL GetMatchNameCount() override { return int32_t(m_matchNames.size()); }
  int32_t OPT_ITEM_CALL GetProgress() override { return m_progress; }
  const wchar_t* OPT_ITEM_CALL GetProgressDesc() override;
  int32_t OPT_ITEM_CALL GetProgressValue(int32_t* out) override;
  int32_t OPT_ITEM_CALL GetProblemValue(int32_t* out) override;
  int32_t OPT_ITEM_CALL IsConfigured() override { return m_configured; }
  float OPT_ITEM_CALL GetParentBoost() override { return m_parentBoost; }
  const wchar_t* OPT_ITEM_CALL GetProgressText() override;
  const wchar_t* OPT_ITEM_CALL GetNote() override { return m_note; }
  int32_t OPT_ITEM_CALL GetClassCount(int32_t cls) override;
  CString OPT_ITEM_CALL GetNamesText() override;
  void OPT_DELETE_CALL Delete(unsigned int flags) override {
    if (flags & kModelDeleteFree) delete this;
  }

  void AddMatchName(const wchar_t* matchName, const wchar_t* nameText, const wchar_t* descText);
  void SetProblemDesc(const wchar_t* text);
  int MatchEngineItem(IOptEngineItem* item, IOptEngineCategory* category);
  // The same with the engine item's name already read (a sub-category
  // offers one item to many software items).
  int MatchEngineItemNamed(IOptEngineItem* item, IOptEngineCategory* category, const CString& name);
  int HasAttentionItem();
  void MarkAllItems();
  CString GetBankNamesText();
  // The display pair registered for a match name, exactly as written.
  const std::pair<CString, CString>* FindMatchNameTexts(const CString& name) const;

  // Loader-filled attributes.
  CString m_name, m_text;
  int32_t m_image = 0, m_itemImage = 0, m_virtual = 0, m_showEmpty = 0, m_bigTip = 0;
  CString m_imageIds, m_problemImageIds, m_okDesc, m_safeImage, m_problemImage, m_ssdDesc, m_alterProblemDesc;
  // The three property ids start at -1 and m_progress at 0. An id left out of the configuration
  // thus stays distinct from property 0.
  int32_t m_problemPropertyId = -1, m_alterPropertyId = -1, m_progress = 0, m_progressPropertyId = -1;
  int32_t m_configured = 0;
  float m_parentBoost = 0.0f;
  IOptBoottime* m_bootTime = nullptr;  // not owned
  CSubCat* m_subCategory = nullptr;    // not owned

 private:
  ~CSoftItem();

  // Declared by name only, which keeps its layout out of this header. Code that includes the
  // header cannot create one or look inside it.
  struct EntryObjects;
  int32_t LookupEntry(IOptEngineItem* item);
  int32_t LookupEntryByName(const CString& name);
  void IndexStartupEntries();
  bool TakeService();
  bool EqualsTemplate(int which) const;
  bool IsLastInSubCategory() const;
  CSoftItem* MakePlacedItem(IOptEngineItem* item, int32_t kind);
  void PlaceByGroup(IOptEngineItem* item, int32_t kind, int32_t group);
  void PlaceByLinked(IOptEngineItem* item, int32_t kind, IStUpInfo* linked);
  void PlaceByLink(IOptEngineItem* item, int32_t kind, IStUpInfo* entry);
  bool HoldsEntry(IStUpInfo* entry);
  bool HoldsItemLinkedTo(IStUpInfo* entry);
  int32_t FirstItemGroupKey();
  void CreateOptItem(IOptEngineItem* item, int32_t grouped);
  CString MakeTargetPath(int32_t index);
  void Tally(int32_t index);
  bool ReadProgressRecord(OptProgressRecord& record);
  IOptEngineItem* FirstEngineItem() const;

  CString m_templates[3];
  // Texts that are put together at run time live in members because the getters return bare
  // pointers. A local CString would already be gone when the caller reads the characters.
  CString m_timeText, m_pendingText;
  // Bare pointers: clearing or destroying the vector frees no item. COptItem's destructor is
  // private and this class is not its friend, so items have to be ended one by one through Delete
  // before the vector goes.
  std::vector<COptItem*> m_items;
  // A vector keeps the order of adding and does not reject a repeated name by itself; its size is
  // what GetMatchNameCount reports. The map beside it can hold just one display pair for a name,
  // so the two containers need not have the same size.
  std::vector<CString> m_matchNames;
  std::map<CString, std::pair<CString, CString>> m_matchTexts;
  // Kept apart from the maps because empty maps alone could not tell an index that was not built
  // yet from one that was built and found no entries.
  int32_t m_indexBuilt = 0;
  CString m_problemFormat, m_problemDesc, m_progressProblem, m_progressText, m_note;
  IOptEngineCategory* m_engineCategory = nullptr;
  // Starts at -1, apart from both 0 and 1, so that a probe not yet made can be told from one that
  // found nothing.
  int32_t m_exportProbe = -1;
  IStartOptimize2* m_service = nullptr;
  // One number for a name, while m_groupIndex below keeps a whole list for a key. Two entries that
  // share a name therefore cannot both be found here, but two entries of one group can.
  std::map<CString, int32_t> m_nameIndex;
  std::map<int32_t, std::vector<IStUpInfoEx*>> m_groupIndex;
  // A map and not an array, because class numbers are not a dense range from 0: a COptItem whose
  // class was not filled in carries 99.
  std::map<int32_t, int32_t> m_classCounts;
  // Sets, so a name added twice is held once, and a text built by walking them comes out in sorted
  // order and not in the order of matching.
  std::set<CString> m_names, m_bankNames;

  // Gives the sub-category access to the private results and to the private destructor. A change
  // to the private members can therefore affect CSubCat as well as this class.
  friend class CSubCat;
};

// The middle level of the tree. It shares the category interface with CGroupItem but stores only a
// name, a description and two images of its own; the result, scan and button texts return null. A
// page that needs those has to ask the parent through GetCategory.
class CSubCat final : public IOptSubCategory {
 public:
  // Records the parent but does not enter the new object in the parent's list.
  // CGroupItem::AppendSubCategory has to be called as well, or the category will not count the
  // sub-category.
  explicit CSubCat(CGroupItem* parent) : m_category(parent) {}
  CSubCat(const CSubCat&) = delete;
  CSubCat& operator=(const CSubCat&) = delete;

  const wchar_t* OPT_ITEM_CALL GetName() override { return m_name; }
  const wchar_t* OPT_ITEM_CALL GetDesc() override { return m_desc; }
  int32_t OPT_ITEM_CALL GetGreenImage() override { return m_greenImage; }
  int32_t OPT_ITEM_CALL GetYellowImage() override { return m_yellowImage; }
  int32_t OPT_ITEM_CALL GetNoCheckImage() override { return 0; }
  int32_t OPT_ITEM_CALL GetBt() override { return 0; }
  // Sub-categories do not nest, so the count is 0 and GetSubCategory gives null for any index. A
  // recursive walk over the category interface ends here.
  int32_t OPT_ITEM_CALL GetSubCategoryCount() override { return 0; }
  IOptSubCategory* OPT_ITEM_CALL GetSubCategory(int32_t) override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResTitle() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResDesc() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetResBoost() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetScanDes() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetBoostDes() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetScanOk() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetOptDesc() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetCancelDesc() override { return nullptr; }
  const wchar_t* OPT_ITEM_CALL GetNoCheckDesc() override { return nullptr; }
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
  const wchar_t* OPT_ITEM_CALL GetFirstItemNote() override;
  void OPT_DELETE_CALL Delete(unsigned int flags) override {
    if (flags & kModelDeleteFree) delete this;
  }

  int32_t OPT_ITEM_CALL IsVirtual() override { return m_virtual; }
  IOptCategory* OPT_ITEM_CALL GetCategory() override;
  int32_t OPT_ITEM_CALL GetSoftItemCount() override { return int32_t(m_items.size()); }
  IOptSoftItem* OPT_ITEM_CALL GetSoftItem(int32_t index) override;
  int32_t OPT_ITEM_CALL Reserved() override { return 0; }

  // Stores the pointer as it is, without a test for null or for a repeat, and does not touch the
  // item's m_subCategory. Pass a live item that is not in the list yet and that was constructed
  // with this sub-category as its parent.
  void AppendSoftItem(CSoftItem* item) { m_items.push_back(item); }
  int MatchEngineItem(IOptEngineItem* item, IOptEngineCategory* category);
  void DropEmptyVirtualItems();
  void ApplySsdOrder();
  int HasAttentionItem();
  void MarkAllItems();

  IOptBoottime* m_bootTime = nullptr;
  CGroupItem* m_category = nullptr;
  CString m_name, m_desc;
  int32_t m_greenImage = 0, m_yellowImage = 0, m_virtual = 0;
  std::vector<CSoftItem*> m_items;

 private:
  // Private as on the other levels. CSoftItem is a friend but CGroupItem is not, so the category
  // has to end its sub-categories through Delete.
  ~CSubCat();
  friend class CSoftItem;
};

// The top of the tree. What the configuration supplies (texts, images, accept names,
// sub-categories) sits beside what a scan gathers (claimed engine categories and the lists of
// their items). The first part has to be complete before the worker starts, because the class
// holds no lock that would let the loader add to it during a scan.
class CGroupItem final : public IOptCategory {
 public:
  CGroupItem();
  CGroupItem(const CGroupItem&) = delete;
  CGroupItem& operator=(const CGroupItem&) = delete;

  const wchar_t* OPT_ITEM_CALL GetName() override { return m_name; }
  const wchar_t* OPT_ITEM_CALL GetDesc() override { return m_desc; }
  int32_t OPT_ITEM_CALL GetGreenImage() override { return m_greenImage; }
  int32_t OPT_ITEM_CALL GetYellowImage() override { return m_yellowImage; }
  int32_t OPT_ITEM_CALL GetNoCheckImage() override { return m_noCheckImage; }
  int32_t OPT_ITEM_CALL GetBt() override { return m_bt; }
  int32_t OPT_ITEM_CALL GetSubCategoryCount() override { return int32_t(m_subCategories.size()); }
  IOptSubCategory* OPT_ITEM_CALL GetSubCategory(int32_t index) override;
  const wchar_t* OPT_ITEM_CALL GetResTitle() override { return m_resTitle; }
  const wchar_t* OPT_ITEM_CALL GetResDesc() override { return m_resDesc; }
  const wchar_t* OPT_ITEM_CALL GetResBoost() override { return m_resBoost; }
  const wchar_t* OPT_ITEM_CALL GetScanDes() override { return m_scanDes; }
  const wchar_t* OPT_ITEM_CALL GetBoostDes() override { return m_boostDes; }
  const wchar_t* OPT_ITEM_CALL GetScanOk() override { return m_scanOk; }
  const wchar_t* OPT_ITEM_CALL GetOptDesc() override { return m_optDesc; }
  const wchar_t* OPT_ITEM_CALL GetCancelDesc() override { return m_cancelDesc; }
  const wchar_t* OPT_ITEM_CALL GetNoCheckDesc() override { return m_noCheckDesc; }
  int32_t OPT_ITEM_CALL GetScanPriority() override { return m_scanPriority; }
  const wchar_t* OPT_ITEM_CALL GetCheckImg() override { return m_checkImg; }
  const wchar_t* OPT_ITEM_CALL GetUncheckImg() override { return m_uncheckImg; }
  const wchar_t* OPT_ITEM_CALL GetCatDes() override { return m_catDes; }
  const wchar_t* OPT_ITEM_CALL GetResBoostIcon() override { return m_resBoostIcon; }
  const wchar_t* OPT_ITEM_CALL GetResTitleIcon() override { return m_resTitleIcon; }
  const wchar_t* OPT_ITEM_CALL GetResOkTitle() override { return m_resOkTitle; }
  const wchar_t* OPT_ITEM_CALL GetResOkBoost() override { return m_resOkBoost; }
  const wchar_t* OPT_ITEM_CALL GetResOkDesc() override { return m_resOkDesc; }
  int32_t OPT_ITEM_CALL GetResBoostTm() override { return m_resBoostTm; }
  const wchar_t* OPT_ITEM_CALL GetScanCount() override { return m_scanCount; }
  const wchar_t* OPT_ITEM_CALL GetScanCountText() override;
  const wchar_t* OPT_ITEM_CALL GetTip() override { return m_tip; }
  const wchar_t* OPT_ITEM_CALL GetFirstItemNote() override;
  void OPT_DELETE_CALL Delete(unsigned int flags) override {
    if (flags & kModelDeleteFree) delete this;
  }

  // The vector holds CString objects, so the characters are copied and the caller's buffer may go
  // away after the call. Repeated names are kept, and AcceptNameCount counts them.
  void AddAcceptName(const wchar_t* name) { m_acceptNames.push_back(name); }
  size_t AcceptNameCount() const { return m_acceptNames.size(); }
  // Adds the downward link only. The upward one, CSubCat::m_category, comes from the constructor,
  // so both must name the same category for a walk up and a walk down to agree.
  void AppendSubCategory(CSubCat* sub) { m_subCategories.push_back(sub); }
  int TryClaimEngineCategory(IOptEngineCategory* category);
  void Scan(IOptEngCallback* callback);
  int HasAttentionItem();
  void MarkAllItems();
  void UndoEngineItems();
  // Sets the pointer of this category alone. CSubCat and CSoftItem have an m_bootTime of their
  // own, which this call does not reach.
  void SetBootTime(IOptBoottime* bootTime) { m_bootTime = bootTime; }
  // The handle is stored, not duplicated. The caller must keep it open for as long as a scan may
  // look at it, and set it before the scan starts; null, the initial value, means there is no
  // event.
  void SetCancelEvent(HANDLE event) { m_cancelEvent = event; }
  size_t ClaimedCount() const { return m_claimed.size(); }

  CString m_optimisedText;
  IOptBoottime* m_bootTime = nullptr;
  HANDLE m_cancelEvent = nullptr;
  CString m_name, m_desc;
  int32_t m_greenImage = 0, m_yellowImage = 0, m_noCheckImage = 0;
  CString m_resTitle, m_resDesc, m_resBoost, m_scanDes, m_boostDes, m_scanOk, m_optDesc, m_cancelDesc, m_noCheckDesc;
  // m_bt is 1 unless the loader changes it, while CSubCat::GetBt answers 0. The value has to be
  // read from the category itself.
  int32_t m_bt = 1, m_scanPriority = 0;
  CString m_checkImg, m_uncheckImg, m_catDes, m_resBoostIcon, m_resTitleIcon, m_resOkTitle, m_resOkBoost, m_resOkDesc,
      m_scanCount, m_noResScanText;
  CString m_countText;
  int32_t m_resBoostTm = 0, m_ssdOrder = 0;
  CString m_tip;
  std::vector<CSubCat*> m_subCategories;

 private:
  ~CGroupItem();
  bool Cancelled() const;
  void CollectEngineItems(IOptEngineCategory* category);

  std::vector<CString> m_acceptNames;
  std::vector<IOptEngineCategory*> m_claimed;
  std::vector<IOptEngineItem*> m_optimised;
  std::vector<IOptEngineItem*> m_toMatch;
  std::vector<IOptEngineItem*> m_allItems;
  // Remembers the engine category for an item, since matching takes both and the lists above hold
  // the item alone. The key is the item's address, so an entry means something only while that
  // engine item exists.
  std::map<IOptEngineItem*, IOptEngineCategory*> m_origin;
};

// What the model asks of the layers above it; the entry layer fills it in.
struct ScanModelHooks {
  // A new boot-time object (the export CreateOptBoottime's), NULL when none.
  IOptBoottime* (*createBootTime)();
  // The last boot's duration in milliseconds.
  uint32_t (*lastBootTimeMs)();
  // The UI text of that name; empty when there is none.
  CString (*loadUiText)(const wchar_t* name);
};
// NULL in the slot: no boot time, no texts.
HookSlot<const ScanModelHooks*>& ScanModelHooksHook();
// Returns a reference, so callers have no null to test even when the slot is empty.
const ScanModelHooks& GetScanModelHooks();
