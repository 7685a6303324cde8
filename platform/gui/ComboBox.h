#pragma once
// The editable combo box: an edit field with a drop-down list of texts.
//
// ItemIndex is the index the box reports:
// - an item picked from the drop-down list, or selected with SetItemIndex, gives its index;
// - any other change of the edit text (typing, inline completion, SetText) gives the index of the
//   first item whose text equals the new edit text byte for byte, or -1 when none does;
// - inserting or deleting items shifts the index with its item; deleting the selected item, or
//   clearing or replacing the list, gives -1. The edit text is kept by every list change.
// So a typed text is reported as selected only when it is exactly an item of the list.

#include "platform/gui/Controls.h"

#include <QComboBox>
#include <vector>

class TComboBox;

// The drop-down list, kept as text strings alongside the Qt items.
class TComboBoxItems {
public:
    int Count() const { return static_cast<int>(FStrings.size()); }
    // Raises EStringListError "List index out of bounds (%d)" for a bad index.
    const AnsiString& Strings(int index) const;
    const AnsiString& operator[](int index) const { return Strings(index); }
    int Add(const AnsiString& text);
    // 0 <= index <= Count.
    void Insert(int index, const AnsiString& text);
    void Delete(int index);
    void Clear();
    int IndexOf(std::string_view text) const;
    const std::vector<AnsiString>& Items() const { return FStrings; }
    // Replaces all items.
    void Assign(const std::vector<AnsiString>& items);

private:
    friend class TComboBox;
    explicit TComboBoxItems(TComboBox* owner) : FOwner(owner) {}
    void CheckIndex(int index, int limit) const;
    TComboBox* FOwner;
    std::vector<AnsiString> FStrings;
};

class TComboBox : public QComboBox, public TControl {
public:
    explicit TComboBox(TComponent* owner, QWidget* parent = nullptr);
    ~TComboBox() override;

    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // TControl's bounds, then ItemHeight (always recorded), ItemIndex (-1), TabOrder (-1), Text,
    // Items.Strings.
    static const TClassInfo& StaticClassInfo();

    TComboBoxItems& Items() { return FItems; }
    const TComboBoxItems& Items() const { return FItems; }

    AnsiString Text() const;
    void SetText(const AnsiString& text);

    int ItemIndex() const { return FItemIndex; }
    // Selects the item and puts its text into the edit field; -1 (or an index out of range)
    // selects none and empties the edit field. While a state record is read the index is only
    // remembered, and Loaded() applies it.
    void SetItemIndex(int index);

    // Height of a row of the drop-down list, in pixels.
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);

    // Items.Strings of the state record: replaces the list, keeping the edit text.
    void SetItemStrings(const std::vector<AnsiString>& items) { FItems.Assign(items); }

    void BeginLoading() override;
    void Loaded() override;

private:
    friend class TComboBoxItems;
    // Runs a change of the Qt items, then puts back the edit text and Qt's current index.
    void ChangeQtItems(const std::function<void()>& change);
    void EditTextChanged(const QString& text);
    void SyncQtIndex();

    TComboBoxItems FItems{this};
    int FItemIndex = -1;
    int FLoadedIndex = -1;
    int FItemHeight = 16;
    bool FSyncing = false;
};
