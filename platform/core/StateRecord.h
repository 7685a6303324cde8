#pragma once
// The component state record: a component's published state as one binary value ("TPF0" ...).

#include "platform/core/Classes.h"
#include "platform/core/Component.h"

// Writes the record of `component` at the stream's position.
void WriteComponent(TStream& stream, const TComponent& component);
// Reads a record from the stream's position and applies it to the existing `component`.
// Raises EFilerError / EReadError with the platform's messages on a bad record.
void ReadComponent(TStream& stream, TComponent& component);
