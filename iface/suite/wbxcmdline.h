// Object 21 of the plug-in kernel: a command-line parser. Same calling form
// as every kernel object (wbxplugin.h).
#pragma once

#include "iface/suite/wbxplugin.h"

enum : int32_t { kWbxCommandLineParser = kWbxTextSplitter };

// A text handed out by the parser; it keeps the text while it lives.
struct IWbxParsedText : IWbxPlugin {
  virtual const wchar_t* WBX_CALL GetText() = 0;
};

// Slots after the base three: five the module does not use (they fail with
// E_NOTIMPL), then Parse.
struct IWbxCommandLineParser : IWbxPlugin {
  virtual HRESULT WBX_CALL Reserved0() = 0;
  virtual HRESULT WBX_CALL Reserved1() = 0;
  virtual HRESULT WBX_CALL Reserved2() = 0;
  virtual HRESULT WBX_CALL Reserved3() = 0;
  virtual HRESULT WBX_CALL Reserved4() = 0;
  // Splits a command line into its program and its arguments; either out
  // pointer may be NULL. *program is NULL when the line names no program,
  // *arguments NULL when it has none.
  virtual HRESULT WBX_CALL Parse(const wchar_t* commandLine, IWbxParsedText** program, IWbxParsedText** arguments) = 0;
};
