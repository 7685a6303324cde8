// The result list's row payload (ListItemsData): its layout byte by byte, the cut of long texts,
// and every malformed payload refused with the stream error it names.

#include "platform/core/ListItemsData.h"
#include "platform/core/CodePage.h"
#include "platform/core/StateRecord.h"
#include "tests/common/RecordBytes.h"
#include "tests/core/StateRecordFakes.h"

#include <gtest/gtest.h>

using namespace fakes;
using namespace RecordBytes;
using namespace std::string_literals;

// The row gives one image index for two sub-items. In the expected bytes \x02 stands in a literal
// apart from ab, because a hex escape would take a and b as further digits; the s suffix keeps the
// NULs, at which a plain C string would end.
TEST(ListItemsData, LayoutOfOneRow) {
    std::vector<TListItemData> rows = {{"ab", {"x", ""}, 5, -1, -1, 0, {7}}};
    // size 8 + 20 + (1+2) + (1+1) + (1+0) + 2*2 = 38
    std::string expected = int32le(38) + int32le(1) + int32le(5) + int32le(0xFFFFFFFF) +
                           int32le(0xFFFFFFFF) + int32le(2) + int32le(0) +
                           "\x02"
                           "ab"
                           "\x01x\x00"s +
                           "\x07\x00\xFF\xFF"s;
    EXPECT_EQ(EncodeListItems(rows), expected);
    std::vector<TListItemData> back = DecodeListItems(expected);
    // The encoder filled the missing second image index with -1 (FF FF), so the decoded row has
    // two and the source row is widened to match.
    rows[0].SubItemImages = {7, -1};
    EXPECT_EQ(back, rows);
}

TEST(ListItemsData, LongTextsAreCutAndThePayloadPadded) {
    std::string path = "/" + std::string(299, 'p');
    std::string sub(256, 's');
    std::vector<TListItemData> rows = {{path, {sub}}};
    std::string payload = EncodeListItems(rows);
    // The size still counts the uncut texts of 300 and 256 characters: 588 bytes.
    int64_t full = 8 + 20 + 1 + 300 + 1 + 256 + 2;
    ASSERT_EQ(static_cast<int64_t>(payload.size()), full);
    EXPECT_EQ(payload.substr(0, 4), int32le(static_cast<uint32_t>(full)));
    // The caption starts at offset 28, after 8 header bytes and 20 of fixed fields; its single
    // length byte can say 255 at most.
    EXPECT_EQ(static_cast<unsigned char>(payload[28]), 255);
    EXPECT_EQ(payload.substr(29, 255), path.substr(0, 255));
    // Both texts stop at 255, so the data ends after 542 bytes and the remaining 588 - 542 = 46
    // must be zeros.
    size_t written = 8 + 20 + 1 + 255 + 1 + 255 + 2;
    EXPECT_EQ(payload.substr(written), std::string(full - written, '\0'));
    std::vector<TListItemData> back = DecodeListItems(payload);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Caption, path.substr(0, 255));
    EXPECT_EQ(back[0].SubItems, std::vector<AnsiString>{sub.substr(0, 255)});

    // The same through the list's record.
    TListShape l;
    l.Rows = rows;
    TListShape r;
    ReadComponentRecord(ComponentRecord(l), r);
    // Compared with the decoded rows and not the source rows, since the record holds the cut
    // texts.
    EXPECT_EQ(r.Rows, back);
}

TEST(ListItemsData, BadPayloads) {
    // A sound payload of 34 bytes to damage: size at 0, row count at 4, sub-item count at 20,
    // caption length at 28, image index in the last two bytes. The last case drops those two and
    // lowers the size to 32, so that size and payload still agree and only the index is missing.
    std::string one = EncodeListItems({{"a", {"b"}}});
    struct Row {
        const char* name;
        std::string payload;
        const char* message;
    } rows[] = {
        {"empty", "", "Stream read error"},
        {"size below header", int32le(7) + int32le(0), "Invalid property value"},
        {"size beyond payload", int32le(100) + int32le(0), "Stream read error"},
        {"negative rows", int32le(8) + int32le(0xFFFFFFFF), "Invalid property value"},
        {"rows beyond bytes", int32le(8) + int32le(0x7FFFFFFF), "Stream read error"},
        {"negative sub-items", one.substr(0, 20) + int32le(0x80000000) + one.substr(24),
         "Invalid property value"},
        {"sub-items beyond bytes", one.substr(0, 20) + int32le(1000) + one.substr(24),
         "Stream read error"},
        {"caption beyond size", one.substr(0, 28) + "\x7F" + one.substr(29), "Stream read error"},
        {"image indexes missing", int32le(one.size() - 2) + one.substr(4, one.size() - 6),
         "Stream read error"},
    };
    for (const auto& r : rows) {
        try {
            DecodeListItems(r.payload);
            ADD_FAILURE() << r.name << ": no error";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), r.message) << r.name;
            // The message also decides the type: a read error must be an EReadError, while an
            // invalid value must be some other EStreamError.
            bool isRead = dynamic_cast<const EReadError*>(&e) != nullptr;
            EXPECT_EQ(isRead, std::string(r.message) == "Stream read error") << r.name;
        }
    }
}

// The sub-items live in one block: texts of any length (empty ones and NULs inside included) come
// back as they went in, each followed by a NUL, through every way of filling them.
TEST(ListItemsData, SubItemsKeepTheirTexts) {
    // The 300-character text is longer than the payload's limit of 255: that cut belongs to the
    // encoding, not to this container.
    const std::vector<AnsiString> texts = {"", "212" + CodePage::Text("位元組"), "a\0b"s,
                                           std::string(300, 'x'), "7"};
    TSubItems pushed;
    for (const auto& t : texts)
        pushed.push_back(t);
    TSubItems assigned;
    assigned.assign(texts.begin(), texts.end());
    TSubItems copied = pushed;
    for (const TSubItems* s : {&pushed, &assigned, &copied}) {
        ASSERT_EQ(s->size(), texts.size());
        EXPECT_EQ(*s, texts);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(std::string_view((*s)[i]), texts[i]) << i;
            // Reads one byte past the text by its known size, as a search for the first NUL would
            // stop inside "a\0b".
            EXPECT_EQ((*s)[i].c_str()[texts[i].size()], '\0') << i;
        }
        EXPECT_THROW(s->at(texts.size()), std::out_of_range);
    }
    EXPECT_EQ(pushed, assigned);
    TSubItems shorter = {"", "212"};
    EXPECT_FALSE(shorter == pushed);
    shorter.clear();
    EXPECT_TRUE(shorter.empty());
    EXPECT_EQ(shorter, TSubItems());

    TSubItemImages images = {7, -1};
    EXPECT_EQ(images.size(), 2u);
    // Growing fills the new places with the given -1 and leaves 7 and -1 as they were.
    images.resize(4, -1);
    EXPECT_EQ(images, (TSubItemImages{7, -1, -1, -1}));
    images.resize(0);
    EXPECT_TRUE(images.empty());
}
