/*
 * Checks how TIni splits keys, finds its file and registry key, and stores each kind of value. An
 * INI file lying at IniPath() when a TIni is built decides between INI file and registry.
 * IniStoreTest builds on that: it places an empty file or none, then runs the same bodies against
 * either back-end. RawHive and ReadFile look at the stored form directly, where a round trip alone
 * would not show it.
 */
#include "tests/common/SettingsFixture.h"

#include "components/Ini.h"
#include "platform/core/StateRecord.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/RegistryIniFile.h"

namespace {

// A component with a few published values, for the component form.
class TBox : public TComponent {
public:
    using TComponent::TComponent;
    int FWidth = 0, FHeight = 0;
    AnsiString FCaption;
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    const AnsiString& Caption() const { return FCaption; }
    void SetWidth(int v) { FWidth = v; }
    void SetHeight(int v) { FHeight = v; }
    void SetCaption(const AnsiString& v) { FCaption = v; }
    static const TClassInfo& StaticClassInfo() {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid and the parent's info exists before it is used.
        static const TClassInfo info{
            "TBox",
            &TComponent::StaticClassInfo(),
            {IntegerProp<TBox>("Width", &TBox::Width, &TBox::SetWidth),
             IntegerProp<TBox>("Height", &TBox::Height, &TBox::SetHeight),
             TextProp<TBox>("Caption", &TBox::Caption, &TBox::SetCaption)}};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

TEST(IniKey, SplitsAtTheFirstSeparator) {
    // Without a double colon the whole key is the ident and the section is Main; a separator at
    // either end gives an empty part instead, so "::X" has section "" and not Main.
    struct Row {
        const char* key;
        const char* section;
        const char* ident;
    } rows[] = {
        {"TForm1::Height", "TForm1", "Height"},
        {"Read .txt", "Main", "Read .txt"},
        {"A::B::C", "A", "B::C"},
        {"::X", "", "X"},
        {"X::", "X", ""},
        {"a:b", "Main", "a:b"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(TIni::GetSection(r.key), r.section) << r.key;
        EXPECT_EQ(TIni::GetIdent(r.key), r.ident) << r.key;
    }
}

// 0x81 begins a double-byte character in Big5, so the ':' after it is that character's second
// byte and the first separator is the later one.
TEST(IniKey, NeverSplitsInsideADoubleByteCharacter) {
    {
        CodePageScope page(CodePage::Big5);
        EXPECT_EQ(TIni::GetSection("\x81::A::B"), "\x81::A");
        EXPECT_EQ(TIni::GetIdent("\x81::A::B"), "B");
    }
    // In Latin1 the same 0x81 is a character of its own, so the first separator counts and the
    // section ends right after it.
    CodePageScope page(CodePage::Latin1);
    EXPECT_EQ(TIni::GetSection("\x81::A::B"), "\x81");
}

class IniPathTest : public SettingsTest {};

TEST_F(IniPathTest, LocationsFromTheExecutablePath) {
    struct Row {
        const char* exe;
        const char* ini;
        const char* key;
    } rows[] = {
        {"/opt/Tools/Zelmora.exe", "/opt/Tools/Zelmora.ini", "Software\\Zelmora"},
        {"/opt/tools/my.tool.exe", "/opt/tools/my.tool.ini", "Software\\my.tool"},
        {"/usr/bin/zelmora", "/usr/bin/zelmora.ini", "Software\\zelmora"},
        {"/opt/app.d/zelmora", "/opt/app.d/zelmora.ini", "Software\\zelmora"},
        {"/opt/.zelmora", "/opt/.ini", "Software\\.zelmora"},
    };
    // Only the last dot of the file name matters: my.tool.exe becomes my.tool.ini, and the dot in
    // the folder app.d is ignored. For .zelmora the two results differ: the INI path treats the
    // whole name as an extension and gives .ini, while the key keeps .zelmora.
    for (const auto& r : rows) {
        Os::SetExecutablePath(r.exe);
        EXPECT_EQ(TIni::IniFilePath(), r.ini) << r.exe;
        EXPECT_EQ(TIni::ApplicationKey(), r.key) << r.exe;
    }
}

TEST_F(IniPathTest, ConstructorPicksTheIniFileOnlyWhenOneLiesBesideTheExecutable) {
    {
        TIni ini(nullptr);
        EXPECT_EQ(TIni::Instance, &ini);
        EXPECT_EQ(ini.SaveToIni(), stRegistry);
        EXPECT_NE(dynamic_cast<TRegistryIniFile*>(&ini.IniFile()), nullptr);
        // The key exists after the first start, before any value is written.
        RawHive raw(HivePath());
        EXPECT_EQ(raw.Column("SELECT path FROM keys WHERE path = 'Software\\Zelmora'").size(), 1u);
    }
    std::filesystem::create_directories(IniPath()); // a folder is no INI file
    {
        TIni ini(nullptr);
        EXPECT_EQ(ini.SaveToIni(), stRegistry);
    }
    std::filesystem::remove(IniPath());
    WriteFile(IniPath(), "[TForm1]\r\nHeight=500\r\n");
    TIni ini(nullptr);
    EXPECT_EQ(ini.SaveToIni(), stIniFile);
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 500);
    EXPECT_EQ(ReadFile(IniPath()), "[TForm1]\r\nHeight=500\r\n");
}

TEST_F(IniPathTest, ClassInfoPublishesSaveToIni) {
    TIni ini(nullptr);
    const TPropInfo* p = ini.ClassInfo().Find("SaveToIni");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, TPropKind::Enumeration);
    // The default is stNone although a store without an INI file reports stRegistry, so here the
    // property differs from its default.
    EXPECT_EQ(p->Default, std::optional<int64_t>(stNone));
    EXPECT_EQ(p->EnumNames, (std::vector<std::string>{"stNone", "stIniFile", "stRegistry"}));
    EXPECT_EQ(p->GetOrd(ini), stRegistry);
}

// Every kind of value, both ways, in both back-ends.
class IniStoreTest : public SettingsTest, public ::testing::WithParamInterface<SaveType> {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The file has to exist before the constructor looks for it; an empty one is enough to
        // select the INI back-end.
        if (GetParam() == stIniFile) WriteFile(IniPath(), "");
        Ini = std::make_unique<TIni>(nullptr);
        ASSERT_EQ(Ini->SaveToIni(), GetParam());
    }
    void TearDown() override {
        Ini.reset();
        SettingsTest::TearDown();
    }
    std::unique_ptr<TIni> Ini;
};

TEST_P(IniStoreTest, EachKindBothWays) {
    EXPECT_EQ(Ini->Get("TForm1::Width", 123), 123);
    Ini->Put("TForm1::Width", 700);
    EXPECT_EQ(Ini->Get("TForm1::Width", 123), 700);
    Ini->Put("TForm1::Left", -5);
    EXPECT_EQ(Ini->Get("TForm1::Left", 0), -5);

    EXPECT_EQ(Ini->Get("Dir", "default"), "default");
    Ini->Put("Dir", "/home/user/src");
    EXPECT_EQ(Ini->Get("Dir", ""), "/home/user/src");
    EXPECT_EQ(Ini->Get("Main::Dir", ""), "/home/user/src");

    EXPECT_TRUE(Ini->Get("Read .txt", true));
    Ini->Put("Read .txt", false);
    // Each default here is the opposite of the stored value, so a lookup that missed would fail
    // the test.
    EXPECT_FALSE(Ini->Get("Read .txt", true));
    Ini->Put("Read .txt", true);
    EXPECT_TRUE(Ini->Get("Read .txt", false));

    EXPECT_EQ(Ini->Get("X::Ratio", 2.5), 2.5);
    Ini->Put("X::Ratio", 0.1);
    // 0.1 has no exact binary form, so the exact comparison fails if either back-end drops digits
    // on the way.
    EXPECT_EQ(Ini->Get("X::Ratio", 0.0), 0.1);

    TMemoryStream bytes;
    bytes.WriteBytes(std::string("\x00\xAB\x10", 3));
    bytes.SetPosition(0);
    Ini->Put("X::Bin", &bytes);
    TMemoryStream back;
    Ini->Get("X::Bin", &back);
    EXPECT_EQ(back.Bytes(), std::string("\x00\xAB\x10", 3));
    EXPECT_EQ(back.Position(), 0);

    TStringList list{"a", "", "b"};
    Ini->Put("X::List", &list);
    TMemoryStream raw;
    Ini->Get("X::List", &raw);
    // A list is stored as its text, each item followed by a line break, which is how the empty
    // middle item survives.
    EXPECT_EQ(raw.Bytes(), "a\r\n\r\nb\r\n");
    TStringList listBack{"old"};
    Ini->Get("X::List", &listBack);
    EXPECT_EQ(listBack, list);
    // A missing value empties the list instead of leaving the earlier items in it.
    Ini->Get("X::Missing", &listBack);
    EXPECT_EQ(listBack.Count(), 0);

    Ini->Erase("TForm1::Width");
    Ini->Erase("TForm1::Nothing");
    EXPECT_EQ(Ini->Get("TForm1::Width", 1), 1);
}

TEST_P(IniStoreTest, EmptyStreamGivesNoBytes) {
    TMemoryStream empty;
    Ini->Put("X::Empty", &empty);
    TMemoryStream back;
    Ini->Get("X::Empty", &back);
    EXPECT_EQ(back.Size(), 0);
    TStringList list{"keep?"};
    Ini->Get("X::Empty", &list);
    EXPECT_EQ(list.Count(), 0);
    TBox box;
    box.FWidth = 9;
    Ini->Get("X::Empty", static_cast<TComponent*>(&box));
    Ini->Get("X::Missing", static_cast<TComponent*>(&box));
    // Unlike the stream and the list, a component is left untouched by an empty or missing value,
    // so the 9 set above remains.
    EXPECT_EQ(box.FWidth, 9);
    if (GetParam() == stIniFile) {
        EXPECT_EQ(ReadFile(IniPath()), "[X]\r\nEmpty=\r\n");
    }
    if (GetParam() == stRegistry) {
        RawHive raw(HivePath());
        auto v = raw.Get("Software\\Zelmora\\X", "Empty");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->Type, 3);
        EXPECT_EQ(v->Data, "");
    }
}

TEST_P(IniStoreTest, ComponentStateRoundTrip) {
    TBox box;
    box.SetName("Box1");
    box.FWidth = 700;
    box.FHeight = 500;
    box.FCaption = "hello";
    Ini->Put("TForm1::Box", static_cast<TComponent*>(&box));
    TBox back;
    Ini->Get("TForm1::Box", static_cast<TComponent*>(&back));
    EXPECT_EQ(back.FWidth, 700);
    EXPECT_EQ(back.FHeight, 500);
    EXPECT_EQ(back.FCaption, "hello");
}

TEST_P(IniStoreTest, DamagedComponentRecordRaisesTheReadError) {
    TMemoryStream junk;
    junk.WriteBytes("junk");
    junk.SetPosition(0);
    // Storing the bytes succeeds; the damage only shows when they are read back as a component,
    // and then it throws.
    Ini->Put("TForm1::Box", &junk);
    TBox box;
    EXPECT_THROW(Ini->Get("TForm1::Box", static_cast<TComponent*>(&box)), EFilerError);
}

// Runs each IniStoreTest body twice, and the lambda puts IniFile or Registry in the test name in
// place of an index.
INSTANTIATE_TEST_SUITE_P(Backends, IniStoreTest, ::testing::Values(stIniFile, stRegistry),
                         [](const auto& info) {
                             return info.param == stIniFile ? "IniFile" : "Registry";
                         });

class RegistryStoreTest : public SettingsTest {};

TEST_F(RegistryStoreTest, TypeRulesThroughTheStore) {
    TIni ini(nullptr);
    ASSERT_EQ(ini.SaveToIni(), stRegistry);
    ini.Put("TForm1::Height", 500);
    try {
        // The empty string default selects the text form of Get, which refuses a value stored as
        // an integer.
        ini.Get("TForm1::Height", "");
        ADD_FAILURE();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Height'");
    }
    ini.Put("TForm1::Width", "700");
    // An integer put over an existing text value keeps the text type, so Width stays REG_SZ, while
    // Height, which was new, became REG_DWORD.
    ini.Put("TForm1::Width", 701);
    ini.Put("TForm1::On", true);
    RawHive raw(HivePath());
    EXPECT_EQ(raw.Get("Software\\Zelmora\\TForm1", "Height")->Type, REG_DWORD);
    EXPECT_EQ(raw.Get("Software\\Zelmora\\TForm1", "Width")->Type, REG_SZ);
    // A bool is stored as text: the character 1 and a terminating zero, two bytes in all.
    EXPECT_EQ(raw.Get("Software\\Zelmora\\TForm1", "On")->Data, std::string("1\0", 2));

    // A component state taken over as text gives no bytes, so the component stays as it is.
    ini.Put("TForm1::Box", "5450463004...");
    TBox box;
    box.FWidth = 3;
    ini.Get("TForm1::Box", static_cast<TComponent*>(&box));
    EXPECT_EQ(box.FWidth, 3);
}

} // namespace
