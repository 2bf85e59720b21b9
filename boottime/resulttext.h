// Texts of the boot result, chosen by the beat percentage: level title,
// speed word, summary sentence ("$n" marks line breaks) and the share
// template. Each may be overridden by a scrambled value of section "qmv" in
// "Coravels.ini" beside this module, written for this module's version only.
#pragma once

#include <windows.h>

#include "platform/atlstr.h"

CString LoadMachineLevelText();
CString GetMachineLevelText();
CString LoadBootSpeedWord();
CString LoadSummaryLevelText();
CString GetSummaryLevelText();
CString GetResultLevelTitle();
CString GetResultSummarySentence();
CString GetShareTextTemplate();

BOOL IsResultTextSourceValid();
CString DescrambleResultText(const CString& stored);
