#pragma once
// The rows of a report-style list as the list stores them for itself in a state record
// (its Items.Data payload).
//
// Payload: int32 total size (this field included, every text counted at its FULL length),
// int32 row count; per row int32 image index, state image index, overlay image index, sub-item
// count, data word, then the caption and each sub-item as short strings cut to 255 bytes; after
// all rows, per row per sub-item, an int16 sub-item image index. When a text was cut the payload
// is padded with zero bytes up to the total size.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TListItemData {
    AnsiString Caption;
    std::vector<AnsiString> SubItems;
    int ImageIndex = -1;
    int StateIndex = -1;
    int OverlayIndex = -1;
    int Data = 0;
    // One per sub-item; missing entries are written as -1. The decoder fills one per sub-item.
    std::vector<int16_t> SubItemImages;
    // The file's modification time in ns since the epoch, 0 when not read. The owner's: never
    // in the payload, so a decoded row has 0.
    int64_t ModifiedNs = 0;

    bool operator==(const TListItemData&) const = default;
};

std::string EncodeListItems(const std::vector<TListItemData>& rows);

// Raises EReadError "Stream read error" when a count or length runs past the payload (or its
// total size field), EFilerError "Invalid property value" for a negative count or a total size
// below the 8 bytes of its header. Bytes after the sub-item image indexes are ignored.
std::vector<TListItemData> DecodeListItems(std::string_view payload);
