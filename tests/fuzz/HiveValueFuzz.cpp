// Stores arbitrary bytes in the hive as the data of a value of each type and reads the value back
// with every typed read of the registry back-end. Besides the sanitizers' findings, it aborts
// when a read fails with anything but the back-end's own messages, or gives another result than
// the encodings promise:
//   text    REG_SZ / REG_EXPAND_SZ: the bytes up to the first NUL; any other type refused
//   integer REG_SZ: its decimal (or hex) text, else the default; REG_DWORD of at most 4 bytes:
//           the little-endian number; more than 4 bytes: "Failed to get data"; else refused
//   double  REG_BINARY of exactly 8 bytes; anything else refused
//   binary  the bytes, except for REG_SZ, REG_EXPAND_SZ and REG_DWORD, which give none
// The first input byte picks the type code (0 to 11); the rest is the data.

#include "platform/core/CodePage.h"
#include "platform/settings/RegistryIniFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const AnsiString Key = "Software\\zelmora";
const AnsiString Section = "TForm1";
const AnsiString Ident = "Value";
std::string folder;
std::unique_ptr<TRegistryIniFile> hive;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "HiveValueFuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

// Runs `read`; the message of the back-end's error it raised, or "" when it raised none.
template <class F> std::string refusal(F read) {
    try {
        read();
    } catch (const ERegistryException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        fail("foreign exception", e.what());
    }
    return {};
}

uint32_t littleEndian(std::string_view data) {
    uint32_t v = 0;
    for (size_t i = 0; i < data.size(); ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return v;
}

const std::string InvalidType = "Invalid data type for 'Value'";
const std::string GetFailed = "Failed to get data for 'Value'";

void checkText(int type, const std::string& data) {
    bool text = type == REG_SZ || type == REG_EXPAND_SZ;
    AnsiString got;
    std::string m = refusal([&] { got = hive->ReadString(Section, Ident, "<default>"); });
    if (!text) {
        if (m != InvalidType) fail("text read of a non-text value", m);
        return;
    }
    if (!m.empty()) fail("text read refused", m);
    if (got != data.substr(0, data.find('\0'))) fail("text read differs");
}

void checkInteger(int type, const std::string& data) {
    constexpr int32_t def = 0x5EED;
    int32_t got = 0;
    bool gotBool = false;
    std::string m = refusal([&] { got = hive->ReadInteger(Section, Ident, def); });
    std::string mb = refusal([&] { gotBool = hive->ReadBool(Section, Ident, true); });
    if (m != mb) fail("bool and integer reads differ in refusal", m + " / " + mb);
    if (type == REG_SZ) {
        int32_t parsed = 0;
        bool parses = IniText::ParseInt(data.substr(0, data.find('\0')), parsed);
        if (!m.empty() || got != (parses ? parsed : def)) fail("integer from text", m);
        if (gotBool != (parses ? parsed != 0 : true)) fail("bool from text");
        return;
    }
    std::string expectedRefusal =
        data.size() > 4 ? GetFailed : (type != REG_DWORD ? InvalidType : "");
    if (m != expectedRefusal) fail("integer refusal", m);
    if (m.empty() && got != static_cast<int32_t>(littleEndian(data))) fail("integer differs");
    if (m.empty() && gotBool != (got != 0)) fail("bool differs");
}

void checkFloat(int type, const std::string& data) {
    double got = 0;
    std::string m = refusal([&] { got = hive->ReadFloat(Section, Ident, 1.0); });
    bool readable = type == REG_BINARY && data.size() == 8;
    if (!readable) {
        if (m != InvalidType) fail("double refusal", m);
        return;
    }
    if (!m.empty()) fail("double refused", m);
    if (std::memcmp(&got, data.data(), 8) != 0) fail("double differs");
}

void checkBinary(int type, const std::string& data) {
    TMemoryStream s;
    s.WriteBytes("head");
    int64_t n = 0;
    std::string m = refusal([&] { n = hive->ReadBinaryStream(Section, Ident, s); });
    if (!m.empty()) fail("binary read refused", m);
    bool none = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_DWORD;
    std::string expected = none ? "" : data;
    if (s.Position() != 4) fail("binary read moved the position");
    if (n != static_cast<int64_t>(expected.size()) || s.Bytes() != "head" + expected)
        fail("binary read differs");
    // The bytes as the stream form of a string list, as the store loads a history.
    TStringList list;
    s.SetPosition(4);
    list.LoadFromStream(s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CodePage::SetACP(CodePage::Big5);
    std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder = dir + "/zelmora-hivefuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) fail("no temporary folder");
    hive = std::make_unique<TRegistryIniFile>(Key, folder + "/hive.sqlite");
    std::atexit([] {
        hive.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    int type = bytes[0] % 12; // REG_NONE .. REG_QWORD
    std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    hive->Registry().WriteValue(Key + "\\" + Section, Ident, type, data);
    checkText(type, data);
    checkInteger(type, data);
    checkFloat(type, data);
    checkBinary(type, data);
    return 0;
}
