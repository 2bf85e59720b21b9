// Stand-in for the suite's configuration module: configuration objects over
// real INI files and XML document objects, both made by "CreateObject".
#include <windows.h>

#include <new>

#include "iface/suite/vantalconf.h"
#include "sandbox/vantalconf/inifile.h"
#include "sandbox/vantalconf/xmldoc.h"

extern "C" __declspec(dllexport) HRESULT __stdcall CreateObject(REFCLSID clsid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid == CLSID_ConfigIniFile) {
    *out = static_cast<IConfigIniFile*>(new (std::nothrow) CIniFile);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  if (clsid == IID_IConfXmlDocument) return CreateXmlDocument(out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
