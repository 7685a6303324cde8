// Feeds arbitrary bytes to the state-record reader on the search-box and result-list shapes.
// Besides the sanitizers' findings, it aborts when a read fails with anything but the reader's
// own errors, when a component is left loading, or when the record written after a successful
// read cannot be read back the same way.

#include "platform/core/CodePage.h"
#include "platform/core/StateRecord.h"
#include "tests/core/StateRecordFakes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "StateRecordFuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

// Reads `bytes` into `c`; true on success, false on one of the reader's own errors.
bool readInto(std::string_view bytes, TComponent& c) {
    TMemoryStream s;
    s.WriteBytes(bytes);
    s.SetPosition(0);
    try {
        ReadComponent(s, c);
    } catch (const EReadError& e) {
        if (e.Message() != "Stream read error") fail("unexpected read error", e.Message());
        return false;
    } catch (const EFilerError& e) {
        const std::string& m = e.Message();
        if (m != "Invalid stream format" && m.rfind("Error reading ", 0) != 0)
            fail("unexpected filer error", m);
        return false;
    } catch (const std::exception& e) {
        fail("foreign exception", e.what());
    }
    if (c.IsLoading()) fail("left loading");
    return true;
}

std::string write(const TComponent& c) {
    TMemoryStream s;
    WriteComponent(s, c);
    return s.Bytes();
}

template <class T> void exercise(std::string_view bytes) {
    T first;
    bool ok = readInto(bytes, first);
    if (first.IsLoading()) fail("left loading after a failure");
    if (!ok) return;
    // A written record reads back, and from there on writing and reading are a fixed point.
    std::string w1 = write(first);
    T second;
    if (!readInto(w1, second)) fail("own record refused");
    std::string w2 = write(second);
    T third;
    if (!readInto(w2, third)) fail("own record refused twice");
    if (write(third) != w2) fail("records differ after a round trip");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CodePage::SetACP(CodePage::Big5);
    static fakes::TFormWithImages form; // Form1.ImageList resolves
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    exercise<fakes::TComboShape>(bytes);
    exercise<fakes::TListShape>(bytes);
    try {
        DecodeListItems(bytes);
    } catch (const EStreamError&) {
    }
    return 0;
}
