/*
 * Builds the whole table in memory as one string: each row becomes a list of UTF-8 cells, and one
 * line writer quotes, separates and ends them, for the header as for the rows. The format decides
 * the separator, the line end and which characters force quotes.
 */
#include "app/ListExport.h"

#include "platform/core/CodePage.h"

namespace {

std::string_view separator(TExportFormat format) {
    return format == TExportFormat::Csv ? "," : "\t";
}

std::string_view lineEnd(TExportFormat format) {
    return format == TExportFormat::Csv ? "\r\n" : "\n";
}

// The cells of a row in the header's order; a missing sub-item is an empty cell.
std::vector<std::string> cells(const TExportRow& row, int codePage) {
    const TListItemData& r = *row.Row;
    auto sub = [&](size_t k) {
        return k < r.SubItems.size() ? CodePage::ToUtf8(r.SubItems[k], codePage) : std::string();
    };
    // Five cells, to match the header's five names. An absent size gives an empty cell, a size of
    // zero gives "0".
    return {CodePage::ToUtf8(r.Caption, codePage), row.Bytes ? std::to_string(*row.Bytes) : "",
            sub(0), sub(1), sub(2)};
}

void appendLine(std::string& out, const std::vector<std::string>& fields, TExportFormat format) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += separator(format);
        out += ExportField(fields[i], format);
    }
    out += lineEnd(format);
}

} // namespace

std::string ExportField(std::string_view utf8, TExportFormat format) {
    const std::string_view special = format == TExportFormat::Csv ? ",\"\r\n" : "\t\"\r\n";
    if (utf8.find_first_of(special) == std::string_view::npos) return std::string(utf8);
    std::string quoted = "\"";
    for (char c : utf8) {
        // The field a"b comes out as "a""b". Going byte by byte is fine in UTF-8, where no
        // multi-byte character contains the quote's byte.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string ExportList(const std::vector<TExportRow>& rows, TExportFormat format, int codePage) {
    std::string out;
    appendLine(out, {"檔名", "大小(位元組)", "大小", "類別", "字串次數"}, format);
    for (const TExportRow& row : rows)
        appendLine(out, cells(row, codePage), format);
    return out;
}
