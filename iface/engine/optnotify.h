// The notice pair of the engine worker: IOptEngCallback, which the worker
// calls, and IUIDataCallback, which the listeners implement on the UI thread.
//
// Calling form, settled here: both operations are __stdcall (the object the
// first argument on the stack), return nothing, and take the five notice
// arguments in this order; any pointer may be NULL. The pointers belong to
// the item model; listeners never free them.
#pragma once

#include <stdint.h>

#include "iface/engine/optitem.h"

enum OptCallbackType : int32_t {
  OptCallbackScan = 1,      // the whole scan, one category or one software item
  OptCallbackOptimize = 2,  // one item, or the whole run with all pointers NULL
  OptCallbackScanCancelled = 3,
  OptCallbackOptimizeCancelled = 4,
  OptCallbackUndoFinished = 5,  // undo of all engine items finished
};

struct IOptEngCallback {
  virtual void __stdcall OnBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                                 IOptSoftItem* softItem, IOptItem* item) = 0;
  virtual void __stdcall OnEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                               IOptSoftItem* softItem, IOptItem* item) = 0;
};

struct IUIDataCallback {
  virtual void __stdcall OnBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                                 IOptSoftItem* softItem, IOptItem* item) = 0;
  virtual void __stdcall OnEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                               IOptSoftItem* softItem, IOptItem* item) = 0;
};
