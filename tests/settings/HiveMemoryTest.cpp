// The hive when SQLite is short of memory (through an allocator that refuses large blocks, so
// nothing needs to run out for real): a value that can't be written or read is the platform's
// "Out of memory", naming the hive, never a value silently left empty; the values before stay.

#include "tests/common/FailingSqliteMemory.h"
#include "tests/common/SettingsFixture.h"

#include "components/Ini.h"
#include "platform/core/Classes.h"

#include <optional>

namespace {

constexpr size_t MiB = 1 << 20;

void putBytes(TIni& ini, const AnsiString& key, size_t size) {
    TMemoryStream stream;
    const std::string bytes(size, 'r');
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    ini.Put(key, &stream);
}

int64_t storedBytes(TIni& ini, const AnsiString& key) {
    TMemoryStream back;
    ini.Get(key, &back);
    return back.Size();
}

class HiveMemoryTest : public SettingsTest {};

} // namespace

// A write whose copy of the value can't be allocated fails as "Out of memory: <hive>" and leaves
// the value stored before; smaller values written after it still land.
TEST_F(HiveMemoryTest, AWriteShortOfMemoryNamesTheHive) {
    std::optional<FailingSqliteMemory> failing(std::in_place, MiB);
    {
        TIni ini;
        ini.Put("TForm1::Height", 480);
        putBytes(ini, "TForm1::ListView", 1000);
        try {
            putBytes(ini, "TForm1::ListView", 2 * MiB);
            ADD_FAILURE() << "the write landed";
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(e.Message(), "Out of memory: " + HivePath());
        }
        ini.Put("TForm1::Width", 640);
        EXPECT_EQ(ini.Get("TForm1::Width", 0), 640);
        EXPECT_EQ(ini.Get("TForm1::Height", 0), 480);
        EXPECT_EQ(storedBytes(ini, "TForm1::ListView"), 1000);
    }
    failing.reset();
}

// A stored value that can't be read back for want of memory is "Out of memory: <hive>", not an
// empty value (which would read as nothing stored).
TEST_F(HiveMemoryTest, AReadShortOfMemoryNamesTheHive) {
    {
        TIni ini;
        putBytes(ini, "TForm1::ListView", 2 * MiB);
    }
    std::optional<FailingSqliteMemory> failing(std::in_place, MiB);
    {
        TIni ini;
        try {
            storedBytes(ini, "TForm1::ListView");
            ADD_FAILURE() << "the value was read";
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(e.Message(), "Out of memory: " + HivePath());
        }
        EXPECT_EQ(ini.Get("TForm1::Height", 7), 7);
    }
    failing.reset();
    TIni ini;
    EXPECT_EQ(storedBytes(ini, "TForm1::ListView"), int64_t(2 * MiB));
}
