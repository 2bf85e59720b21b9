// Object 80 of the stand-in kernel: connections to SQLite 3 database files
// (IWbxSqlDatabase, module/iface/wbxplugin.h).
//
// Test exports (not part of the object): SandboxSqlJournal,
// SandboxSqlClearJournal, SandboxSqlFailAfterRows, SandboxSqlLiveObjects.
#pragma once

#include "iface/suite/wbxplugin.h"

HRESULT CreateSqlDatabaseObject(IWbxPlugin** out);
