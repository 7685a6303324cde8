/*
 * Checks how integers, booleans, doubles and bytes become INI text and come back, through one
 * TIniFile over a file in the fixture's folder. The tests work from two sides: a text put in with
 * WriteString is read by a typed reader, and a value put in by a typed writer is looked at as text
 * with ReadString. A number reader's default (7 or 99) doubles as the sign that a text was
 * refused. Two tests need no file: one follows the locale of the environment, the other compares
 * names in a double-byte code page.
 */
#include "tests/common/SettingsFixture.h"

#include "platform/settings/IniFile.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// The file's path is built from Dir, so the base SetUp runs before Ini is made.
class IniEncodingTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        Ini = std::make_unique<TIniFile>(Dir + "/enc.ini");
    }
    std::unique_ptr<TIniFile> Ini;
};

TEST_F(IniEncodingTest, Integers) {
    // An expected 7 is the default, so the whole text was refused: "12abc" does not read as 12.
    // Hexadecimal covers all 32 bits, so $FFFFFFFF is -1, while decimal stops at the signed range:
    // 2147483648, one past INT_MAX, is refused, as is $100000000, which needs 33 bits.
    struct Row {
        const char* stored;
        int32_t expected;
    } rows[] = {
        {"700", 700},
        {"-12", -12},
        {"+5", 5},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"abc", 7},
        {"", 7},
        {"12abc", 7},
        {"0x", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 7},
        {"$100000000", 7},
    };
    for (const auto& r : rows) {
        Ini->WriteString("S", "v", r.stored);
        EXPECT_EQ(Ini->ReadInteger("S", "v", 7), r.expected) << r.stored;
    }
    EXPECT_EQ(Ini->ReadInteger("S", "missing", 7), 7);
    Ini->WriteInteger("S", "n", -700);
    EXPECT_EQ(Ini->ReadString("S", "n", ""), "-700");
}

TEST_F(IniEncodingTest, Booleans) {
    // The text is read as an integer and anything but zero is true, so "2" and "-1" are true and
    // "0x0" is false against a default of true. A text that is no integer, the empty one included,
    // gives the default.
    struct Row {
        const char* stored;
        bool def;
        bool expected;
    } rows[] = {
        {"1", false, true}, {"0", true, false}, {"2", false, true},  {"-1", false, true},
        {"", true, true},   {"", false, false}, {"yes", true, true}, {"0x0", true, false},
    };
    for (const auto& r : rows) {
        Ini->WriteString("S", "b", r.stored);
        EXPECT_EQ(Ini->ReadBool("S", "b", r.def), r.expected) << r.stored << " def " << r.def;
    }
    Ini->WriteBool("S", "t", true);
    Ini->WriteBool("S", "f", false);
    EXPECT_EQ(Ini->ReadString("S", "t", ""), "1");
    EXPECT_EQ(Ini->ReadString("S", "f", ""), "0");
}

TEST_F(IniEncodingTest, DoublesWrittenInGeneralForm) {
    // At most 15 significant digits are kept: 123456789012345 stays plain, while the 18 digits of
    // 123456789012345678 are rounded and take an exponent. On the small side 0.0001 is still plain
    // and 0.00001 becomes 1E-5. The exponent has neither a plus sign nor leading zeros.
    struct Row {
        double value;
        const char* text;
    } rows[] = {
        {1.5, "1.5"},
        {-3, "-3"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {123456789012345.0, "123456789012345"},
        {0, "0"},
    };
    for (const auto& r : rows) {
        Ini->WriteFloat("S", "d", r.value);
        EXPECT_EQ(Ini->ReadString("S", "d", ""), r.text) << r.text;
        // The comparison is with the text's value, not r.value, because digits past the fifteenth
        // are gone: 1/3 comes back as 0.333333333333333.
        EXPECT_DOUBLE_EQ(Ini->ReadFloat("S", "d", 99), std::stod(r.text)) << r.text;
    }
}

TEST_F(IniEncodingTest, DoublesParsed) {
    // The whole text must be a number, so "1.5x" gives 99 and not 1.5. With '.' as the separator,
    // a comma is refused too.
    struct Row {
        const char* stored;
        double expected;
    } rows[] = {
        {"2.25", 2.25}, {"-1E3", -1000}, {"+4", 4}, {"1e-2", 0.01},
        {"1,5", 99},    {"abc", 99},     {"", 99},  {"1.5x", 99},
    };
    for (const auto& r : rows) {
        Ini->WriteString("S", "d", r.stored);
        EXPECT_DOUBLE_EQ(Ini->ReadFloat("S", "d", 99), r.expected) << r.stored;
    }
    Ini->WriteFloat("S", "inf", INFINITY);
    EXPECT_EQ(Ini->ReadFloat("S", "inf", 0), INFINITY);
}

// Writing a finite double and reading it back gives a double with the same text, up to the
// extremes: the text of the largest double lies beyond it and reads back as the largest again.
TEST_F(IniEncodingTest, DoublesAtTheExtremesReadBackWithTheSameText) {
    constexpr double max = std::numeric_limits<double>::max();
    constexpr double minNormal = std::numeric_limits<double>::min();
    constexpr double minSubnormal = std::numeric_limits<double>::denorm_min();
    // The largest subnormal differs from minNormal only past the fifteenth digit, so both have the
    // same text. That is why the loop below compares texts and not doubles.
    const double maxSubnormal = std::nextafter(minNormal, 0.0);
    struct Row {
        double value;
        const char* text;
    } rows[] = {
        {max, "1.79769313486232E308"},
        {-max, "-1.79769313486232E308"},
        {std::nextafter(max, 0.0), "1.79769313486232E308"},
        {minNormal, "2.2250738585072E-308"},
        {-minNormal, "-2.2250738585072E-308"},
        {maxSubnormal, "2.2250738585072E-308"},
        {1e-310, "9.99999999999997E-311"},
        {minSubnormal, "4.94065645841247E-324"},
        {-minSubnormal, "-4.94065645841247E-324"},
        {-0.0, "-0"},
    };
    for (const auto& r : rows) {
        Ini->WriteFloat("S", "d", r.value);
        EXPECT_EQ(Ini->ReadString("S", "d", ""), r.text);
        double back = Ini->ReadFloat("S", "d", 99);
        EXPECT_TRUE(std::isfinite(back)) << r.text;
        // Zero and minus zero compare equal, so only the sign bit shows that "-0" kept its sign.
        EXPECT_EQ(std::signbit(back), std::signbit(r.value)) << r.text;
        Ini->WriteFloat("S", "d", back);
        EXPECT_EQ(Ini->ReadString("S", "d", ""), r.text);
    }
    // Exact equality holds here: the rounded text lies beyond -max and is brought back to -max
    // itself.
    Ini->WriteFloat("S", "d", -max);
    EXPECT_EQ(Ini->ReadFloat("S", "d", 99), -max);
}

// A number's text beyond the range of doubles reads as the nearest finite double of its sign,
// never as infinity or the default.
TEST_F(IniEncodingTest, DoublesBeyondTheRangeReadAsTheNearestFinite) {
    constexpr double max = std::numeric_limits<double>::max();
    const std::string zeros(400, '0');
    // The exponent alone does not decide the range: 0.0001e313 is 1e309, too large, and 0.001e-321
    // is 1e-324, under half the smallest subnormal, so it becomes zero. The exponents at the ends
    // of 64 bits would overflow if the digits' own shift were simply added to them. A trailing
    // letter still makes the text no number, whatever its size.
    struct Row {
        std::string stored;
        double expected;
    } rows[] = {
        {"1.79769313486232E308", max},
        {"-1.79769313486232E308", -max},
        {"1E400", max},
        {"-1e+400", -max},
        {"+1" + zeros, max},
        {"0.0001e313", max},
        {"1e99999999999999999999", max},
        {"123e9223372036854775807", max},
        {"0.0012e-9223372036854775808", 0.0},
        {"1E-400", 0.0},
        {"-1E-400", -0.0},
        {"0.001e-321", 0.0},
        {"0." + zeros + "1", 0.0},
        {"-1e-99999999999999999999", -0.0},
        {"1E400x", 99},
    };
    for (const auto& r : rows) {
        Ini->WriteString("S", "d", r.stored);
        double got = Ini->ReadFloat("S", "d", 99);
        EXPECT_EQ(got, r.expected) << r.stored;
        EXPECT_EQ(std::signbit(got), std::signbit(r.expected)) << r.stored;
    }
}

// Doubles take the user's decimal separator both ways; a file written with '.' still reads.
TEST_F(IniEncodingTest, DoublesUseTheUsersDecimalSeparator) {
    for (const char* separator : {",", "\xD9\xAB"}) { // a comma; U+066B in UTF-8
        SetDecimalSeparator(separator);
        const std::string sep = separator;
        Ini->WriteFloat("S", "d", 1.5);
        EXPECT_EQ(Ini->ReadString("S", "d", ""), "1" + sep + "5");
        Ini->WriteFloat("S", "d", 1.5e-7);
        EXPECT_EQ(Ini->ReadString("S", "d", ""), "1" + sep + "5E-7");
        // Either separator may appear, but once in all: "1,5,0" and "1.5,0" are both refused, and
        // so is a separator without digits. WriteString quotes the value with blanks around it, so
        // those blanks reach the number's reader, which ignores them.
        struct Row {
            std::string stored;
            double expected;
        } rows[] = {
            {"2" + sep + "25", 2.25},
            {" -1" + sep + "5E3 ", -1500},
            {"2.25", 2.25},
            {"7", 7},
            {"1" + sep + "5" + sep + "0", 99},
            {"1.5" + sep + "0", 99},
            {sep, 99},
            {"-1" + sep + "5E400", -std::numeric_limits<double>::max()},
        };
        for (const auto& r : rows) {
            Ini->WriteString("S", "d", r.stored);
            EXPECT_DOUBLE_EQ(Ini->ReadFloat("S", "d", 99), r.expected) << r.stored;
        }
    }
}

// The separator comes from the numbers locale the environment names. The only locales sure to
// be installed are C and POSIX, so a German one is built into a private folder (LOCPATH).
TEST_F(IniEncodingTest, TheSeparatorFollowsTheLocale) {
    EXPECT_EQ(LocaleDecimalSeparator(), ".");
    std::string folder = Dir + "/locales";
    std::filesystem::create_directories(folder);
    std::string build = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    // The source file is looked for first, so localedef runs only where it has something to build
    // from.
    if (!Os::IsFile("/usr/share/i18n/locales/de_DE") || std::system(build.c_str()) != 0)
        GTEST_SKIP() << "no German locale can be built here";
    const char* saved = std::getenv("LC_ALL");
    // Copied because the setenv below may invalidate the pointer; afterwards saved only tells
    // whether the variable was set.
    std::string savedAll = saved ? saved : "";
    ::setenv("LOCPATH", folder.c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The answer changes within one process, so it follows the environment at the time of the
    // call.
    EXPECT_EQ(LocaleDecimalSeparator(), ",");
    ::unsetenv("LOCPATH");
    if (saved)
        ::setenv("LC_ALL", savedAll.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST_F(IniEncodingTest, BinaryAsHexPairs) {
    TMemoryStream out;
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once.
    out.WriteBytes(std::string("\x00\xAB\x10", 3));
    out.SetPosition(0);
    Ini->WriteBinaryStream("S", "bin", out);
    EXPECT_EQ(Ini->ReadString("S", "bin", ""), "00AB10");

    struct Row {
        const char* stored;
        std::string bytes;
    } rows[] = {
        {"00ab10", std::string("\x00\xAB\x10", 3)},
        {"00AB10", std::string("\x00\xAB\x10", 3)},
        {"00AZ10", std::string("\x00", 1)}, // decoding stops at the bad pair
        {"ABC", "\xAB"},                    // a lone last digit is no byte
        {"", ""},
    };
    for (const auto& r : rows) {
        Ini->WriteString("S", "bin", r.stored);
        // A new stream for each row, since a read adds to what the stream already holds.
        TMemoryStream in;
        EXPECT_EQ(Ini->ReadBinaryStream("S", "bin", in), static_cast<int64_t>(r.bytes.size()));
        EXPECT_EQ(in.Bytes(), r.bytes) << r.stored;
    }
}

TEST_F(IniEncodingTest, BinaryReadKeepsThePositionAndWriteTakesTheRest) {
    TMemoryStream out;
    out.WriteBytes("skip\x01\x02");
    // Only the bytes from the position on are written, so the four of "skip" stay out of the file.
    out.SetPosition(4);
    Ini->WriteBinaryStream("S", "bin", out);
    EXPECT_EQ(Ini->ReadString("S", "bin", ""), "0102");

    TMemoryStream in;
    in.WriteBytes("ab");
    EXPECT_EQ(Ini->ReadBinaryStream("S", "bin", in), 2);
    // The new bytes go in after "ab" and the position stays at 2, in front of them, so a caller
    // can read them without seeking.
    EXPECT_EQ(in.Position(), 2);
    EXPECT_EQ(in.Bytes(), "ab\x01\x02");

    // An empty stream still writes its ident, with an empty value, and reads back as 0 bytes.
    TMemoryStream empty;
    Ini->WriteBinaryStream("S", "none", empty);
    EXPECT_EQ(ReadFile(Dir + "/enc.ini"), "[S]\r\nbin=0102\r\nnone=\r\n");
    EXPECT_EQ(Ini->ReadBinaryStream("S", "none", in), 0);
}

TEST(AnsiSameText, FoldsAsciiOnlyOutsideDoubleByteCharacters) {
    CodePageScope page(CodePage::Big5);
    EXPECT_TRUE(AnsiSameText("TForm1,ListView", "tform1,listview"));
    // 0xA4 0x61 and 0xA4 0x41 are two different characters, not one in two letter cases.
    EXPECT_FALSE(AnsiSameText("\xA4\x61", "\xA4\x41"));
    // A common beginning is not enough; the lengths must agree.
    EXPECT_FALSE(AnsiSameText("ab", "abc"));
}

} // namespace
