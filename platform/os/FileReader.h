#pragma once
// Reads a regular file from its start, in blocks, read-only.

#include "platform/core/SysUtils.h"

#include <cstddef>
#include <cstdint>

namespace Os {

// Opens only what is a regular file after following links: a FIFO, socket or device is "not a
// file" and is never opened (opening one may block or have side effects). Closes on destruction.
class TFileReader {
public:
    enum class TOpenResult {
        Opened,
        NotAFile, // missing, a folder, or anything but a regular file
        Denied,   // a regular file that could not be opened for reading
    };

    TFileReader() = default;
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    TOpenResult Open(const AnsiString& path);
    // Up to `max` bytes into `dst`; 0 at the end of the file. Raises EReadError on a read error.
    // A short read that reaches the size seen at open ends the file without another system call.
    size_t Read(char* dst, size_t max);
    void Close();

private:
    int FFd = -1;
    uint64_t FSize = 0;
    uint64_t FRead = 0;
    bool FAtEnd = false;
};

} // namespace Os
