#pragma once
// Text strings and the exceptions the program raises, with the platform's message texts.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// A counted byte string in the ANSI code page; empty and absent are the same value.
using AnsiString = std::string;

// Replaces each "%s" of the pattern, in turn, by the next argument.
AnsiString FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// The radix character of the numbers locale the environment names (LC_ALL, LC_NUMERIC, LANG);
// "." when it names none, or none that is installed.
AnsiString LocaleDecimalSeparator();
// The user's decimal separator: LocaleDecimalSeparator() as first asked, until
// SetDecimalSeparator fixes another (tests choose it explicitly).
AnsiString DecimalSeparator();
void SetDecimalSeparator(AnsiString separator);

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
    const AnsiString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    AnsiString FMessage;
};

// A settings back-end's error (EIniFileException, ERegistryException). Cause says, for a write
// that failed, where and why: the store's file and the system's cause ("<file>: the disk is
// full"); empty when nothing more is known.
class ESettings : public Exception {
public:
    explicit ESettings(AnsiString message, AnsiString cause = {}, bool diskFull = false)
        : Exception(std::move(message)), Cause(std::move(cause)), DiskFull(diskFull) {}
    AnsiString Cause;
    bool DiskFull; // the write failed for want of space: freeing some may let it land
};

#define ZELMORA_EXCEPTION(Name, Base)                                                              \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
    }

ZELMORA_EXCEPTION(ERangeError, Exception);      // "Range check error"
ZELMORA_EXCEPTION(EStringListError, Exception); // "List index out of bounds (%d)"
ZELMORA_EXCEPTION(EStreamError, Exception);
ZELMORA_EXCEPTION(EFOpenError, EStreamError);           // "Cannot open file %s"
ZELMORA_EXCEPTION(ETooManyOpenFilesError, EFOpenError); // "Too many open files: %s"
ZELMORA_EXCEPTION(EFCreateError, EStreamError);         // "Cannot create file %s"
ZELMORA_EXCEPTION(EReadError, EStreamError);            // "Stream read error"
ZELMORA_EXCEPTION(EWriteError, EStreamError);           // "Stream write error"
ZELMORA_EXCEPTION(EFilerError, EStreamError);     // "Invalid stream format", "Error reading ..."
ZELMORA_EXCEPTION(EIniFileException, ESettings);  // "Unable to write to %s"
ZELMORA_EXCEPTION(ERegistryException, ESettings); // "Failed to set data for '%s'", ...
ZELMORA_EXCEPTION(EOutOfMemory, Exception);       // "Out of memory: %s"

#undef ZELMORA_EXCEPTION

// "Cannot read folder %s: %s"; ErrorCode is the operating system's code of the cause (0: none
// known).
class EInOutError : public Exception {
public:
    explicit EInOutError(AnsiString message, int errorCode = 0)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// Raises EStringListError "List index out of bounds (<index>)": what every list does with an
// index outside it.
[[noreturn]] void RaiseListIndexError(int64_t index);

// EFOpenError "Cannot open file <path>": a file that exists and cannot be opened for reading.
EFOpenError FileOpenError(const AnsiString& path);
// EFOpenError "Too many open files: <path>" (as its own type): `path` could not be opened because
// the process (or the system) has no file descriptor left, however few the search holds.
ETooManyOpenFilesError TooManyOpenFilesError(const AnsiString& path);
// EOutOfMemory "Out of memory: <path>": an allocation failed while `path` was read.
EOutOfMemory OutOfMemoryError(const AnsiString& path);

namespace Messages {
inline constexpr std::string_view RangeError = "Range check error";
inline constexpr std::string_view ListIndexError = "List index out of bounds (%s)";
inline constexpr std::string_view FOpenError = "Cannot open file %s";
inline constexpr std::string_view TooManyOpenFiles = "Too many open files: %s";
inline constexpr std::string_view FolderReadError = "Cannot read folder %s: %s";
inline constexpr std::string_view LaunchError = "Cannot start %s";
inline constexpr std::string_view OutOfMemory = "Out of memory";
inline constexpr std::string_view OutOfMemoryFor = "Out of memory: %s";
inline constexpr std::string_view FCreateError = "Cannot create file %s";
inline constexpr std::string_view ReadError = "Stream read error";
inline constexpr std::string_view WriteError = "Stream write error";
inline constexpr std::string_view InvalidImage = "Invalid stream format";
inline constexpr std::string_view ErrorReading = "Error reading %s%s%s: %s";
inline constexpr std::string_view UnknownProperty = "Property %s does not exist";
inline constexpr std::string_view InvalidPropertyPath = "Invalid property path";
inline constexpr std::string_view InvalidPropertyValue = "Invalid property value";
inline constexpr std::string_view IniFileWriteError = "Unable to write to %s";
inline constexpr std::string_view RegCreateFailed = "Failed to create key %s";
inline constexpr std::string_view RegSetDataFailed = "Failed to set data for '%s'";
inline constexpr std::string_view RegGetDataFailed = "Failed to get data for '%s'";
inline constexpr std::string_view InvalidRegType = "Invalid data type for '%s'";
inline constexpr std::string_view NotAHive =
    "The registry hive %s is not a database holding the tables keys and vals";
inline constexpr std::string_view HiveError = "Registry hive %s: %s";
inline constexpr std::string_view HiveLocked = "The registry hive %s is locked by another program";
inline constexpr std::string_view HiveDiskFull =
    "The registry hive %s cannot be used: the disk is full";
inline constexpr std::string_view HiveJournal =
    "The registry hive %s cannot be used: its journal files %s-wal and %s-shm cannot be created "
    "or written beside it (%s)";
} // namespace Messages
