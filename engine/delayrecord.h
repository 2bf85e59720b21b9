// The record lists of the delayed-start file "wbxextrainfo.ini": records
// `entry` "$$$" `hive` joined by "###", the hive field "HKCU***3" (or the
// older "HKCU"), the command line split into program and arguments, and the
// comma lists of service and task names.
//
// Plain C++ for the native sanitizer and fuzz builds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The record of an entry; "-----" is put before an entry name that starts
// with a blank, which the profile reader would otherwise drop.
std::u16string MakeDelayRecord(const std::u16string& entry, const std::u16string& hive);

// The records of a list in order, empty ones dropped.
std::vector<std::u16string> SplitDelayRecordList(const std::u16string& list);
bool DelayRecordListContains(const std::u16string& list, const std::u16string& record);
// The list with the record appended when missing, in the written form (no
// "#" at either end, no doubled separator).
std::u16string AddToDelayRecordList(const std::u16string& list, const std::u16string& record);
// The list without every copy of the record; every other record stays as it
// was, also one that ends or starts with the same text.
std::u16string RemoveFromDelayRecordList(const std::u16string& list, const std::u16string& record);

struct ParsedDelayRecord {
  std::u16string entry;  // without the "-----" prefix
  std::u16string hive;   // the hive field as stored
};
// False for a record that is not exactly two pieces around "$$$".
bool ParseDelayRecord(const std::u16string& record, ParsedDelayRecord& out);

enum : int32_t {
  kDelayLocationCurrentUser = 3,
  kDelayLocationLocalMachine = 2,
  kDelayLocationOther = -1,
};
// The location code that goes with a hive name.
int32_t DelayLocationOfHive(const std::u16string& hiveName);

struct HiveField {
  std::u16string name;  // "HKCU", "HKLM" or another name
  int32_t location;
  bool olderForm;  // the hive name alone
};
// False when the field has more than one "***".
bool ParseHiveField(const std::u16string& field, HiveField& out);
// "HKLM***2".
std::u16string MakeHiveField(const std::u16string& name, int32_t location);

// Within the first 260 characters the last "." starts the search for the
// first blank after it; the program ends there (the whole text when there
// is none). The arguments are what follows the program, blank included.
void SplitDelayCommandLine(const std::u16string& commandLine, std::u16string& program, std::u16string& arguments);

// Names of a comma list in order; empty names kept when `keepEmpty`.
std::vector<std::u16string> SplitNameList(const std::u16string& list, bool keepEmpty);
// The list without the names `matches` accepts, other names in order, no
// empty names left between commas.
std::u16string RemoveFromNameList(const std::u16string& list,
                                  const std::function<bool(const std::u16string&)>& matches);
