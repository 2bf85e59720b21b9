// Event sinks for the UI engine's dispatch interface weavesUI::DIID_Iweave_events
// and the per-page list of connections made with them. UI thread only.
#pragma once

#include <windows.h>

#include <ocidl.h>

#include <vector>

#include "iface/weave/weaveiface.h"

// Parameter description of one bound event, as the sink checks and coerces
// the arguments it is given.
struct WeaveEventInfo {
  DISPID dispid;
  VARTYPE result;
  UINT count;
  VARTYPE params[4];
};
extern const WeaveEventInfo kWeaveMessageEventInfo;  // 1: VT_UI4 x3, VT_DISPATCH -> VT_I4
extern const WeaveEventInfo kWeaveStateEventInfo;    // 2: VT_UI4 x2, VT_DISPATCH -> VT_I4

// The dispatch part of a page: Invoke calls the two virtual handlers with the
// event's arguments in their declared order. The sink is part of its page
// and is not reference counted. A sink built without states ignores DISPID 2.
class CWeaveEventSink : public IDispatch {
 public:
  static constexpr UINT kControlId = 1;

  explicit CWeaveEventSink(bool handlesStates = false) : m_handlesStates(handlesStates) {}
  CWeaveEventSink(const CWeaveEventSink&) = delete;
  CWeaveEventSink& operator=(const CWeaveEventSink&) = delete;
  virtual ~CWeaveEventSink() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* argError) override;

  // DISPID 1. A button click is WM_COMMAND (273) with the id in the low word
  // of wParam; a link click carries the link number in lParam.
  virtual LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) {
    return 0;
  }
  // DISPID 2, only for sinks built with handlesStates.
  virtual LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) { return 0; }

  IUnknown* SinkUnknown() { return static_cast<IDispatch*>(this); }
  bool HandlesStates() const { return m_handlesStates; }

 private:
  bool m_handlesStates;
};

struct WeaveSinkRecord {
  IUnknown* source;  // not counted: the page keeps its elements alive
  IID iid;
  DWORD cookie;
};

// The connections of one page, in the order they were made.
class WeaveSinkList {
 public:
  std::vector<WeaveSinkRecord> records;
  size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }
};

// E_INVALIDARG for a null sink or source; a failed advise leaves the list as it was.
HRESULT AdviseWeaveSink(CWeaveEventSink* sink, WeaveSinkList& list, IUnknown* source);
// Un-advises every record in order (results ignored) and empties the list.
void UnadviseAllWeaveSinks(WeaveSinkList& list);
// Only the first record of that source; later ones stay.
void UnadviseWeaveSink(WeaveSinkList& list, IUnknown* source);

// The connection-point calls under the advise functions.
HRESULT WeaveAtlAdvise(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie);
HRESULT WeaveAtlUnadvise(IUnknown* source, REFIID iid, DWORD cookie);
