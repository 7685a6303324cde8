/*
 * Keeps the links between components and their owners, looks up published properties through a
 * chain of class tables, and finds components by name. Top-level components sit in one
 * process-wide list, which ResolveComponentReference searches first before descending to an owned
 * component. The lists hold plain pointers, so the destructor takes a component out of them.
 */
#include "platform/core/Component.h"

#include "platform/core/Bytes.h"

#include <algorithm>

namespace {

using Bytes::SameName;

std::vector<TComponent*>& globals() {
    static std::vector<TComponent*> list;
    return list;
}

} // namespace

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
    std::vector<const TPropInfo*> out;
    if (Parent) out = Parent->AllProps();
    for (const auto& p : Props)
        out.push_back(&p);
    return out;
}

// A class's own entry is found before a base entry of the same name, though AllProps lists both.
const TPropInfo* TClassInfo::Find(std::string_view name) const {
    for (const auto& p : Props)
        if (SameName(p.Name, name)) return &p;
    return Parent ? Parent->Find(name) : nullptr;
}

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Owned components may outlive this one; clearing their owner keeps their destructors from
    // reaching into a dead list.
    for (TComponent* c : FComponents)
        c->FOwner = nullptr;
    if (FOwner) std::erase(FOwner->FComponents, this);
    UnregisterGlobalComponent(this);
}

const TClassInfo& TComponent::StaticClassInfo() {
    static const TClassInfo info{"TComponent", nullptr, {}};
    return info;
}

const TClassInfo& TComponent::ClassInfo() const {
    return StaticClassInfo();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    for (TComponent* c : FComponents)
        if (SameName(c->Name(), name)) return c;
    return nullptr;
}

void RegisterGlobalComponent(TComponent* component) {
    if (std::find(globals().begin(), globals().end(), component) == globals().end())
        globals().push_back(component);
}

void UnregisterGlobalComponent(TComponent* component) {
    std::erase(globals(), component);
}

TComponent* FindGlobalComponent(std::string_view name) {
    for (TComponent* c : globals())
        if (SameName(c->Name(), name)) return c;
    return nullptr;
}

TComponent* ResolveComponentReference(std::string_view path) {
    // Splits at the first dot: "Form1.Edit1" looks for Edit1 among the components Form1 owns
    // directly.
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) return FindGlobalComponent(path);
    TComponent* form = FindGlobalComponent(path.substr(0, dot));
    return form ? form->FindComponent(path.substr(dot + 1)) : nullptr;
}
