/*
 * Turns a result set into one binary value and back, writes and reads the index text, and works
 * out what must go to stay within the limits. EncodeKeptSet and DecodeKeptSet walk the same fields
 * in the same order with no tags between them, so a change in one needs the same change at the
 * same place in the other. BudgetKeptSets works on index entries alone; acting on the serials it
 * reports is left to the caller.
 */
#include "app/KeptSets.h"

#include "app/OptionsStore.h"
#include "platform/core/Bytes.h"

#include <sstream>

namespace {

constexpr std::string_view Signature = "ZKS1";

[[noreturn]] void readError() {
    throw EReadError(std::string(Messages::ReadError));
}
[[noreturn]] void valueError() {
    throw EFilerError(std::string(Messages::InvalidPropertyValue));
}

void putText(std::string& out, std::string_view text) {
    Bytes::PutInt32(out, static_cast<int32_t>(text.size()));
    out.append(text);
}

class TReader : public Bytes::TByteCursor {
public:
    explicit TReader(std::string_view bytes) : TByteCursor(bytes, readError) {}
    AnsiString Text() {
        const int32_t n = Int32();
        // Tested before the cast to size_t, which would turn -1 into a huge length.
        if (n < 0) valueError();
        return AnsiString(Take(static_cast<size_t>(n)));
    }
    size_t Count() {
        const int32_t n = Int32();
        if (n < 0) valueError();
        // Every counted thing takes at least 4 bytes.
        if (static_cast<size_t>(n) > Left() / 4) readError();
        return static_cast<size_t>(n);
    }
};

// A flag's place in the array is its bit, so IgnoreCase and Regex alone give 1 + 4 = 5.
// setOptionFlags needs the same order, and a new flag belongs at the end, or stored values would
// change meaning.
int32_t optionFlags(const TSearchOptions& o) {
    const bool flags[] = {o.IgnoreCase,  o.WholeWord, o.Regex,       o.ExtAnyCase,
                          o.NoExtension, o.Hidden,    o.FollowLinks, o.SkipUnreadable};
    int32_t bits = 0;
    for (size_t i = 0; i < std::size(flags); ++i)
        if (flags[i]) bits |= 1 << i;
    return bits;
}

void setOptionFlags(TSearchOptions& o, int32_t bits) {
    bool* flags[] = {&o.IgnoreCase,  &o.WholeWord, &o.Regex,       &o.ExtAnyCase,
                     &o.NoExtension, &o.Hidden,    &o.FollowLinks, &o.SkipUnreadable};
    for (size_t i = 0; i < std::size(flags); ++i)
        *flags[i] = (bits >> i) & 1;
}

} // namespace

std::string EncodeKeptSet(const TKeptSet& set) {
    std::string out(Signature);
    putText(out, set.Text);
    putText(out, set.Folder);
    Bytes::PutInt32(out, static_cast<int32_t>(set.Ticks.size()));
    for (const AnsiString& tick : set.Ticks)
        putText(out, tick);
    Bytes::PutInt32(out, optionFlags(set.Options));
    putText(out, JoinPatterns(set.Options.ExcludeFolders));
    Bytes::PutInt32(out, static_cast<int32_t>(set.Options.Encoding));
    Bytes::PutInt32(out, set.Options.FallbackCodePage);
    Bytes::PutInt32(out, set.ColumnToSort);
    Bytes::PutInt32(out, set.Descend ? 1 : 0);
    Bytes::PutInt32(out, set.ExtraSort);
    Bytes::PutInt32(out, set.ExtraAscending ? 1 : 0);
    Bytes::PutInt32(out, static_cast<int32_t>(set.Widths.size()));
    for (int w : set.Widths)
        Bytes::PutInt32(out, w);
    Bytes::PutInt32(out, static_cast<int32_t>(set.RowCount));
    Bytes::PutInt32(out, set.RowsKept ? 1 : 0);
    // Without rows the value ends here, and decoding stops after the same field. RowCount still
    // tells how many were found.
    if (!set.RowsKept) return out;
    const std::string rows = EncodeListItems(set.Rows);
    Bytes::PutInt32(out, static_cast<int32_t>(rows.size()));
    out += rows;
    // Each row's modification time, which the rows' payload does not hold.
    for (const TListItemData& row : set.Rows) {
        // 0x100000002 is stored as 2, then 1. Splitting the unsigned form keeps the bits of
        // negative times as well.
        Bytes::PutInt32(out, static_cast<int32_t>(static_cast<uint64_t>(row.ModifiedNs)));
        Bytes::PutInt32(out, static_cast<int32_t>(static_cast<uint64_t>(row.ModifiedNs) >> 32));
    }
    return out;
}

TKeptSet DecodeKeptSet(std::string_view bytes) {
    // Must come first: a value under four bytes fails this comparison, while the substr below
    // would throw std::out_of_range for it.
    if (bytes.substr(0, Signature.size()) != Signature) valueError();
    TReader in(bytes.substr(Signature.size()));
    TKeptSet set;
    set.Text = in.Text();
    set.Folder = in.Text();
    for (size_t n = in.Count(); n > 0; --n)
        set.Ticks.push_back(in.Text());
    setOptionFlags(set.Options, in.Int32());
    set.Options.ExcludeFolders = SplitPatterns(in.Text());
    const int32_t encoding = in.Int32();
    // Checked before the cast, so the enum can hold nothing but 0 or 1 from stored bytes.
    if (encoding != 0 && encoding != 1) valueError();
    set.Options.Encoding = static_cast<TSearchOptions::TEncoding>(encoding);
    set.Options.FallbackCodePage = in.Int32();
    set.ColumnToSort = in.Int32();
    set.Descend = in.Int32() != 0;
    set.ExtraSort = in.Int32();
    set.ExtraAscending = in.Int32() != 0;
    for (size_t n = in.Count(); n > 0; --n)
        set.Widths.push_back(in.Int32());
    set.RowCount = static_cast<uint32_t>(in.Int32());
    set.RowsKept = in.Int32() != 0;
    if (!set.RowsKept) return set;
    const int32_t rowBytes = in.Int32();
    if (rowBytes < 0) valueError();
    set.Rows = DecodeListItems(in.Take(static_cast<size_t>(rowBytes)));
    // Each time takes 8 bytes: with 3 rows and 20 bytes left, 20 / 8 = 2 is too few, and the value
    // is refused before any time is read.
    if (in.Left() / 8 < set.Rows.size()) readError();
    for (TListItemData& row : set.Rows) {
        // Through uint32_t first: a low word with its top bit set is read as a negative int32, and
        // widening that directly would fill the high half with ones.
        const uint64_t low = static_cast<uint32_t>(in.Int32());
        const uint64_t high = static_cast<uint32_t>(in.Int32());
        row.ModifiedNs = static_cast<int64_t>(low | high << 32);
    }
    return set;
}

AnsiString KeptSetIndexText(const std::vector<TKeptSetEntry>& entries) {
    AnsiString text;
    for (const TKeptSetEntry& e : entries) {
        if (!text.empty()) text += ',';
        // Serial 7 with 5000 bytes and its rows, then serial 6 with 120 bytes and none, give "7
        // 5000 1,6 120 0".
        text += std::to_string(e.Serial) + " " + std::to_string(e.Bytes) + " " +
                (e.RowsKept ? "1" : "0");
    }
    return text;
}

std::vector<TKeptSetEntry> KeptSetIndexFromText(const AnsiString& text) {
    std::vector<TKeptSetEntry> entries;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::istringstream fields(item);
        TKeptSetEntry e;
        int kept = 0;
        // All three numbers must parse: "7 5000" alone is skipped, and the items after it are
        // still read.
        if (fields >> e.Serial >> e.Bytes >> kept) {
            e.RowsKept = kept != 0;
            entries.push_back(e);
        }
    }
    return entries;
}

std::vector<TKeptSetEntry> BudgetKeptSets(std::vector<TKeptSetEntry> entries,
                                          uint64_t bytesWithoutRows,
                                          std::vector<uint32_t>& stripped,
                                          std::vector<uint32_t>& dropped) {
    while (entries.size() > MostKeptSets) {
        dropped.push_back(entries.back().Serial);
        entries.pop_back();
    }
    auto total = [&] {
        uint64_t sum = 0;
        for (const auto& e : entries)
            sum += e.Bytes;
        return sum;
    };
    // Each round strips one set or removes one, so the loop ends. Three sets of 20 MiB with rows,
    // and bytesWithoutRows 1000, add up to 62914560, over the 52428800 allowed; the oldest shrinks
    // to 1000, the sum falls to 41944040 and the loop stops.
    while (!entries.empty() && total() > MostKeptBytes) {
        auto oldestWithRows = std::find_if(entries.rbegin(), entries.rend(),
                                           [](const TKeptSetEntry& e) { return e.RowsKept; });
        if (oldestWithRows != entries.rend()) {
            oldestWithRows->RowsKept = false;
            oldestWithRows->Bytes = bytesWithoutRows;
            stripped.push_back(oldestWithRows->Serial);
            continue;
        }
        // Reached once no set has rows, so a serial dropped here may already be in `stripped`.
        dropped.push_back(entries.back().Serial);
        entries.pop_back();
    }
    return entries;
}
