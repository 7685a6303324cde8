/*
 * Models components whose state can be read and set through tables instead of named members. The
 * control and column classes each build a static TClassInfo that pairs property names with getters
 * and setters, and the control tables link to their parent's. ClassInfo hands out the table of the
 * object's real class, so code holding a base reference reaches the right properties. Some setters
 * rely on the loading phase: what they remember takes effect in Loaded, after the other values are
 * in. Counters and flags beside the properties note which calls came and in what state, for tests
 * to check.
 */
#pragma once
// Plain components shaped like the search box and the result list: the same table shapes and
// declared defaults, with fields in place of widgets, so records can be checked byte for byte
// without a window. Shared by the state-record tests and the record reader's fuzzer.

#include "platform/core/Component.h"
#include "platform/core/ListItemsData.h"

#include <memory>
#include <stdexcept>

namespace fakes {

// The bounds every control records first, without a default.
class TBoundsControl : public TComponent {
public:
    using TComponent::TComponent;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { FLeft = v; }
    void SetTop(int v) { FTop = v; }
    void SetWidth(int v) { FWidth = v; }
    void SetHeight(int v) { FHeight = v; }

    // Not in the property table, so they stay out of the recorded state; each override counts
    // first and then calls the base, which still does its own work.
    int BeginCount = 0, LoadedCount = 0;
    void BeginLoading() override {
        ++BeginCount;
        TComponent::BeginLoading();
    }
    void Loaded() override {
        ++LoadedCount;
        TComponent::Loaded();
    }

    static const TClassInfo& StaticClassInfo() {
        // Built once, on the first call, and kept for the rest of the program, so references and
        // parent pointers to it stay valid. Taking the parent's address calls its StaticClassInfo,
        // which builds the parent's table first.
        static const TClassInfo info{
            "TBoundsControl",
            &TComponent::StaticClassInfo(),
            {
                IntegerProp<TBoundsControl>("Left", &TBoundsControl::Left,
                                            &TBoundsControl::SetLeft),
                IntegerProp<TBoundsControl>("Top", &TBoundsControl::Top, &TBoundsControl::SetTop),
                IntegerProp<TBoundsControl>("Width", &TBoundsControl::Width,
                                            &TBoundsControl::SetWidth),
                IntegerProp<TBoundsControl>("Height", &TBoundsControl::Height,
                                            &TBoundsControl::SetHeight),
            }};
        return info;
    }
    // A derived class with a table of its own must override this too, or its objects would report
    // the parent's table and lose the added properties.
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The search box's shape: ItemIndex is only remembered while loading and applied by Loaded.
class TComboShape : public TBoundsControl {
public:
    using TBoundsControl::TBoundsControl;
    int ItemHeight = 0;
    int ItemIndex = -1;
    int TabOrder = -1;
    AnsiString Text;
    std::vector<AnsiString> Items;
    // Starts at 0 although the table declares 10 as the default, so a fresh object does not hold
    // its declared default.
    int MaxMemory = 0;
    // The index set during loading, or -1 when none is waiting.
    int PendingIndex = -1;

    // ItemIndex comes before Items.Strings in the table, so with values set in that order the list
    // is still empty here and the index can't be checked or turned into a text yet.
    void SetItemIndex(int v) {
        if (IsLoading())
            PendingIndex = v;
        else
            ItemIndex = v;
    }
    void SetItems(const std::vector<AnsiString>& items) { Items = items; }
    void Loaded() override {
        TBoundsControl::Loaded();
        // An index of 1 with the items "a" and "b" gives ItemIndex 1 and Text "b", replacing a
        // Text set earlier. An index outside the list, such as 2 here, is dropped and leaves both
        // members as they were.
        if (PendingIndex >= 0 && PendingIndex < static_cast<int>(Items.size())) {
            ItemIndex = PendingIndex;
            Text = Items[static_cast<size_t>(PendingIndex)];
        }
        // Cleared in either case, so that a later Loaded does not apply an old index again.
        PendingIndex = -1;
    }

    static const TClassInfo& StaticClassInfo() {
        using C = TComboShape;
        // The table carries the name "TMemoComboBox", not that of the C++ class. ItemHeight, Text
        // and Items.Strings are declared without a default, the other three with one.
        static const TClassInfo info{
            "TMemoComboBox",
            &TBoundsControl::StaticClassInfo(),
            {
                IntegerProp<C>(
                    "ItemHeight", [](const C& c) { return c.ItemHeight; },
                    [](C& c, int v) { c.ItemHeight = v; }),
                IntegerProp<C>(
                    "ItemIndex", [](const C& c) { return c.ItemIndex; }, &C::SetItemIndex, -1),
                IntegerProp<C>(
                    "TabOrder", [](const C& c) { return c.TabOrder; },
                    [](C& c, int v) { c.TabOrder = v; }, -1),
                TextProp<C>(
                    "Text", [](const C& c) { return c.Text; },
                    [](C& c, const AnsiString& v) { c.Text = v; }),
                StringsProp<C>(
                    "Items.Strings", [](const C& c) { return c.Items; }, &C::SetItems),
                IntegerProp<C>(
                    "MaxMemory", [](const C& c) { return c.MaxMemory; },
                    [](C& c, int v) { c.MaxMemory = v; }, 10),
            }};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The name lists given to EnumProp below follow the order of these values, so a value added or
// moved in any of these enums needs the same change in its list.
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum class TSortType { stNone, stData, stText, stBoth };
enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

// A plain persistent object, not a component: it has no loading phase here, and its table has no
// parent.
class TColumnShape : public TPersistent {
public:
    TAlignment Alignment = TAlignment::taLeftJustify;
    // When set, the StoredWhen condition on Width is false, so the width is left out even if it
    // differs from 50.
    bool AutoSize = false;
    AnsiString Caption;
    int ImageIndex = -1, MaxWidth = 0, MinWidth = 0, Tag = 0, Width = 50;

    static const TClassInfo& StaticClassInfo() {
        using C = TColumnShape;
        static const TClassInfo info{
            "TListColumn",
            nullptr,
            {
                EnumProp<C, TAlignment>(
                    "Alignment", {"taLeftJustify", "taRightJustify", "taCenter"},
                    [](const C& c) { return c.Alignment; },
                    [](C& c, TAlignment v) { c.Alignment = v; }, TAlignment::taLeftJustify),
                BooleanProp<C>(
                    "AutoSize", [](const C& c) { return c.AutoSize; },
                    [](C& c, bool v) { c.AutoSize = v; }, false),
                TextProp<C>(
                    "Caption", [](const C& c) { return c.Caption; },
                    [](C& c, const AnsiString& v) { c.Caption = v; }),
                IntegerProp<C>(
                    "ImageIndex", [](const C& c) { return c.ImageIndex; },
                    [](C& c, int v) { c.ImageIndex = v; }, -1),
                IntegerProp<C>(
                    "MaxWidth", [](const C& c) { return c.MaxWidth; },
                    [](C& c, int v) { c.MaxWidth = v; }, 0),
                IntegerProp<C>(
                    "MinWidth", [](const C& c) { return c.MinWidth; },
                    [](C& c, int v) { c.MinWidth = v; }, 0),
                IntegerProp<C>(
                    "Tag", [](const C& c) { return c.Tag; }, [](C& c, int v) { c.Tag = v; }, 0),
                StoredWhen<C>(IntegerProp<C>(
                                  "Width", [](const C& c) { return c.Width; },
                                  [](C& c, int v) { c.Width = v; }, 50),
                              [](const C& c) { return !c.AutoSize; }),
            }};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The result list's shape. Setting ColumnToSort or Descend counts a sort, as the real setters sort.
class TListShape : public TBoundsControl {
public:
    using TBoundsControl::TBoundsControl;
    TAlign Align = TAlign::alNone;
    // Held by pointer so that a column keeps its address while the vector grows.
    std::vector<std::unique_ptr<TColumnShape>> Columns;
    std::vector<TListItemData> Rows;
    // Not owned: the component must outlive its use here, as SmallImagesPath reads its name and
    // owner.
    TComponent* SmallImages = nullptr;
    TSortType SortType = TSortType::stNone;
    int TabOrder = -1;
    TViewStyle ViewStyle = TViewStyle::vsIcon;
    int ColumnToSort = 0;
    // Starts false while the table declares true as the default, so a fresh list differs from its
    // declared default.
    bool Descend = false;
    int Sorts = 0;
    bool ImagesSetBeforeLoaded = false;

    // The reference stays good when more columns are added, but not once Columns is cleared, as
    // the table's clearing function does.
    TColumnShape& AddColumn() { return *Columns.emplace_back(std::make_unique<TColumnShape>()); }
    // Counts a call even if the value is unchanged; assigning the field directly counts nothing.
    // Setting this and Descend once each makes Sorts 2.
    void SetColumnToSort(int v) {
        ColumnToSort = v;
        ++Sorts;
    }
    void SetDescend(bool v) {
        Descend = v;
        ++Sorts;
    }
    void SetSmallImages(const AnsiString& path) {
        // Assigned before the check, so an unknown path throws and leaves SmallImages null, not at
        // its former value.
        SmallImages = ResolveComponentReference(path);
        if (!SmallImages) throw std::runtime_error("unknown reference " + path);
    }
    // Builds the form SetSmallImages is given: "Form1.ImageList" for an owned component, the bare
    // name for one without an owner, and an empty text when no images are set.
    AnsiString SmallImagesPath() const {
        if (!SmallImages) return {};
        TComponent* form = SmallImages->Owner();
        return (form ? form->Name() + "." : AnsiString()) + SmallImages->Name();
    }
    void Loaded() override {
        // Noted before the base runs, to show whether the reference was already resolved when
        // loading ended.
        ImagesSetBeforeLoaded = SmallImages != nullptr;
        TBoundsControl::Loaded();
    }

    static const TClassInfo& StaticClassInfo() {
        using C = TListShape;
        // ColumnToSort and Descend come last, after Columns and Items.Data, so values applied in
        // table order sort a list that already has its rows. Items.Data is encoded afresh at each
        // read, and setting it replaces all rows; if decoding throws, the old rows remain.
        static const TClassInfo info{
            "TSortedListView",
            &TBoundsControl::StaticClassInfo(),
            {
                EnumProp<C, TAlign>(
                    "Align",
                    {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"},
                    [](const C& c) { return c.Align; }, [](C& c, TAlign v) { c.Align = v; },
                    TAlign::alNone),
                CollectionProp<C, TColumnShape>(
                    "Columns", TColumnShape::StaticClassInfo(),
                    [](const C& c) { return c.Columns.size(); },
                    [](C& c, int i) -> TColumnShape& {
                        // A negative index becomes a huge size_t, so at() throws for it just as
                        // for one past the end.
                        return *c.Columns.at(static_cast<size_t>(i));
                    },
                    [](C& c) { c.Columns.clear(); }, &C::AddColumn),
                StoredWhen<C>(BinaryProp<C>(
                                  "Items.Data", [](const C& c) { return EncodeListItems(c.Rows); },
                                  [](C& c, std::string_view v) { c.Rows = DecodeListItems(v); }),
                              [](const C& c) { return !c.Rows.empty(); }),
                ReferenceProp<C>("SmallImages", &C::SmallImagesPath, &C::SetSmallImages),
                EnumProp<C, TSortType>(
                    "SortType", {"stNone", "stData", "stText", "stBoth"},
                    [](const C& c) { return c.SortType; },
                    [](C& c, TSortType v) { c.SortType = v; }, TSortType::stNone),
                IntegerProp<C>(
                    "TabOrder", [](const C& c) { return c.TabOrder; },
                    [](C& c, int v) { c.TabOrder = v; }, -1),
                EnumProp<C, TViewStyle>(
                    "ViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"},
                    [](const C& c) { return c.ViewStyle; },
                    [](C& c, TViewStyle v) { c.ViewStyle = v; }, TViewStyle::vsIcon),
                IntegerProp<C>(
                    "ColumnToSort", [](const C& c) { return c.ColumnToSort; }, &C::SetColumnToSort,
                    0),
                BooleanProp<C>(
                    "Descend", [](const C& c) { return c.Descend; }, &C::SetDescend, true),
            }};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Form1 with its ImageList, registered while it lives, for the list's SmallImages reference.
struct TFormWithImages {
    // Form must be declared before ImageList, whose constructor takes it as owner. Members are
    // destroyed in reverse, so the image list goes while its owner still exists.
    TComponent Form;
    TComponent ImageList{&Form};
    // Both names are set before the form is registered, so it is never registered unnamed; the
    // list's reference to these images reads "Form1.ImageList".
    TFormWithImages() {
        Form.SetName("Form1");
        ImageList.SetName("ImageList");
        RegisterGlobalComponent(&Form);
    }
    // Runs before the members are destroyed, so the registry is not left pointing at a dead form.
    ~TFormWithImages() { UnregisterGlobalComponent(&Form); }
};

} // namespace fakes
