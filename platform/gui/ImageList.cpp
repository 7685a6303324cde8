/*
 * Holds the icons and tells the registered clients after each change, so that they can repaint.
 * Clients are kept as plain pointers: one that dies first must remove itself, and one that
 * outlives the list is told to forget it.
 */
#include "platform/gui/ImageList.h"

#include <algorithm>

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

TImageList::~TImageList() {
    // The loop runs over a copy of the emptied member, so a client may call RemoveClient from
    // ImagesFreed without disturbing it.
    auto clients = FClients;
    FClients.clear();
    for (TImageListClient* c : clients)
        c->ImagesFreed();
}

int TImageList::Add(const QIcon& icon) {
    FIcons.push_back(icon);
    NotifyChanged();
    return Count() - 1;
}

void TImageList::Assign(const std::vector<QIcon>& icons) {
    FIcons = icons;
    NotifyChanged();
}

void TImageList::Clear() {
    FIcons.clear();
    NotifyChanged();
}

QIcon TImageList::Icon(int index) const {
    if (index < 0 || index >= Count()) return {};
    return FIcons[static_cast<size_t>(index)];
}

AnsiString TImageList::ReferencePath() const {
    if (!Owner() || Owner()->Name().empty()) return Name();
    return Owner()->Name() + "." + Name();
}

void TImageList::AddClient(TImageListClient* client) {
    if (std::find(FClients.begin(), FClients.end(), client) == FClients.end())
        FClients.push_back(client);
}

void TImageList::RemoveClient(TImageListClient* client) {
    std::erase(FClients, client);
}

void TImageList::NotifyChanged() {
    for (TImageListClient* c : FClients)
        c->ImagesChanged();
}
