#pragma once
// The result list written out as a table for other programs: comma-separated (RFC 4180) or
// tab-separated text, UTF-8, a header line, then one line per row.

#include "platform/core/ListItemsData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TExportFormat { Csv, Tsv };

// One row's cells as they are written: the row's texts are ANSI code page text; the size in
// bytes is the file's at the time of the export, none when it can't be had (the file is gone).
struct TExportRow {
    const TListItemData* Row;
    std::optional<uint64_t> Bytes;
};

// A field as the format needs it. CSV: quoted when it holds a comma, a double quote, CR or LF;
// TSV: quoted when it holds a TAB, a double quote, CR or LF; inside quotes a quote is doubled.
std::string ExportField(std::string_view utf8, TExportFormat format);

// The header line (path, size in bytes, size as shown, type, count) and one line per row, each
// ended by CR LF (CSV) or LF (TSV); the row's texts converted from `codePage` to UTF-8.
std::string ExportList(const std::vector<TExportRow>& rows, TExportFormat format, int codePage);
