/*
 * Names the fields of a wheel and its set-up for the type description, and bounds the wheel index
 * to 0 through 3.
 */
#include "vehicle/CarWheel.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void DescribeRecord(RecordBuilder<WheelSetup>& record) {
    KX_FIELDS(record, radius, width, camber, offset, suspensionDistance, spring, damper,
              targetPosition, forceAppPointDistance, grip);
}

void CarWheel::Describe(TypeBuilder<CarWheel>& type) {
    KX_FIELDS(type, index, setup, wheelModel);
    type.Range("index", 0, 3);
}

}  // namespace kx
