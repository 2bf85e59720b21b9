/*
 * Turns late-bound event calls from the UI engine into two typed virtual calls, and makes and
 * undoes the connections that carry them. Invoke picks the event description by DISPID,
 * CollectArguments checks and coerces the arguments against it, and the handler's answer goes back
 * as a VT_I4. AdviseWeaveSink connects a sink to a source and records the cookie; the unadvise
 * functions disconnect from those records. The records hold bare pointers, so a list has to be
 * emptied while its sources are still alive.
 */
#include "ui/weave/sinks.h"

#include <oleauto.h>

#include "module/errors/VNTL.h"

const WeaveEventInfo kWeaveMessageEventInfo = {
    weavesUI::kDispidMessage, VT_I4, 4, {VT_UI4, VT_UI4, VT_UI4, VT_DISPATCH}};
const WeaveEventInfo kWeaveStateEventInfo = {weavesUI::kDispidState, VT_I4, 3, {VT_UI4, VT_UI4, VT_DISPATCH, VT_EMPTY}};

namespace {

// Coerces the arguments (which DISPPARAMS holds last first) into `out` in
// declared order. The dispatch arguments are borrowed from params.
HRESULT CollectArguments(const WeaveEventInfo& info, DISPPARAMS* params, UINT* values, IDispatch** element,
                         UINT* argError) {
  // Named arguments are refused because the values below are matched by position alone.
  if (!params || params->cArgs != info.count || params->cNamedArgs) return DISP_E_BADPARAMCOUNT;
  if (!params->rgvarg) return DISP_E_BADPARAMCOUNT;
  // Counts the numeric values only, so they fill `values` without a gap wherever the dispatch
  // parameter stands.
  UINT numbers = 0;
  for (UINT i = 0; i < info.count; ++i) {
    // With four arguments, i = 0 reads rgvarg[3] and i = 3 reads rgvarg[0]. An error is reported
    // through argError with this same reversed index.
    VARIANTARG& arg = params->rgvarg[info.count - 1 - i];
    if (info.params[i] == VT_DISPATCH) {
      if (arg.vt == VT_DISPATCH) {
        *element = arg.pdispVal;
      } else if (arg.vt == VT_EMPTY || arg.vt == VT_NULL) {
        *element = nullptr;
      } else {
        if (argError) *argError = info.count - 1 - i;
        return DISP_E_TYPEMISMATCH;
      }
      continue;
    }
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantChangeType(&v, &arg, 0, VT_UI4))) {
      // Negative 32-bit values (list codes) come as VT_I4; keep their bits.
      if (arg.vt == VT_I4 || arg.vt == VT_INT) {
        // VariantChangeType refuses a negative number for VT_UI4. A -12 is stored here as
        // 4294967284, and a handler gets it back by casting to a signed int.
        values[numbers++] = UINT(arg.lVal);
        continue;
      }
      if (argError) *argError = info.count - 1 - i;
      return DISP_E_TYPEMISMATCH;
    }
    values[numbers++] = v.ulVal;
  }
  return S_OK;
}

}  // namespace

// Hands out the sink without counting: AddRef and Release are stubs, so no caller's Release can
// end it and the owner must keep it alive while it is connected.
HRESULT CWeaveEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == weavesUI::DIID_Iweave_events) {
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CWeaveEventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CWeaveEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CWeaveEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// A handler runs only after its arguments passed the check; otherwise the caller gets the error
// code. Exceptions must not cross the COM boundary, so one thrown by a handler is reported and the
// event is answered with 0 and S_OK.
HRESULT CWeaveEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT* argError) {
  const WeaveEventInfo* info = nullptr;
  if (dispid == kWeaveMessageEventInfo.dispid)
    info = &kWeaveMessageEventInfo;
  else if (dispid == kWeaveStateEventInfo.dispid && m_handlesStates)
    info = &kWeaveStateEventInfo;
  // Events the sink does not bind are accepted and ignored.
  if (!info) return S_OK;
  UINT values[4] = {};
  IDispatch* element = nullptr;
  HRESULT hr = CollectArguments(*info, params, values, &element, argError);
  if (FAILED(hr)) return hr;
  LONG answer = 0;
  try {
    if (info == &kWeaveMessageEventInfo)
      answer = OnWeaveMessage(values[0], values[1], values[2], element);
    else
      answer = OnWeaveStateChange(values[0], values[1], element);
  } catch (...) {
    VN_CAUGHT_ERROR();
    answer = 0;
  }
  if (result) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = answer;
  }
  return S_OK;
}

HRESULT WeaveAtlAdvise(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie) {
  if (!source || !sink || !cookie) return E_INVALIDARG;
  *cookie = 0;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  // A success code with a null pointer counts as a failure too, here and for the connection point
  // below.
  if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_NOINTERFACE;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(iid, &point);
  container->Release();
  if (FAILED(hr) || !point) return FAILED(hr) ? hr : E_FAIL;
  hr = point->Advise(sink, cookie);
  point->Release();
  return hr;
}

// Looks the connection point up again from source and iid, which is why a record needs to keep
// only those two and the cookie.
HRESULT WeaveAtlUnadvise(IUnknown* source, REFIID iid, DWORD cookie) {
  if (!source) return E_INVALIDARG;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_NOINTERFACE;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(iid, &point);
  container->Release();
  if (FAILED(hr) || !point) return FAILED(hr) ? hr : E_FAIL;
  hr = point->Unadvise(cookie);
  point->Release();
  return hr;
}

HRESULT AdviseWeaveSink(CWeaveEventSink* sink, WeaveSinkList& list, IUnknown* source) {
  if (!sink || !source) return E_INVALIDARG;
  try {
    // Room for one more before the advise; grown by doubling, as one reserve
    // per record would copy the whole list for each row a page adds.
    std::vector<WeaveSinkRecord>& records = list.records;
    // After this the push_back below needs no allocation, so a connection already made cannot lose
    // its cookie to a failed one. The capacity goes 8, 16, 32.
    if (records.size() == records.capacity()) records.reserve(records.empty() ? 8 : 2 * records.capacity());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  DWORD cookie = 0;
  HRESULT hr = WeaveAtlAdvise(source, sink->SinkUnknown(), weavesUI::DIID_Iweave_events, &cookie);
  if (SUCCEEDED(hr)) list.records.push_back({source, weavesUI::DIID_Iweave_events, cookie});
  return hr;
}

void UnadviseAllWeaveSinks(WeaveSinkList& list) {
  for (const WeaveSinkRecord& r : list.records)
    if (r.source) WeaveAtlUnadvise(r.source, r.iid, r.cookie);
  list.records.clear();
}

void UnadviseWeaveSink(WeaveSinkList& list, IUnknown* source) {
  for (auto it = list.records.begin(); it != list.records.end(); ++it) {
    // Compares plain pointers: the caller must pass the same interface pointer it advised with, as
    // another interface of the same object may not match.
    if (it->source != source) continue;
    if (it->source) WeaveAtlUnadvise(it->source, it->iid, it->cookie);
    list.records.erase(it);
    return;
  }
}
