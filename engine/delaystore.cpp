/*
 * Keeps the delayed-start records in a profile file, in two families: the run entries and the
 * delayed ones. Each family has a list section naming its records, and each record has a section
 * of its own with the scrambled command line. Writers hold ProfileFileLock over the whole read and
 * write, and take it again in the functions they call, so the lock must allow nesting on one
 * thread. Loading is not read-only: LoadDelayedRunRecords converts records of the older form as it
 * meets them.
 */
#include "engine/delaystore.h"

#include <shlwapi.h>

#include "engine/delayrecord.h"
#include "engine/profilefile.h"
#include "module/formats/textcodec.h"

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rezuveradi.exe";
const wchar_t kValueKey[] = L"value";
const wchar_t kItemsKey[] = L"items";

const wchar_t* ListSection(DelayFamily f) { return f == DelayFamily::kRun ? L"AllRuns" : L"AllDelayed"; }

// For the entry "App" and the hive field "HKCU***3" the delayed section is "AppHKCU***3DELAY" and
// the run section "AppHKCU***3". Only the run form puts "-----" before a leading blank. Changing
// either form would cut stored records off from their command lines.
std::wstring RecordSection(DelayFamily f, const std::wstring& entry, const std::wstring& hive) {
  if (f == DelayFamily::kDelayed) return entry + hive + L"DELAY";
  std::wstring name = entry + hive;
  if (!name.empty() && name[0] == L' ') name = L"-----" + name;
  return name;
}

std::u16string Record(const std::wstring& entry, const std::wstring& hive) {
  return MakeDelayRecord(ToU16(entry), ToU16(hive));
}

std::u16string ReadList(const std::wstring& path, DelayFamily f) {
  std::wstring list;
  ReadProfileValue(path, ListSection(f), kValueKey, list);
  return ToU16(list);
}

std::string ToThreadAnsi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // The length counts the terminating null, because the input was given as -1: "abc" gives 4 and a
  // string of 3. A result of 1 is empty text and 0 is a failure.
  if (n <= 1) return std::string();
  std::string out(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring FromThreadAnsi(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered first. The length is
  // passed here, so `n` counts no terminating null.
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

HKEY RootOfHive(const std::u16string& name) {
  if (name == u"HKCU") return HKEY_CURRENT_USER;
  if (name == u"HKLM") return HKEY_LOCAL_MACHINE;
  return nullptr;
}

// The older form named the hive alone. The run family is always rewritten
// in the current form; the delayed family too when the run family did not
// list the record. Each family keeps the command line it has: a family
// whose own section is missing takes the other's, so no record loses it.
std::wstring ConvertOlderRecord(const std::wstring& path, const std::wstring& entry, const HiveField& hive,
                                bool* delayedKeptOlder) {
  std::wstring older = ToWide(hive.name);
  std::wstring current = ToWide(MakeHiveField(hive.name, hive.location));
  // Both command lines are read before anything is deleted, since DeleteDelayRecord removes the
  // section that holds them.
  std::wstring runValue = ReadDelayValue(path, DelayFamily::kRun, entry, older);
  std::wstring delayedValue = ReadDelayValue(path, DelayFamily::kDelayed, entry, older);
  if (runValue.empty()) runValue = delayedValue;
  if (delayedValue.empty()) delayedValue = runValue;
  int removed = DeleteDelayRecord(path, DelayFamily::kRun, entry, older);
  // A run record converted on an earlier read keeps the command line it got
  // then.
  if (!DelayRecordContains(path, DelayFamily::kRun, entry, current) ||
      ReadDelayValue(path, DelayFamily::kRun, entry, current).empty())
    WriteDelayValue(path, DelayFamily::kRun, entry, current, runValue);
  *delayedKeptOlder = removed != 0;
  // When both families list the older record, the conversion takes two loads. The first rewrites
  // the run family and leaves the delayed one; on the second the run family no longer lists the
  // older form, so the delayed record is rewritten too.
  if (!removed) {
    DeleteDelayRecord(path, DelayFamily::kDelayed, entry, older);
    WriteDelayValue(path, DelayFamily::kDelayed, entry, current, delayedValue);
  }
  return current;
}

}  // namespace

std::wstring GetDelayStorePath() {
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD type = 0, bytes = MAX_PATH * sizeof(wchar_t);
  if (SHGetValueW(HKEY_LOCAL_MACHINE, kAppPathsKey, L"Path", &type, folder, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && folder[0]) {
    // The array has one element more than the size passed to the registry call, so this terminator
    // cannot cut off data.
    folder[MAX_PATH] = 0;
    std::wstring path = folder;
    if (path.back() != L'\\') path += L'\\';
    return path + L"WrenBox\\wbxextrainfo.ini";
  }
  // Without a usable registry path the store lies directly beside the running program, with no
  // "WrenBox" folder between.
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  PathRemoveFileSpecW(exe);
  PathAppendW(exe, L"wbxextrainfo.ini");
  return exe;
}

int DelayRecordContains(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                        const std::wstring& hive) {
  return DelayRecordListContains(ReadList(path, family), Record(entry, hive)) ? 1 : 0;
}

// The list is read, extended and written under one lock, or a second writer's record could be lost
// in between. A record already listed counts as success; a new one is read back before 1 is
// returned.
int AddDelayRecord(const std::wstring& path, DelayFamily family, const std::wstring& entry, const std::wstring& hive) {
  ProfileFileLock lock(path);
  if (!lock.locked()) return 0;
  std::u16string list = ReadList(path, family);
  std::u16string record = Record(entry, hive);
  if (DelayRecordListContains(list, record)) return 1;
  if (!WriteProfileValue(path, ListSection(family), kValueKey, ToWide(AddToDelayRecordList(list, record)))) return 0;
  return DelayRecordContains(path, family, entry, hive);
}

// Touches the list only, not the record's section. The result is 1 when the list was read and
// written back, even if the record was not in it.
int RemoveDelayRecord(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                      const std::wstring& hive) {
  ProfileFileLock lock(path);
  if (!lock.locked()) return 0;
  std::wstring list;
  if (!ReadProfileValue(path, ListSection(family), kValueKey, list)) return 0;
  std::u16string rest = RemoveFromDelayRecordList(ToU16(list), Record(entry, hive));
  return WriteProfileValue(path, ListSection(family), kValueKey, ToWide(rest)) ? 1 : 0;
}

std::wstring ReadDelayValue(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                            const std::wstring& hive) {
  std::wstring stored;
  if (!ReadProfileValue(path, RecordSection(family, entry, hive).c_str(), kValueKey, stored)) return std::wstring();
  std::string narrow(stored.begin(), stored.end());  // Base64 is ASCII
  // Characters above 0x7F lost their high part in the narrow copy, so such a value is given up
  // before it is unscrambled.
  for (wchar_t c : stored) {
    if (c > 0x7F) return std::wstring();
  }
  return FromThreadAnsi(UnscrambleText(narrow, GetScrambleShift(scramble_keys::kIniValues)));
}

int WriteDelayValue(const std::wstring& path, DelayFamily family, const std::wstring& entry, const std::wstring& hive,
                    const std::wstring& commandLine) {
  std::string scrambled = ScrambleText(ToThreadAnsi(commandLine), GetScrambleShift(scramble_keys::kIniValues));
  ProfileFileLock lock(path);
  if (!lock.locked()) return 0;
  // The section is written before the list. If the second step fails, what stays behind is a
  // section that no list names, not a listed record without a command line.
  if (!WriteProfileValue(path, RecordSection(family, entry, hive).c_str(), kValueKey,
                         std::wstring(scrambled.begin(), scrambled.end())))
    return 0;
  return AddDelayRecord(path, family, entry, hive);
}

int DeleteDelayRecord(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                      const std::wstring& hive) {
  ProfileFileLock lock(path);
  if (!lock.locked() || !DelayRecordContains(path, family, entry, hive)) return 0;
  // If the section cannot be deleted, the record stays listed and a later call can try again.
  if (!DeleteProfileSectionOf(path, RecordSection(family, entry, hive).c_str())) return 0;
  return RemoveDelayRecord(path, family, entry, hive);
}

std::vector<DelayedRunRecord> LoadDelayedRunRecords(const std::wstring& path) {
  std::vector<DelayedRunRecord> result;
  std::wstring list;
  if (!ReadProfileValue(path, L"AllDelayed", kValueKey, list)) return result;
  // The loop runs over a copy of the list, so conversions that rewrite the file meanwhile do not
  // disturb it. Records that cannot be parsed are skipped and stay in the file.
  for (const std::u16string& raw : SplitDelayRecordList(ToU16(list))) {
    ParsedDelayRecord parsed;
    HiveField hive;
    if (!ParseDelayRecord(raw, parsed) || !ParseHiveField(parsed.hive, hive)) continue;
    std::wstring entry = ToWide(parsed.entry);
    std::wstring hiveField = ToWide(parsed.hive);
    bool delayedKeptOlder = false;
    if (hive.olderForm) hiveField = ConvertOlderRecord(path, entry, hive, &delayedKeptOlder);
    std::wstring commandLine = ReadDelayValue(path, DelayFamily::kDelayed, entry, hiveField);
    // A record whose delayed family kept the older form still has its
    // command line there.
    if (commandLine.empty() && delayedKeptOlder)
      commandLine = ReadDelayValue(path, DelayFamily::kDelayed, entry, ToWide(hive.name));
    std::u16string program, arguments;
    SplitDelayCommandLine(ToU16(commandLine), program, arguments);
    // An empty program also covers a listed record whose command line is missing or unreadable, so
    // the caller gets only records with something to start.
    if (program.empty()) continue;
    result.push_back(
        DelayedRunRecord{entry, hiveField, RootOfHive(hive.name), hive.location, ToWide(program), ToWide(arguments)});
  }
  return result;
}

std::vector<std::wstring> LoadDelayedServices(const std::wstring& path) {
  std::vector<std::wstring> names;
  std::wstring list;
  if (!ReadProfileValue(path, L"DelayedService", kItemsKey, list)) return names;
  for (const std::u16string& n : SplitNameList(ToU16(list), false)) names.push_back(ToWide(n));
  return names;
}

std::vector<std::wstring> ReadDisabledTaskList(const std::wstring& path) {
  std::vector<std::wstring> names;
  std::wstring list;
  if (!ReadProfileValue(path, L"DisabledTask", kItemsKey, list)) return names;
  // Empty names are kept here, so the result follows the stored list piece by piece, while
  // LoadDelayedServices drops them.
  for (const std::u16string& n : SplitNameList(ToU16(list), true)) names.push_back(ToWide(n));
  return names;
}

int IsDisabledTaskName(const std::wstring& path, const wchar_t* name) {
  if (!name) return 0;
  for (const std::wstring& n : ReadDisabledTaskList(path)) {
    // Whole names are compared without regard to case, so "Task" matches "task" but not
    // "task.job".
    if (lstrcmpiW(n.c_str(), name) == 0) return 1;
  }
  return 0;
}

int RemoveDisabledTaskName(const std::wstring& path, const wchar_t* name) {
  if (!name) return 0;
  ProfileFileLock lock(path);
  if (!lock.locked()) return 0;
  std::wstring list;
  if (!ReadProfileValue(path, L"DisabledTask", kItemsKey, list)) return 0;
  std::wstring target = name;
  // Every spelling that differs only in case goes, and empty names go with them: removing "a" from
  // "A,,b,a" leaves "b". As in RemoveDelayRecord, 1 means the list was written back, not that the
  // name was found.
  std::u16string rest = RemoveFromNameList(
      ToU16(list), [&](const std::u16string& n) { return lstrcmpiW(ToWide(n).c_str(), target.c_str()) == 0; });
  return WriteProfileValue(path, L"DisabledTask", kItemsKey, ToWide(rest)) ? 1 : 0;
}
