#pragma once
// A combo box that keeps a history of the texts used in it, newest first, without repeats.

#include "platform/gui/ComboBox.h"

class TMemoComboBox : public TComboBox {
public:
    explicit TMemoComboBox(TComponent* owner, QWidget* parent = nullptr);
    ~TMemoComboBox() override;

    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // TComboBox's table, then MaxMemory (default 10).
    static const TClassInfo& StaticClassInfo();

    // The bound of the history; 0 or less is no bound. Changing it trims nothing by itself.
    int MaxMemory() const { return FMaxMemory; }
    void SetMaxMemory(int value) { FMaxMemory = value; }

    // Files the current text at the top of the history: unless item 0 is selected it is inserted
    // at 0 and selected; later copies of it go; over MaxMemory the item at MaxMemory - 1 goes.
    void Record();

private:
    int FMaxMemory = 0;
};
