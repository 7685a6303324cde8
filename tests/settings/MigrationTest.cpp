/*
 * Exercises TIni::SetIni, which carries the stored values from one back-end to the other and then
 * uses the new one. An INI file holds only text, so binary values travel as hex and a BinaryList
 * value in Main names them; on the way back to the registry, listed values are decoded to
 * REG_BINARY and the rest arrive as REG_SZ. The tests lay out a file or hive, switch a TIni and
 * then check the raw hive values or the file's bytes. The later ones make a step fail, such as
 * reading or deleting the file, and check what stays.
 */
#include "tests/common/SettingsFixture.h"

#include "components/Ini.h"
#include "platform/core/StateRecord.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/RegistryIniFile.h"
#include "tests/common/Unprivileged.h"

#include <sys/stat.h>

namespace {

const std::string AppKey = "Software\\Zelmora";

class TBox : public TComponent {
public:
    using TComponent::TComponent;
    int FWidth = 0;
    int Width() const { return FWidth; }
    void SetWidth(int v) { FWidth = v; }
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info{"TBox",
                                     &TComponent::StaticClassInfo(),
                                     {IntegerProp<TBox>("Width", &TBox::Width, &TBox::SetWidth)}};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Gives the exact bytes a Box1 of this width is stored as, for comparing with hive data.
std::string recordOf(int width) {
    TBox box;
    box.SetName("Box1");
    box.FWidth = width;
    TMemoryStream s;
    WriteComponent(s, box);
    return s.Bytes();
}

std::string hexList(const TStringList& list) {
    return IniText::BytesToHex(list.Text());
}

class MigrationTest : public SettingsTest {
protected:
    // Opens the hive itself on each call, so the check does not depend on the store under test;
    // the result is empty when the value is missing.
    std::optional<RawHive::Value> Stored(const std::string& section, const std::string& ident) {
        RawHive raw(HivePath());
        return raw.Get(AppKey + "\\" + section, ident);
    }
    void ExpectValue(const std::string& section, const std::string& ident, int type,
                     const std::string& data) {
        auto v = Stored(section, ident);
        // Leaves only this helper, not the calling test, but keeps the lines below from reading an
        // empty optional.
        ASSERT_TRUE(v) << section << "/" << ident;
        EXPECT_EQ(v->Type, type) << section << "/" << ident;
        EXPECT_EQ(v->Data, data) << section << "/" << ident;
    }
};

TEST_F(MigrationTest, AssigningTheCurrentKindDoesNothing) {
    TIni ini(nullptr);
    // Written after the store was built, so the store already runs on the registry and the file
    // must be neither taken over nor deleted.
    WriteFile(IniPath(), "[TForm1]\r\nHeight=500\r\n");
    ini.SetIni(stRegistry);
    EXPECT_TRUE(Os::IsFile(IniPath()));
    // A take-over writes BinaryList even when it is empty, so its absence shows that none ran.
    EXPECT_FALSE(Stored("Main", "BinaryList"));
    EXPECT_FALSE(Stored("TForm1", "Height"));
}

TEST_F(MigrationTest, IniFileTakenOverIntoTheRegistry) {
    WriteFile(IniPath(), "[TForm1]\r\nHeight=500\r\nWidth=700\r\n");
    TIni ini(nullptr);
    ASSERT_EQ(ini.SaveToIni(), stIniFile);
    ini.SetIni(stRegistry);
    EXPECT_EQ(ini.SaveToIni(), stRegistry);
    // The file does not say that 500 is a number, so it arrives as text: three digits and the
    // terminating zero make four bytes.
    ExpectValue("TForm1", "Height", REG_SZ, std::string("500\0", 4));
    ExpectValue("TForm1", "Width", REG_SZ, std::string("700\0", 4));
    ExpectValue("Main", "BinaryList", REG_BINARY, "");
    EXPECT_FALSE(Os::IsFile(IniPath()));
    EXPECT_EQ(ini.Get("TForm1::Width", 0), 700);
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 500);
}

TEST_F(MigrationTest, BinaryListedValuesArriveAsBinaryInAnyLetterCase) {
    for (const char* entry : {"TForm1,ListView", "tform1,listview"}) {
        TStringList list{entry};
        WriteFile(IniPath(), "[TForm1]\r\nHeight=500\r\nListView=00AB10\r\n[Main]\r\nBinaryList=" +
                                 hexList(list) + "\r\n");
        std::filesystem::remove_all(Dir + "/config");
        TIni ini(nullptr);
        ini.SetIni(stRegistry);
        ExpectValue("TForm1", "ListView", REG_BINARY, std::string("\x00\xAB\x10", 3));
        ExpectValue("TForm1", "Height", REG_SZ, std::string("500\0", 4));
        ExpectValue("Main", "BinaryList", REG_BINARY, list.Text());
    }
}

TEST_F(MigrationTest, ComponentStatesWithoutAListArriveAsTextAndAreReplacedOnSave) {
    WriteFile(IniPath(), "[TForm1]\r\nBox=" + IniText::BytesToHex(recordOf(700)) + "\r\n");
    TIni ini(nullptr);
    ini.SetIni(stRegistry);
    EXPECT_EQ(Stored("TForm1", "Box")->Type, REG_SZ);
    TBox box;
    box.SetName("Box1");
    box.FWidth = 3;
    ini.Get("TForm1::Box", &box);
    EXPECT_EQ(box.FWidth, 3); // keeps its design-time state
    box.FWidth = 640;
    ini.Put("TForm1::Box", &box);
    // Saving a component over a text value changes it to REG_BINARY, so after the first save the
    // state can be read again.
    ExpectValue("TForm1", "Box", REG_BINARY, recordOf(640));
}

TEST_F(MigrationTest, RegistryToIniFileAndBack) {
    TIni ini(nullptr);
    ini.Put("TForm1::Caption", "Zelmora");
    ini.Put("TForm1::Height", 500);
    ini.Put("TForm1::Maximized", true);
    TBox box;
    box.SetName("Box1");
    box.FWidth = 700;
    ini.Put("TForm1::Box", &box);
    ini.Put("X::Ratio", 0.5);
    std::string ratio = Stored("X", "Ratio")->Data;

    ini.SetIni(stIniFile);
    EXPECT_EQ(ini.SaveToIni(), stIniFile);
    // Entries follow the order in which the values were stored, and the order matters because the
    // file is compared byte for byte.
    TStringList binary{"TForm1,Box", "X,Ratio"};
    // The integer is carried as an integer; the binary values go through the list.
    EXPECT_EQ(ReadFile(IniPath()), "[TForm1]\r\nCaption=Zelmora\r\nHeight=500\r\nMaximized=1\r\n"
                                   "Box=" +
                                       IniText::BytesToHex(recordOf(700)) +
                                       "\r\n[X]\r\nRatio=" + IniText::BytesToHex(ratio) +
                                       "\r\n[Main]\r\nBinaryList=" + hexList(binary) + "\r\n");
    // The registry keeps its values.
    EXPECT_EQ(Stored("TForm1", "Height")->Type, REG_DWORD);
    TBox back;
    ini.Get("TForm1::Box", &back);
    EXPECT_EQ(back.FWidth, 700);
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 500);

    std::filesystem::remove_all(Dir + "/config");
    ini.SetIni(stRegistry);
    EXPECT_FALSE(Os::IsFile(IniPath()));
    // The trip through the file has cost the integer its own type: REG_DWORD became the text 500,
    // which returns as REG_SZ.
    ExpectValue("TForm1", "Height", REG_SZ, std::string("500\0", 4));
    ExpectValue("TForm1", "Box", REG_BINARY, recordOf(700));
    ExpectValue("X", "Ratio", REG_BINARY, ratio);
    ExpectValue("Main", "BinaryList", REG_BINARY, binary.Text());
    EXPECT_EQ(ini.Get("X::Ratio", 0.0), 0.5);
    EXPECT_TRUE(ini.Get("TForm1::Maximized", false));
}

TEST_F(MigrationTest, NoneMovesTheIniFileIntoTheRegistry) {
    WriteFile(IniPath(), "[TForm1]\r\nHeight=500\r\n");
    TIni ini(nullptr);
    // stNone also runs on the registry, so the file is taken over and deleted just as for
    // stRegistry; only the recorded kind differs.
    ini.SetIni(stNone);
    EXPECT_EQ(ini.SaveToIni(), stNone);
    EXPECT_NE(dynamic_cast<TRegistryIniFile*>(&ini.IniFile()), nullptr);
    EXPECT_FALSE(Os::IsFile(IniPath()));
    ExpectValue("TForm1", "Height", REG_SZ, std::string("500\0", 4));
}

// Between stRegistry and stNone old and new back-end are the same key: every value must come
// through as it was, integers included.
TEST_F(MigrationTest, RegistryToRegistryKeepsIntegers) {
    TIni ini(nullptr);
    ini.Put("TForm1::Height", 500);
    ini.Put("TForm1::Width", "700");
    TMemoryStream bytes;
    bytes.WriteBytes("\x01\x02");
    bytes.SetPosition(0);
    ini.Put("TForm1::Bin", &bytes);
    ini.SetIni(stNone);
    // 500 is 0x1F4, stored with the lowest byte first as F4 01 00 00.
    ExpectValue("TForm1", "Height", REG_DWORD, std::string("\xF4\x01\x00\x00", 4));
    ExpectValue("TForm1", "Width", REG_SZ, std::string("700\0", 4));
    ExpectValue("TForm1", "Bin", REG_BINARY, "\x01\x02");
    ExpectValue("Main", "BinaryList", REG_BINARY, "TForm1,Bin\r\n");
    ini.SetIni(stRegistry);
    ExpectValue("TForm1", "Height", REG_DWORD, std::string("\xF4\x01\x00\x00", 4));
    // BinaryList is itself REG_BINARY by now, yet the second switch must not list it among the
    // binary values.
    ExpectValue("Main", "BinaryList", REG_BINARY, "TForm1,Bin\r\n");
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 500);
}

TEST_F(MigrationTest, FailedSwitchKeepsTheOldBackend) {
    TIni ini(nullptr);
    ini.Put("TForm1::Height", 500);
    // The INI path is worked out anew at the switch, so a folder that does not exist makes the
    // write fail.
    Os::SetExecutablePath(Dir + "/missing/Zelmora.exe");
    try {
        ini.SetIni(stIniFile);
        ADD_FAILURE();
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + Dir + "/missing/Zelmora.ini");
    }
    // The new kind is recorded although the switch failed, so only the type of IniFile() tells
    // which back-end is in use.
    EXPECT_EQ(ini.SaveToIni(), stIniFile);
    EXPECT_NE(dynamic_cast<TRegistryIniFile*>(&ini.IniFile()), nullptr);
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 500);
    ini.SetIni(stIniFile); // already the recorded kind: nothing happens
    EXPECT_NE(dynamic_cast<TRegistryIniFile*>(&ini.IniFile()), nullptr);
}

// An integer of its own type that the binary list names (a stream was stored under the name
// before) is carried as an integer every way, and the list written leaves it out.
TEST_F(MigrationTest, ListedIntegersAreCarriedAsIntegers) {
    TIni ini(nullptr);
    TMemoryStream bytes;
    bytes.WriteBytes("\x01\x02");
    bytes.SetPosition(0);
    ini.Put("TForm1::Height", &bytes);
    bytes.SetPosition(0);
    ini.Put("TForm1::Bin", &bytes);
    TStringList list{"TForm1,Height", "TForm1,Bin"};
    // Names both values as binary, so the entry for Height is out of date once the integer
    // replaces its stream.
    ini.Put("BinaryList", &list);
    ini.Put("TForm1::Height", 500); // over the stream: now a REG_DWORD
    ini.SetIni(stNone);             // registry to registry
    ExpectValue("TForm1", "Height", REG_DWORD, std::string("\xF4\x01\x00\x00", 4));
    ExpectValue("Main", "BinaryList", REG_BINARY, "TForm1,Bin\r\n");

    // The switch before wrote the list without Height, so the outdated entry is put back to try
    // the way to the INI file.
    ini.Put("BinaryList", &list);
    ini.SetIni(stIniFile);
    EXPECT_EQ(ReadFile(IniPath()), "[TForm1]\r\nHeight=500\r\nBin=0102\r\n[Main]\r\nBinaryList=" +
                                       hexList(TStringList{"TForm1,Bin"}) + "\r\n");
    std::filesystem::remove_all(Dir + "/config");
    ini.SetIni(stRegistry);
    ExpectValue("TForm1", "Height", REG_SZ, std::string("500\0", 4));
    ExpectValue("TForm1", "Bin", REG_BINARY, "\x01\x02");
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 500);
}

// An INI file that can't be read stays unread where it is, the store runs on the registry, and
// the next start, once the file can be read, takes it over.
TEST_F(MigrationTest, AnUnreadableIniFileStaysForTheNextStart) {
    const std::string content = "[TForm1]\r\nHeight=500\r\n";
    WriteFile(IniPath(), content);
    ::chmod(IniPath().c_str(), 0);
    ::chmod(Dir.c_str(), 0777);
    ::chmod((Dir + "/app").c_str(), 0777); // deleting it would succeed
    // File modes do not hold back root, so the body runs without privileges; 0 means success and
    // the other numbers tell which step failed.
    runUnprivileged([] {
        TIni ini(nullptr);
        if (ini.SaveToIni() != stIniFile) return 1;
        ini.SetIni(stRegistry);
        if (!dynamic_cast<TRegistryIniFile*>(&ini.IniFile())) return 2;
        return ini.Get("TForm1::Height", 0) == 0 ? 0 : 3;
    });
    EXPECT_EQ(ReadFile(IniPath()), content);
    EXPECT_FALSE(Stored("TForm1", "Height"));
    EXPECT_FALSE(Stored("Main", "BinaryList"));

    ::chmod(IniPath().c_str(), 0644);
    TIni ini(nullptr);
    ini.SetIni(stRegistry);
    ExpectValue("TForm1", "Height", REG_SZ, std::string("500\0", 4));
    EXPECT_FALSE(Os::IsFile(IniPath()));
}

// An INI file that can't be deleted (its folder is read-only) is taken over once: later starts
// keep what changed in the registry since. The hive remembers the file as a value of the
// application key, outside every section; a file with other content is taken over again.
TEST_F(MigrationTest, AnUndeletableIniFileIsTakenOverOnce) {
    WriteFile(IniPath(), "[TForm1]\r\nHeight=500\r\n");
    ::chmod(IniPath().c_str(), 0666);
    ::chmod(Dir.c_str(), 0777);
    ::chmod((Dir + "/app").c_str(), 0555);
    const std::string path = IniPath();
    runUnprivileged([path] {
        // Stands for one program start: the file is still there, so the constructor picks it and
        // SetIni decides whether to take it over.
        auto start = [] {
            auto store = std::make_unique<TIni>(nullptr);
            store->SetIni(stRegistry);
            return store;
        };
        auto store = start();
        if (store->Get("TForm1::Height", 0) != 500 || !Os::IsFile(path)) return 1;
        store->Put("TForm1::Height", 640);
        store.reset();
        if (start()->Get("TForm1::Height", 0) != 640) return 2;
        // The file itself is writable though its folder is not, and the temporary stream is closed
        // at the end of the statement, before the next start reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "[TForm1]\r\nHeight=700\r\n";
        return start()->Get("TForm1::Height", 0) == 700 ? 0 : 3;
    });
    ::chmod((Dir + "/app").c_str(), 0755);
    RawHive raw(HivePath());
    auto taken = raw.Get(AppKey, "TakenOverIniFile");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Type, REG_SZ);
    // The record holds a length, 16 characters taken as they are, the path and a terminating zero.
    // The length is 8 for [TForm1], 10 for Height=700 and 2 for each line break, 22 in all;
    // Height=500 gives 22 too, so the length alone could not tell the two contents apart.
    EXPECT_EQ(taken->Data, "22:" + taken->Data.substr(3, 16) + ":" + IniPath() + '\0');
    TRegistryIniFile hive(AppKey);
    TStringList sections;
    hive.ReadSections(sections);
    EXPECT_EQ(sections.Items(), (std::vector<std::string>{"Main", "TForm1"}));

    // Once the file can go, it goes and is forgotten: the same bytes placed there again are a
    // new file to take over.
    {
        TIni ini(nullptr);
        ini.SetIni(stRegistry);
        EXPECT_FALSE(Os::IsFile(IniPath()));
        // Differs from the 700 in the file, so reading 700 at the end proves a new take-over.
        ini.Put("TForm1::Height", 640);
    }
    EXPECT_FALSE(raw.Get(AppKey, "TakenOverIniFile"));
    WriteFile(IniPath(), "[TForm1]\r\nHeight=700\r\n");
    TIni ini(nullptr);
    ini.SetIni(stRegistry);
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 700);
}

} // namespace
