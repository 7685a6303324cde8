#pragma once
// The result list's size column: the text a file's length shows as, and the length a text stands
// for.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <optional>
#include <string_view>

// "<n>位元組", "<n>KB", "<n>MB" or "<n>GB": the length divided by 1024 until it is below 1024 (or
// the unit is GB), the remainder dropped.
AnsiString SizeText(uint64_t length);
// The least length a size text stands for (its number times its unit), or none for any other
// text: the size column's sort key, so that rows restored from a saved list sort by size too.
std::optional<uint64_t> SizeTextBytes(std::string_view text);
// The size text of the file at `path`; EFOpenError "Cannot open file %s" when it can't be opened.
AnsiString FileSizeText(const AnsiString& path);
