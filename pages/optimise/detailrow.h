// The detail row of the rich list: the panel opened under a line of cells
// for one software item, listing its optimisation items as detail child
// rows in a container, with a mark that points up at the cell it belongs
// to. It owns its detail children. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "iface/engine/optitem.h"
#include "pages/optimise/richrow.h"
#include "platform/atlcom.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/sinks.h"

class FileIconLoader;

class CListOptDetailItem : public CWeaveEventSink, public CRichListItemBase {
 public:
  enum : WORD {
    kMarkId = 0x508,
    kContainerId = 0x471,
    kGapMarkId = 0x8F9,
    kDiskFrameId = 0x859,
    kDiskGapId = 0x8FA,
  };
  static constexpr LONG kExtraMargin = 18;

  explicit CListOptDetailItem(IWeaveElement* templ);
  ~CListOptDetailItem() override;

  int Init(IOptSoftItem* model);
  void SetAnchor(IWeaveElement* element) { m_anchor = AsWeaveElement(element); }
  CComPtr<IWeaveElement> GetAnchor() const { return m_anchor; }
  CComPtr<IWeaveElement> GetContainer() const { return m_container; }
  CComPtr<IWeaveElement> GetMark() const { return CComPtr<IWeaveElement>(m_mark.p); }
  int Rebuild(IOptSoftItem* model, IWeaveElement* anchor, IWeaveResource* const* resources, int noBootTime,
              FileIconLoader* iconLoader, const OptItemSet& checked, const OptItemSet& optimised,
              ListItemEventCallback* callback);
  int AddChildren(IOptSoftItem* softItem, IWeaveResource* const* resources, int noBootTime, FileIconLoader* iconLoader,
                  const OptItemSet& checked, const OptItemSet& optimised, ListItemEventCallback* callback);
  int AddDetailChild(IOptItem* item, IWeaveResource* const* resources, int noBootTime, FileIconLoader* iconLoader,
                     SHORT checkValue, ListItemEventCallback* callback);
  BOOL AddChildElement(IWeaveElement** out, CRichListItemBase* child);
  BOOL RemoveChildOf(IOptItem* item);
  void ClearContainer();
  void Detach();
  ULONG ContainerChildCount() const;
  int CountChecked() const;
  void SetAllChecks(SHORT value);
  void SyncGroupChecks(IOptItem* item, SHORT value);
  void SetLayout(LONG lineHeight, LONG count, LONG extra);
  void FitHeight(LONG lineHeight);
  LONG ComputeHeight() const;
  void PointMarkAt(IWeaveElement* cell);
  void PointMarkAtKeep(IWeaveElement* cell);

  BOOL m_extraMargin = FALSE;
  BOOL m_bigItemsIgnorable = FALSE;
  CComPtr<IWeaveImage> m_mark;
  CComPtr<IWeaveElement> m_container;
  CComPtr<IWeaveElement> m_anchor;
  void* m_shownModel = nullptr;
  LONG m_lineHeight = 0;
  LONG m_markHeight = 0;
  LONG m_extraHeight = 0;
  // Loaders this row made for children that were given none.
  std::vector<std::unique_ptr<FileIconLoader>> m_ownLoaders;

 private:
  void MoveMark(IWeaveElement* cell, bool show);
};
