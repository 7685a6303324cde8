#pragma once
// The component state record: a component's published state as one binary value ("TPF0" ...).
//
// Layout: "TPF0", the class name and the component name as short strings, one entry (name as a
// short string, then a tagged value) per recorded property in table order, 0x00 ending the
// properties, 0x00 ending the (always empty) child list. The writer and the reader work from the
// class's property table (Component.h) alone.

#include "platform/core/Classes.h"
#include "platform/core/Component.h"
#include "platform/core/ListItemsData.h"

// Writes the record of `component` at the stream's position.
// A property is recorded when its Stored condition (if any) holds and: an ordinal differs from
// its declared default or has none; a text, a string list or a reference is not empty; a binary
// or a collection always.
void WriteComponent(TStream& stream, const TComponent& component);

// Reads a record from the stream's position and applies it to the existing `component`, in
// record order, through the properties' setters. BeginLoading() is called once the signature is
// right; Loaded() is called at the end, after the references were resolved, and also when the
// read fails (references are then left unresolved), so the component never stays loading.
// Raises EFilerError "Invalid stream format" for a wrong signature (the component is unchanged),
// EReadError "Stream read error" when the record ends before its contents, and EFilerError
// "Error reading <component>.<property>: <cause>" for a fault in one property. What was applied
// before a fault stays applied.
void ReadComponent(TStream& stream, TComponent& component);

// The record of `component` as bytes, and a record applied from bytes; as the two above.
std::string ComponentRecord(const TComponent& component);
void ReadComponentRecord(std::string_view record, TComponent& component);
