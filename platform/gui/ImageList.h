#pragma once
// A list of small icons addressed by index, shared by the controls that draw from it.

#include "platform/core/Component.h"

#include <QIcon>
#include <vector>

// A control that draws from an image list and wants to hear when it changes or goes away.
class TImageListClient {
public:
    virtual void ImagesChanged() = 0;
    virtual void ImagesFreed() = 0;

protected:
    ~TImageListClient() = default;
};

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner = nullptr);
    ~TImageList() override;

    int Count() const { return static_cast<int>(FIcons.size()); }
    // Appends an icon and returns its index.
    int Add(const QIcon& icon);
    // Replaces all icons (the main window hands over the system list this way).
    void Assign(const std::vector<QIcon>& icons);
    void Clear();
    // The icon at `index`; a null icon when the index is out of range.
    QIcon Icon(int index) const;

    // Reference path "Form.Name" as state records hold it: the owner's name, a dot, the name.
    AnsiString ReferencePath() const;

    void AddClient(TImageListClient* client);
    void RemoveClient(TImageListClient* client);

private:
    void NotifyChanged();
    std::vector<QIcon> FIcons;
    std::vector<TImageListClient*> FClients;
};
