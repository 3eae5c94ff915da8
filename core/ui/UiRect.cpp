/*
 * Describes the four numbers of a canvas rectangle as record fields.
 */
#include "core/ui/UiRect.h"

#include "core/runtime/FieldCodec.h"

namespace kx {

void UiRect::Describe(RecordBuilder<UiRect>& record) { KX_FIELDS(record, x, y, width, height); }

}  // namespace kx
