#include "platform/core/StateRecord.h"

// Placeholder until the record writer and reader land.
void WriteComponent(TStream&, const TComponent&) { throw EFilerError("state records are not built yet"); }
void ReadComponent(TStream&, TComponent&) { throw EFilerError("state records are not built yet"); }
