#include "platform/core/StateRecord.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"

#include <algorithm>
#include <limits>

namespace {

// Value tags this system writes and reads. The format's other tags (floating point, sets,
// dates, 64-bit integers, nil) are refused by the reader as an invalid value.
enum Tag : uint8_t {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaString = 0x06,
    vaIdent = 0x07,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaBinary = 0x0A,
    vaLString = 0x0C,
    vaCollection = 0x0E,
    vaWString = 0x12,
    vaUTF8String = 0x14,
};

constexpr std::string_view Signature = "TPF0";
using Bytes::MaxShortString;
// Collections inside collection items; the tables of this system nest one level.
constexpr int MaxNesting = 16;

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    std::string Out;

    void Byte(uint8_t b) { Out.push_back(static_cast<char>(b)); }
    void Int32(int32_t v) { Bytes::PutInt32(Out, v); }
    void ShortString(std::string_view s) { Bytes::PutShortString(Out, s); }
    void Integer(int64_t v) {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw ERangeError(std::string(Messages::RangeError));
        if (v >= -128 && v <= 127) {
            Byte(vaInt8);
            Byte(static_cast<uint8_t>(v));
        } else if (v >= -32768 && v <= 32767) {
            Byte(vaInt16);
            Bytes::PutInt16(Out, static_cast<int16_t>(v));
        } else {
            Byte(vaInt32);
            Int32(static_cast<int32_t>(v));
        }
    }
    void Counted(uint8_t tag, std::string_view bytes) {
        Byte(tag);
        Int32(static_cast<int32_t>(bytes.size()));
        Out.append(bytes);
    }
    void AsciiText(std::string_view s) {
        if (s.size() <= MaxShortString) {
            Byte(vaString);
            ShortString(s);
        } else {
            Counted(vaLString, s);
        }
    }

    // A published text: by its UTF-16 and UTF-8 forms in the ANSI code page.
    void Text(std::string_view ansi) {
        std::u16string wide = CodePage::ToUtf16(ansi);
        std::string utf8 = CodePage::ToUtf8(ansi);
        if (utf8.size() < 2 * wide.size()) {
            if (Bytes::IsAscii(utf8))
                AsciiText(utf8);
            else
                Counted(vaUTF8String, utf8);
            return;
        }
        Byte(vaWString);
        Int32(static_cast<int32_t>(wide.size()));
        Out.append(Bytes::ToUtf16LE(wide));
    }

    // An item of a string list: as it is when pure ASCII, else UTF-8.
    void ListItem(std::string_view ansi) {
        if (Bytes::IsAscii(ansi))
            AsciiText(ansi);
        else
            Counted(vaUTF8String, CodePage::ToUtf8(ansi));
    }

    void Properties(const TPersistent& object, const TClassInfo& cls) {
        for (const TPropInfo* p : cls.AllProps())
            if (isRecorded(*p, object)) {
                ShortString(p->Name);
                Value(*p, object);
            }
    }

private:
    static bool isRecorded(const TPropInfo& p, const TPersistent& o) {
        if (p.Stored && !p.Stored(o)) return false;
        switch (p.Kind) {
        case TPropKind::Integer:
        case TPropKind::Enumeration:
        case TPropKind::Boolean:
            return !p.Default || p.GetOrd(o) != *p.Default;
        case TPropKind::Text:
        case TPropKind::Reference:
            return !p.GetText(o).empty();
        case TPropKind::Strings:
            return !p.GetStrings(o).empty();
        case TPropKind::Binary:
        case TPropKind::Collection:
            return true;
        }
        return false;
    }

    void Value(const TPropInfo& p, const TPersistent& o) {
        switch (p.Kind) {
        case TPropKind::Integer:
            Integer(p.GetOrd(o));
            return;
        case TPropKind::Enumeration: {
            int64_t v = p.GetOrd(o);
            if (v < 0 || v >= static_cast<int64_t>(p.EnumNames.size()))
                throw ERangeError(std::string(Messages::RangeError));
            Byte(vaIdent);
            ShortString(p.EnumNames[static_cast<size_t>(v)]);
            return;
        }
        case TPropKind::Boolean:
            Byte(p.GetOrd(o) ? vaTrue : vaFalse);
            return;
        case TPropKind::Text:
            Text(p.GetText(o));
            return;
        case TPropKind::Reference:
            Byte(vaIdent);
            ShortString(p.GetText(o));
            return;
        case TPropKind::Strings:
            Byte(vaList);
            for (const auto& s : p.GetStrings(o))
                ListItem(s);
            Byte(vaNull);
            return;
        case TPropKind::Binary:
            Counted(vaBinary, p.GetBinary(o));
            return;
        case TPropKind::Collection:
            Collection(p, o);
            return;
        }
    }

    void Collection(const TPropInfo& p, const TPersistent& o) {
        Byte(vaCollection);
        // Item() hands out a mutable item; writing only reads through the item's getters.
        auto& owner = const_cast<TPersistent&>(o);
        int n = p.ItemCount(o);
        for (int i = 0; i < n; ++i) {
            Byte(vaList);
            Properties(p.Item(owner, i), *p.ItemClass);
            Byte(vaNull);
        }
        Byte(vaNull);
    }
};

// ---------------------------------------------------------------------------------------------
// Reading

// The record ended before its contents.
struct Truncated {};
// The cause of a fault in one property; reported with the component's and property's names.
struct PropertyFault {
    std::string Cause;
};

[[noreturn]] void invalidValue() {
    throw PropertyFault{std::string(Messages::InvalidPropertyValue)};
}

bool startsWithName(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && Bytes::SameName(s.substr(0, prefix.size()), prefix);
}

// A reference read into `Object`, set once the whole record was read. `Path` lists the
// collections the object hangs in, so that emptying one of them drops the fixup.
struct Fixup {
    TPersistent* Object;
    const TPropInfo* Prop;
    std::string RecordedName;
    AnsiString Value;
    std::vector<std::pair<const TPersistent*, const TPropInfo*>> Path;
};

[[noreturn]] void truncated() {
    throw Truncated{};
}

class Reader : public Bytes::TByteCursor {
public:
    explicit Reader(std::string_view bytes) : TByteCursor(bytes, truncated) {}
    // A 4-byte length, checked against the bytes left before anything is taken.
    size_t Length(size_t unit = 1) {
        uint32_t n = UInt(4);
        if (n > Left() / unit) throw Truncated{};
        return static_cast<size_t>(n) * unit;
    }

    // The payload of an integer tag; false when the tag is no integer tag.
    bool IntegerOf(uint8_t tag, int64_t& v) {
        switch (tag) {
        case vaInt8:
            v = static_cast<int8_t>(UInt(1));
            return true;
        case vaInt16:
            v = static_cast<int16_t>(UInt(2));
            return true;
        case vaInt32:
            v = static_cast<int32_t>(UInt(4));
            return true;
        default:
            return false;
        }
    }

    // The payload of one of the four text tags, in the ANSI code page; false for other tags.
    bool TextOf(uint8_t tag, AnsiString& out) {
        switch (tag) {
        case vaString:
            out = AnsiString(ShortString());
            return true;
        case vaLString:
            out = AnsiString(Take(Length()));
            return true;
        case vaUTF8String:
            out = CodePage::FromUtf8(Take(Length()));
            return true;
        case vaWString: {
            out = CodePage::FromUtf16(Bytes::FromUtf16LE(Take(Length(2))));
            return true;
        }
        default:
            return false;
        }
    }

    // Property entries up to and including the end byte.
    void Properties(TPersistent& object, const TClassInfo& cls, int depth) {
        while (Peek() != vaNull) {
            std::string name(ShortString());
            Property(object, cls, name, depth);
        }
        Byte();
    }

    // One top-level property entry, its name already read.
    void Entry(TPersistent& object, const TClassInfo& cls, std::string_view name) {
        Property(object, cls, name, 0);
    }

    std::vector<Fixup> Fixups;
    // The collections being read, outermost first, for the fixups made inside them.
    std::vector<std::pair<const TPersistent*, const TPropInfo*>> CollectionPath;
    // The name of the top-level entry being read, for the error message.
    std::string CurrentEntry;

private:
    static const TPropInfo& resolve(const TClassInfo& cls, std::string_view path) {
        if (const TPropInfo* p = cls.Find(path)) return *p;
        // Walk the dotted path as sub-objects: a prefix that no entry continues does not
        // exist; a prefix that is a property of a non-object kind cannot be walked through.
        size_t start = 0;
        for (;;) {
            size_t dot = path.find('.', start);
            std::string_view segment =
                path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
            if (dot == std::string_view::npos)
                throw PropertyFault{FormatMessage(Messages::UnknownProperty, {segment})};
            std::string_view prefix = path.substr(0, dot);
            if (const TPropInfo* p = cls.Find(prefix)) {
                if (p->Kind != TPropKind::Collection)
                    throw PropertyFault{std::string(Messages::InvalidPropertyPath)};
                // A collection is an object that publishes nothing under its own name.
                std::string_view rest = path.substr(dot + 1);
                throw PropertyFault{
                    FormatMessage(Messages::UnknownProperty, {rest.substr(0, rest.find('.'))})};
            }
            if (!hasEntryUnder(cls, path.substr(0, dot + 1)))
                throw PropertyFault{FormatMessage(Messages::UnknownProperty, {segment})};
            start = dot + 1;
        }
    }

    static bool hasEntryUnder(const TClassInfo& cls, std::string_view prefix) {
        for (const TPropInfo* p : cls.AllProps())
            if (startsWithName(p->Name, prefix)) return true;
        return false;
    }

    void Property(TPersistent& object, const TClassInfo& cls, std::string_view name, int depth) {
        const TPropInfo& p = resolve(cls, name);
        uint8_t tag = Byte();
        switch (p.Kind) {
        case TPropKind::Integer: {
            int64_t v = 0;
            if (!IntegerOf(tag, v)) invalidValue();
            p.SetOrd(object, v);
            return;
        }
        case TPropKind::Enumeration: {
            if (tag != vaIdent) invalidValue();
            p.SetOrd(object, enumValue(p, ShortString()));
            return;
        }
        case TPropKind::Boolean:
            p.SetOrd(object, booleanValue(tag));
            return;
        case TPropKind::Text: {
            AnsiString text;
            if (!TextOf(tag, text)) invalidValue();
            p.SetText(object, text);
            return;
        }
        case TPropKind::Strings:
            p.SetStrings(object, strings(tag));
            return;
        case TPropKind::Binary:
            if (tag != vaBinary) invalidValue();
            p.SetBinary(object, Take(Length()));
            return;
        case TPropKind::Collection:
            collection(object, p, tag, depth);
            return;
        case TPropKind::Reference:
            if (tag != vaIdent) invalidValue();
            Fixups.push_back(
                {&object, &p, CurrentEntry, AnsiString(ShortString()), CollectionPath});
            return;
        }
        invalidValue();
    }

    static int64_t enumValue(const TPropInfo& p, std::string_view ident) {
        for (size_t i = 0; i < p.EnumNames.size(); ++i)
            if (Bytes::SameName(p.EnumNames[i], ident)) return static_cast<int64_t>(i);
        invalidValue();
    }

    int64_t booleanValue(uint8_t tag) {
        if (tag == vaFalse) return 0;
        if (tag == vaTrue) return 1;
        if (tag != vaIdent) invalidValue();
        std::string_view ident = ShortString();
        if (Bytes::SameName(ident, "False")) return 0;
        if (Bytes::SameName(ident, "True")) return 1;
        invalidValue();
    }

    std::vector<AnsiString> strings(uint8_t tag) {
        if (tag != vaList) invalidValue();
        std::vector<AnsiString> items;
        for (uint8_t t = Byte(); t != vaNull; t = Byte()) {
            AnsiString item;
            if (!TextOf(t, item)) invalidValue();
            items.push_back(std::move(item));
        }
        return items;
    }

    void collection(TPersistent& object, const TPropInfo& p, uint8_t tag, int depth) {
        if (tag != vaCollection || !p.ItemClass || depth >= MaxNesting) invalidValue();
        std::erase_if(Fixups, [&](const Fixup& f) {
            return std::find(f.Path.begin(), f.Path.end(),
                             std::pair<const TPersistent*, const TPropInfo*>(&object, &p)) !=
                   f.Path.end();
        });
        p.ClearItems(object);
        CollectionPath.emplace_back(&object, &p);
        for (uint8_t t = Byte(); t != vaNull; t = Byte()) {
            if (t != vaList) invalidValue();
            Properties(p.AddItem(object), *p.ItemClass, depth + 1);
        }
        CollectionPath.pop_back();
    }
};

[[noreturn]] void raiseReadError() {
    throw EReadError(std::string(Messages::ReadError));
}
[[noreturn]] void raiseInvalidStream() {
    throw EFilerError(std::string(Messages::InvalidImage));
}

[[noreturn]] void raisePropertyError(const TComponent& c, std::string_view prop,
                                     std::string_view cause) {
    throw EFilerError(FormatMessage(Messages::ErrorReading, {c.Name(), ".", prop, cause}));
}

// Runs one property step; any fault but a truncated record is reported against that property.
template <class F> void guarded(const TComponent& component, std::string_view prop, F step) {
    try {
        step();
    } catch (const Truncated&) {
        throw;
    } catch (const PropertyFault& f) {
        raisePropertyError(component, prop, f.Cause);
    } catch (const std::exception& e) {
        raisePropertyError(component, prop, e.what());
    }
}

void checkSignature(Reader& in) {
    std::string_view head = in.Take(std::min(in.Left(), Signature.size()));
    if (head != Signature.substr(0, head.size())) raiseInvalidStream();
    if (head.size() < Signature.size()) throw Truncated{};
}

// A flags byte (0xF0..0xFF) before the class name; with bit 1 set an integer follows.
void skipFlags(Reader& in) {
    if ((in.Peek() & 0xF0) != 0xF0) return;
    uint8_t flags = in.Byte();
    int64_t ignored = 0;
    if ((flags & 0x02) && !in.IntegerOf(in.Byte(), ignored)) raiseInvalidStream();
}

AnsiString uniqueName(const TComponent& component, const AnsiString& name) {
    auto taken = [&](const AnsiString& n) {
        TComponent* other = FindGlobalComponent(n);
        return other && other != &component;
    };
    if (name.empty() || !taken(name)) return name;
    for (int i = 1;; ++i) {
        AnsiString candidate = name + "_" + std::to_string(i);
        if (!taken(candidate)) return candidate;
    }
}

void readBody(Reader& in, TComponent& component) {
    skipFlags(in);
    in.ShortString(); // the class name: the record goes into the component it is given
    component.SetName(uniqueName(component, AnsiString(in.ShortString())));
    while (in.Peek() != vaNull) {
        std::string name(in.ShortString());
        in.CurrentEntry = name;
        guarded(component, name, [&] { in.Entry(component, component.ClassInfo(), name); });
    }
    in.Byte();
    if (in.Byte() != vaNull) raiseInvalidStream(); // child components are not part of these records
}

} // namespace

void WriteComponent(TStream& stream, const TComponent& component) {
    Writer w;
    w.Out.append(Signature);
    w.ShortString(component.ClassInfo().ClassName);
    w.ShortString(component.Name());
    w.Properties(component, component.ClassInfo());
    w.Byte(vaNull);
    w.Byte(vaNull);
    stream.WriteBytes(w.Out);
}

void ReadComponent(TStream& stream, TComponent& component) {
    const int64_t start = stream.Position();
    const std::string bytes = stream.ReadRest();
    Reader in(bytes);
    try {
        checkSignature(in);
    } catch (const Truncated&) {
        raiseReadError();
    }
    component.BeginLoading();
    try {
        readBody(in, component);
        for (const Fixup& f : in.Fixups)
            guarded(component, f.RecordedName, [&] { f.Prop->SetText(*f.Object, f.Value); });
    } catch (...) {
        stream.SetPosition(start + static_cast<int64_t>(in.Position()));
        // Loading ends in any case; the fault being reported matters more than one from Loaded.
        try {
            component.Loaded();
        } catch (...) {
            // Whatever Loaded raises is dropped: the record's own fault is the one reported.
        }
        try {
            throw;
        } catch (const Truncated&) {
            raiseReadError();
        }
    }
    stream.SetPosition(start + static_cast<int64_t>(in.Position()));
    component.Loaded();
}

std::string ComponentRecord(const TComponent& component) {
    TMemoryStream stream;
    WriteComponent(stream, component);
    return stream.Bytes();
}

void ReadComponentRecord(std::string_view record, TComponent& component) {
    TMemoryStream stream;
    stream.WriteBytes(record);
    stream.SetPosition(0);
    ReadComponent(stream, component);
}
