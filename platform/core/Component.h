#pragma once
// Components, their published properties, and the registry of top-level components (forms and
// data modules) that state records resolve references and names against.
//
// A class publishes its properties in a TClassInfo: the base class's table first (through
// Parent), then its own, in declaration order. The state-record writer and reader
// (StateRecord.h) work from these tables alone.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TPersistent;
class TComponent;

enum class TPropKind {
    Integer,     // int32; GetOrd/SetOrd
    Enumeration, // ordinal; written as the identifier EnumNames[ordinal]; GetOrd/SetOrd
    Boolean,     // GetOrd/SetOrd with 0 and 1
    Text,        // a published text; GetText/SetText; recorded when not empty
    Strings, // a string list such as Items.Strings; GetStrings/SetStrings; recorded when not empty
    Binary,  // data a list defines for itself, such as Items.Data; GetBinary/SetBinary
    Collection, // items with their own table (ItemClass); ItemCount/Item/ClearItems/AddItem
    Reference,  // another component, as "Form.Component"; GetText/SetText ("" = none)
};

struct TClassInfo;

struct TPropInfo {
    std::string Name; // a dotted path for a sub-object's property ("Items.Data")
    TPropKind Kind;
    // Integer, Enumeration, Boolean: recorded when there is no default or the value differs.
    std::optional<int64_t> Default;
    std::vector<std::string> EnumNames;

    std::function<int64_t(const TPersistent&)> GetOrd;
    std::function<void(TPersistent&, int64_t)> SetOrd;
    std::function<AnsiString(const TPersistent&)> GetText;
    std::function<void(TPersistent&, const AnsiString&)> SetText;
    std::function<std::vector<AnsiString>(const TPersistent&)> GetStrings;
    std::function<void(TPersistent&, const std::vector<AnsiString>&)> SetStrings;
    std::function<std::string(const TPersistent&)> GetBinary;
    std::function<void(TPersistent&, std::string_view)> SetBinary;

    const TClassInfo* ItemClass = nullptr;
    std::function<int(const TPersistent&)> ItemCount;
    std::function<TPersistent&(TPersistent&, int)> Item;
    std::function<void(TPersistent&)> ClearItems;
    std::function<TPersistent&(TPersistent&)> AddItem;

    // An extra condition for recording (a column's Width only while AutoSize is false; Items.Data
    // only when the list has rows). Empty means no extra condition.
    std::function<bool(const TPersistent&)> Stored;
};

struct TClassInfo {
    std::string ClassName;
    const TClassInfo* Parent = nullptr; // the base class's table, whose properties come first
    std::vector<TPropInfo> Props;

    // All properties, the base class's first.
    std::vector<const TPropInfo*> AllProps() const;
    // The property of that name (exact bytes, ASCII case folded), or nullptr.
    const TPropInfo* Find(std::string_view name) const;
};

class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual const TClassInfo& ClassInfo() const = 0;
};

// A named object that may have an owner. The owner does not free it: lifetime is the holder's
// (a unique_ptr, or Qt's parent for widgets); the owner only lists it while it lives.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const TClassInfo& ClassInfo() const override;
    static const TClassInfo& StaticClassInfo();

    const AnsiString& Name() const { return FName; }
    virtual void SetName(const AnsiString& name) { FName = name; }
    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }
    TComponent* FindComponent(std::string_view name) const;

    // Set while a state record is read into the component; Loaded() ends it.
    bool IsLoading() const { return FLoading; }
    virtual void BeginLoading() { FLoading = true; }
    virtual void Loaded() { FLoading = false; }

private:
    AnsiString FName;
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
    bool FLoading = false;
};

// Table-building helpers for a class C. Getters and setters are member function pointers or any
// callables taking (const C&) and (C&, value), as std::invoke accepts them.
template <class C, class G, class S>
TPropInfo IntegerProp(std::string name, G get, S set, std::optional<int64_t> def = std::nullopt) {
    TPropInfo p{std::move(name), TPropKind::Integer, def};
    p.GetOrd = [get](const TPersistent& o) {
        return static_cast<int64_t>(std::invoke(get, static_cast<const C&>(o)));
    };
    p.SetOrd = [set](TPersistent& o, int64_t v) {
        std::invoke(set, static_cast<C&>(o), static_cast<int>(v));
    };
    return p;
}

template <class C, class G, class S>
TPropInfo BooleanProp(std::string name, G get, S set, std::optional<bool> def = std::nullopt) {
    TPropInfo p{std::move(name), TPropKind::Boolean};
    if (def) p.Default = *def ? 1 : 0;
    p.GetOrd = [get](const TPersistent& o) -> int64_t {
        return std::invoke(get, static_cast<const C&>(o)) ? 1 : 0;
    };
    p.SetOrd = [set](TPersistent& o, int64_t v) { std::invoke(set, static_cast<C&>(o), v != 0); };
    return p;
}

template <class C, class E, class G, class S>
TPropInfo EnumProp(std::string name, std::vector<std::string> names, G get, S set,
                   std::optional<E> def = std::nullopt) {
    TPropInfo p{std::move(name), TPropKind::Enumeration};
    if (def) p.Default = static_cast<int64_t>(*def);
    p.EnumNames = std::move(names);
    p.GetOrd = [get](const TPersistent& o) {
        return static_cast<int64_t>(std::invoke(get, static_cast<const C&>(o)));
    };
    p.SetOrd = [set](TPersistent& o, int64_t v) {
        std::invoke(set, static_cast<C&>(o), static_cast<E>(v));
    };
    return p;
}

template <class C, class G, class S> TPropInfo TextProp(std::string name, G get, S set) {
    TPropInfo p{std::move(name), TPropKind::Text};
    p.GetText = [get](const TPersistent& o) {
        return AnsiString(std::invoke(get, static_cast<const C&>(o)));
    };
    p.SetText = [set](TPersistent& o, const AnsiString& v) {
        std::invoke(set, static_cast<C&>(o), v);
    };
    return p;
}

// A string list such as "Items.Strings". The getter returns a std::vector<AnsiString> or anything
// with Items() returning one (TStringList); the setter takes const std::vector<AnsiString>&.
template <class C, class G, class S> TPropInfo StringsProp(std::string name, G get, S set) {
    TPropInfo p{std::move(name), TPropKind::Strings};
    p.GetStrings = [get](const TPersistent& o) -> std::vector<AnsiString> {
        const auto& r = std::invoke(get, static_cast<const C&>(o));
        if constexpr (requires { r.Items(); })
            return r.Items();
        else
            return std::vector<AnsiString>(r.begin(), r.end());
    };
    p.SetStrings = [set](TPersistent& o, const std::vector<AnsiString>& v) {
        std::invoke(set, static_cast<C&>(o), v);
    };
    return p;
}

// Data a list defines for itself, such as "Items.Data": the getter returns the payload bytes,
// the setter gets them back (and raises on a bad payload).
template <class C, class G, class S> TPropInfo BinaryProp(std::string name, G get, S set) {
    TPropInfo p{std::move(name), TPropKind::Binary};
    p.GetBinary = [get](const TPersistent& o) {
        return std::string(std::invoke(get, static_cast<const C&>(o)));
    };
    p.SetBinary = [set](TPersistent& o, std::string_view v) {
        std::invoke(set, static_cast<C&>(o), v);
    };
    return p;
}

// A reference to another component. The getter returns the path "Form.Component" ("" for none,
// which is not recorded); the setter gets the path after the whole record was read and resolves
// it itself (ResolveComponentReference).
template <class C, class G, class S> TPropInfo ReferenceProp(std::string name, G get, S set) {
    TPropInfo p{std::move(name), TPropKind::Reference};
    p.GetText = [get](const TPersistent& o) {
        return AnsiString(std::invoke(get, static_cast<const C&>(o)));
    };
    p.SetText = [set](TPersistent& o, const AnsiString& v) {
        std::invoke(set, static_cast<C&>(o), v);
    };
    return p;
}

// A collection of items of class I (a TPersistent with its own table `itemClass`):
// count(const C&) -> int, item(C&, int) -> I&, clear(C&), add(C&) -> I& (a new last item).
template <class C, class I, class N, class At, class Clr, class Add>
TPropInfo CollectionProp(std::string name, const TClassInfo& itemClass, N count, At item, Clr clear,
                         Add add) {
    TPropInfo p{std::move(name), TPropKind::Collection};
    p.ItemClass = &itemClass;
    p.ItemCount = [count](const TPersistent& o) {
        return static_cast<int>(std::invoke(count, static_cast<const C&>(o)));
    };
    p.Item = [item](TPersistent& o, int i) -> TPersistent& {
        return static_cast<TPersistent&>(static_cast<I&>(std::invoke(item, static_cast<C&>(o), i)));
    };
    p.ClearItems = [clear](TPersistent& o) { std::invoke(clear, static_cast<C&>(o)); };
    p.AddItem = [add](TPersistent& o) -> TPersistent& {
        return static_cast<TPersistent&>(static_cast<I&>(std::invoke(add, static_cast<C&>(o))));
    };
    return p;
}

// Adds the extra recording condition `stored(const C&) -> bool` to a table entry.
template <class C, class F> TPropInfo StoredWhen(TPropInfo p, F stored) {
    p.Stored = [stored](const TPersistent& o) {
        return static_cast<bool>(std::invoke(stored, static_cast<const C&>(o)));
    };
    return p;
}

// Forms and data modules register here by name while they live (Form1, dmFileSearch, fStatus).
void RegisterGlobalComponent(TComponent* component);
void UnregisterGlobalComponent(TComponent* component);
TComponent* FindGlobalComponent(std::string_view name);
// Resolves "Form.Component" through the registry; nullptr when either part is unknown.
TComponent* ResolveComponentReference(std::string_view path);
