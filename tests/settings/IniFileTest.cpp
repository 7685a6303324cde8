/*
 * Checks how TIniFile finds, lists, replaces, adds and deletes values in an INI file, and that a
 * write leaves the rest of the file byte for byte. Most tests put raw bytes on disk, act through
 * one TIniFile, then compare the whole file as well as the value read back. The object stays open
 * while the file is replaced, damaged or removed under it, so each answer has to come from the
 * file's present state. Refused writes must throw EIniFileException and leave the content as it
 * was.
 */
#include "tests/common/SettingsFixture.h"

#include "platform/settings/IniFile.h"
#include "tests/common/Unprivileged.h"

#include <sys/stat.h>

namespace {

// One of each line shape a reader meets: comments, blanks around names and values, quotes, a
// line without '=', a duplicate ident, an empty value, a second block of the same section, and a
// value holding '=' and ';'.
const std::string MixedFile = "; comment=not a value\r\n"
                              "[Main]\r\n"
                              "  Name  =  spaced value  \r\n"
                              "quoted=\"  kept  \"\r\n"
                              "single='x'\r\n"
                              "mismatch=\"x'\r\n"
                              "inline=a ; not a comment\r\n"
                              "noequals\r\n"
                              "dup=first\r\n"
                              "DUP=second\r\n"
                              "empty=\r\n"
                              "\r\n"
                              "[ main ]\r\n"
                              "late=in the second block\r\n"
                              "[Other]\r\n"
                              "eq=a=b\r\n";

// Path names a file that does not exist until a test writes it.
class IniFileTest : public SettingsTest {
protected:
    std::string Path() const { return Dir + "/test.ini"; }
};

TEST_F(IniFileTest, ReadingRules) {
    WriteFile(Path(), MixedFile);
    TIniFile ini(Path());
    // "<default>" tells a value that is absent from one that is empty: "empty" reads as "",
    // "noequals" as the default. Quotes come off only as a matching pair, so "mismatch" keeps both
    // of its marks. The ident ends at the first '=', which leaves "a=b" for eq. "late" is not
    // found because only the first block of a section is read, and [ main ] is a second block of
    // [Main].
    struct Row {
        const char* section;
        const char* ident;
        const char* expected;
    } rows[] = {
        {"Main", "Name", "spaced value"},
        {"MAIN", "name", "spaced value"},
        {"Main", "quoted", "  kept  "},
        {"Main", "single", "x"},
        {"Main", "mismatch", "\"x'"},
        {"Main", "inline", "a ; not a comment"},
        {"Main", "noequals", "<default>"},
        {"Main", "dup", "first"},
        {"Main", "empty", ""},
        {"Main", "late", "<default>"},
        {"Other", "eq", "a=b"},
        {"Other", "Name", "<default>"},
        {"Missing", "Name", "<default>"},
        {"", "; comment", "<default>"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ini.ReadString(r.section, r.ident, "<default>"), r.expected)
            << r.section << "/" << r.ident;
}

TEST_F(IniFileTest, ListsSectionsOnceAndIdentsAsOftenAsTheyOccur) {
    WriteFile(Path(), MixedFile);
    TIniFile ini(Path());
    TStringList sections, idents;
    ini.ReadSections(sections);
    // [ main ] is the same section as [Main] once blanks and letter case are set aside, so it adds
    // no entry.
    EXPECT_EQ(sections.Items(), (std::vector<std::string>{"Main", "Other"}));
    ini.ReadSection("main", idents);
    // Both spellings of dup are listed although only the first can be read. The line without '='
    // and the second block's "late" are left out.
    EXPECT_EQ(idents.Items(), (std::vector<std::string>{"Name", "quoted", "single", "mismatch",
                                                        "inline", "dup", "DUP", "empty"}));
    // The list still holds the eight names from above, so a count of 0 shows that the call empties
    // it first.
    ini.ReadSection("Missing", idents);
    EXPECT_EQ(idents.Count(), 0);
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated) {
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("A", "b", "d"), "d");
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
    // A delete with nothing to delete must not leave an empty file behind.
    ini.DeleteKey("A", "b");
    EXPECT_FALSE(Os::IsFile(Path()));
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLine) {
    // An empty "before" means no file at all. Replacing touches only the value, so the line keeps
    // its own end, or none, as in "[A]\nx=2". An added line ends in CR LF even in a file that uses
    // LF, and a last line without an end gets one first, or the new text would run on from it.
    // Values with outer blanks or quotes are wrapped in double quotes, since a reader would strip
    // them otherwise.
    struct Row {
        const char* name;
        std::string before;
        const char* section;
        const char* ident;
        const char* value;
        std::string after;
    } rows[] = {
        {"new file", "", "TForm1", "Height", "500", "[TForm1]\r\nHeight=500\r\n"},
        {"replace in place, other lines kept byte for byte",
         "; keep\n[A]\nx = 1 \n y=2\n[B]\ny=3\n", "a", "Y", "9",
         "; keep\n[A]\nx = 1 \n y=9\n[B]\ny=3\n"},
        {"the ident keeps its spelling and the line its blanks", "[A]\r\n  Key = old  \r\n", "A",
         "KEY", "new", "[A]\r\n  Key = new  \r\n"},
        {"a quoted value is replaced whole", "[A]\r\nk = \"a b\"\r\n", "A", "k", "c",
         "[A]\r\nk = c\r\n"},
        {"an empty value", "[A]\r\nk=\r\n[B]\r\n", "a", "K", "v", "[A]\r\nk=v\r\n[B]\r\n"},
        {"a section name holding ']'", "", "a]b", "x", "1", "[a]b]\r\nx=1\r\n"},
        {"append to its section, above blank lines", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z",
         "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"append to an empty section", "[A]\r\n[B]\r\n", "A", "z", "3", "[A]\r\nz=3\r\n[B]\r\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"last line without a line end", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\r\n[B]\r\ny=2\r\n"},
        {"replace the last line without a line end", "[A]\nx=1", "A", "x", "2", "[A]\nx=2"},
        {"blanks kept by quotes", "", "A", "x", " a ", "[A]\r\nx=\" a \"\r\n"},
        {"quotes kept by quotes", "", "A", "x", "'q'", "[A]\r\nx=\"'q'\"\r\n"},
    };
    for (const auto& r : rows) {
        // Without this a row for a new file would start from what the row before it wrote.
        std::filesystem::remove(Path());
        if (!r.before.empty()) WriteFile(Path(), r.before);
        TIniFile ini(Path());
        ini.WriteString(r.section, r.ident, r.value);
        EXPECT_EQ(ReadFile(Path()), r.after) << r.name;
        // The value read is the one passed in, so quotes added on writing are taken off again.
        EXPECT_EQ(ini.ReadString(r.section, r.ident, "<default>"), r.value) << r.name;
    }
}

// What a damaged or foreign file may hold: control bytes and NULs, CR-only line ends, a line
// that looks like the start of a section, an ident-less value, and no final line end.
TEST_F(IniFileTest, BadInputReadsWhatItCanAndSurvivesWrites) {
    const char raw[] = "\x01\x02garbage\0line\r[Sec]\rA=1\rB=two\0x\rjunk[\r=orphan\r"
                       "[Sec2\r[Sec2]\nC=3";
    // The size comes from the array, not from a string length, so the NULs inside stay and only
    // the literal's own terminator is dropped.
    const std::string damaged(raw, sizeof raw - 1);
    WriteFile(Path(), damaged);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("Sec", "A", "?"), "1");
    // The line holds "two", a NUL and "x"; the value ends at the NUL.
    EXPECT_EQ(ini.ReadString("Sec", "B", "?"), "two");
    EXPECT_EQ(ini.ReadString("Sec", "", "?"), "orphan");
    // "[Sec2" without its bracket opens no section. Had it done so, [Sec2] would be a second block
    // and C would not be found.
    EXPECT_EQ(ini.ReadString("Sec2", "C", "?"), "3");

    ini.WriteString("Sec", "A", "9");
    std::string expected = damaged;
    // The new text is as long as the old, so this one replacement describes the whole change; NULs
    // and lone CRs must survive it.
    expected.replace(expected.find("A=1"), 3, "A=9");
    EXPECT_EQ(ReadFile(Path()), expected);

    ini.WriteString("Sec2", "D", "4");
    // "C=3" had no line end, so one is added before the new line.
    EXPECT_EQ(ReadFile(Path()), expected + "\r\nD=4\r\n");
    ini.DeleteKey("Sec", "A");
    // Four characters: "A=9" and the CR that ends its line.
    expected.erase(expected.find("A=9"), 4);
    EXPECT_EQ(ReadFile(Path()), expected + "\r\nD=4\r\n");
}

// The values and lists a long result list needs come back whole, well past 2047 characters and
// 16384 bytes of names.
TEST_F(IniFileTest, LongValuesAndListsReadBackWhole) {
    TIniFile ini(Path());
    std::string big(100000, 'x');
    // One different character in the middle shows up a piece that is lost, repeated or out of
    // place, which equal characters could hide.
    big[50000] = 'y';
    ini.WriteString("Big", "Value", big);
    EXPECT_EQ(ini.ReadString("Big", "Value", ""), big);

    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "[Section" + std::to_string(i) + "]\r\nIdent=1\r\n";
    many += "[Wide]\r\n";
    for (int i = 0; i < 3000; ++i)
        many += "Ident" + std::to_string(i) + "=1\r\n";
    WriteFile(Path(), many);
    TStringList sections, idents;
    ini.ReadSections(sections);
    // The 3000 numbered sections and [Wide].
    ASSERT_EQ(sections.Count(), 3001);
    EXPECT_EQ(sections[2999], "Section2999");
    ini.ReadSection("Wide", idents);
    ASSERT_EQ(idents.Count(), 3000);
    EXPECT_EQ(idents[2999], "Ident2999");
}

// A delete removes the first occurrence's line; a later duplicate then is the one read.
TEST_F(IniFileTest, DeleteRemovesTheFirstOccurrence) {
    WriteFile(Path(), "[A]\r\nx=1\r\ny=2\r\nX=3\r\n[B]\r\nx=4\r\n");
    TIniFile ini(Path());
    ini.DeleteKey("a", "x");
    EXPECT_EQ(ReadFile(Path()), "[A]\r\ny=2\r\nX=3\r\n[B]\r\nx=4\r\n");
    // "X=3" has become the first match, since idents are compared without regard to case.
    EXPECT_EQ(ini.ReadString("A", "x", "gone"), "3");
    ini.DeleteKey("A", "x");
    EXPECT_EQ(ReadFile(Path()), "[A]\r\ny=2\r\n[B]\r\nx=4\r\n");
    // The x of [B] is still there, but a search stays inside its own section.
    EXPECT_EQ(ini.ReadString("A", "x", "gone"), "gone");
    ini.DeleteKey("A", "nothing");
    EXPECT_EQ(ReadFile(Path()), "[A]\r\ny=2\r\n[B]\r\nx=4\r\n");
}

// A section's name runs to the line's last ']'. In Big5 the second byte of a character may be
// ']' (也 is A4 5D), so the first ']' would cut the name inside a character.
TEST_F(IniFileTest, SectionNamesRunToTheLinesLastBracket) {
    CodePageScope page(CodePage::Big5);
    const std::string ye = "\xA4\x5D"; // 也
    WriteFile(Path(), "[" + ye + "]\r\nx=1\r\n[a]b]\r\nx=2\r\n[c] ; note]\r\nx=3\r\n");
    TIniFile ini(Path());
    // The last two names are what a cut at the first ']' would give: "a" from [a]b], and the lone
    // lead byte A4 from the Big5 character. Neither may be found.
    for (const auto& [section, value] : std::vector<std::pair<std::string, std::string>>{
             {ye, "1"}, {"a]b", "2"}, {"c] ; note", "3"}, {"a", "?"}, {"\xA4", "?"}})
        EXPECT_EQ(ini.ReadString(section, "x", "?"), value) << section;
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Items(), (std::vector<std::string>{ye, "a]b", "c] ; note"}));
    // A new section whose name holds ']' twice, each time as a second byte, has to be written so
    // that it is found again.
    ini.WriteString(ye + ye, "y", "4");
    EXPECT_EQ(ini.ReadString(ye + ye, "y", "?"), "4");
}

// Every read sees the file as it is now: a replaced, rewritten or removed file is read again.
TEST_F(IniFileTest, ReadsFollowTheFileWhenOthersChangeIt) {
    WriteFile(Path(), "[A]\r\nx=1\r\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("A", "x", "?"), "1");
    WriteFile(Dir + "/other.ini", "[A]\r\nx=2\r\n");
    // The size gives no hint of this change, so a reader that went by size alone would still
    // answer 1.
    std::filesystem::rename(Dir + "/other.ini", Path()); // another inode, same size
    EXPECT_EQ(ini.ReadString("A", "x", "?"), "2");
    WriteFile(Path(), "[A]\r\nx=300\r\n"); // in place
    EXPECT_EQ(ini.ReadString("A", "x", "?"), "300");
    std::filesystem::remove(Path());
    EXPECT_EQ(ini.ReadString("A", "x", "?"), "?");
    // The write starts from the file as it is now, which is gone; the old x must not come back
    // from anything remembered.
    ini.WriteString("A", "y", "4");
    EXPECT_EQ(ReadFile(Path()), "[A]\r\ny=4\r\n");
}

TEST_F(IniFileTest, RefusedWriteNamesTheFile) {
    // Two different causes with the same message: a folder that does not exist, and a path that is
    // itself a folder.
    for (std::string path : {Dir + "/no/such/folder/x.ini", Dir + "/folder.ini"}) {
        std::filesystem::create_directories(Dir + "/folder.ini");
        TIniFile ini(path);
        try {
            ini.WriteString("A", "b", "c");
            ADD_FAILURE() << path;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), "Unable to write to " + path);
        }
        ini.DeleteKey("A", "b"); // not reported
    }
}

TEST_F(IniFileTest, ReplaceLeavesNoTemporaryFileAndKeepsMode) {
    WriteFile(Path(), "[A]\r\nx=1\r\n");
    ::chmod(Path().c_str(), 0640);
    TIniFile ini(Path());
    ini.WriteString("A", "x", "2");
    // A temporary file left beside the INI file would make this 2.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    struct stat st;
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    // Replacing a file by a new one would give it a new file's mode unless the old mode is carried
    // over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, WriteThroughALinkUpdatesItsTarget) {
    WriteFile(Dir + "/real.ini", "[A]\r\nx=1\r\n");
    std::filesystem::create_symlink(Dir + "/real.ini", Path());
    TIniFile ini(Path());
    ini.WriteString("A", "x", "2");
    // A rename onto the link's own path would put a plain file in its place and leave the target
    // with the old value.
    EXPECT_TRUE(std::filesystem::is_symlink(Path()));
    EXPECT_EQ(ReadFile(Dir + "/real.ini"), "[A]\r\nx=2\r\n");
}

} // namespace

namespace {

TEST_F(IniFileTest, LineBreaksAreRefusedAndBlanksAroundNamesIgnored) {
    WriteFile(Path(), "[Main]\r\nRead .txt=1\r\n");
    TIniFile ini(Path());
    // A line break would end the line and start a section or value of its own.
    for (const char* value : {"/tmp/a\n[TForm1]\nHeight=1", "x\r\nWidth=5", "x\r"}) {
        // The first value would otherwise add a [TForm1] section with a Height of its own; a CR
        // alone counts as a line break too.
        EXPECT_THROW(ini.WriteString("TForm1", "Path", value), EIniFileException) << value;
    }
    EXPECT_THROW(ini.WriteString("A\nB", "x", "1"), EIniFileException);
    EXPECT_THROW(ini.WriteString("A", "x\ny", "1"), EIniFileException);
    // An ident the file could not give back: it would read back shorter, as a comment, or as a
    // section of its own.
    for (const char* ident : {"a=b", "=", "; x", "[Main]", " [x"})
        EXPECT_THROW(ini.WriteString("TForm1", ident, "1"), EIniFileException) << ident;
    // None of the refused writes may have touched the file, not even to add an empty [TForm1].
    EXPECT_EQ(ReadFile(Path()), "[Main]\r\nRead .txt=1\r\n");
    // Names are matched without the blanks around them, as the file's own names are.
    ini.WriteString(" Main ", " Read .txt ", "0");
    ini.WriteString("Main ", "Read .h", "1");
    // " Main " found the existing section and " Read .txt " its line, so one value was replaced
    // and one added, with no second [Main].
    EXPECT_EQ(ReadFile(Path()), "[Main]\r\nRead .txt=0\r\nRead .h=1\r\n");
    EXPECT_EQ(ini.ReadString("  Main", "Read .h  ", "?"), "1");
    ini.DeleteKey(" Main", " Read .h");
    EXPECT_EQ(ReadFile(Path()), "[Main]\r\nRead .txt=0\r\n");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced) {
    const std::string content = "[TForm1]\r\nHeight=500\r\n[Main]\r\nRead .txt=1\r\n";
    WriteFile(Path(), content);
    ::chmod(Dir.c_str(), 0777);
    ::chmod(Path().c_str(), 0222); // writable, not readable
    const std::string path = Path();
    // Run without privileges because root can read the file whatever its mode. The folder is open
    // to all, so a replacement would be possible there, and the refusal has to come from the
    // failed read: writing anyway would lose Height and [Main]. The body returns 0 for the
    // expected exception, 1 when the write went through and 2 for another message.
    runUnprivileged([path] {
        TIniFile ini(path);
        try {
            ini.WriteString("TForm1", "Width", "700");
            return 1;
        } catch (const EIniFileException& e) {
            return e.Message() == "Unable to write to " + path ? 0 : 2;
        }
    });
    ::chmod(Path().c_str(), 0644);
    // Compared only after the mode allows reading again.
    EXPECT_EQ(ReadFile(Path()), content);
}

} // namespace
