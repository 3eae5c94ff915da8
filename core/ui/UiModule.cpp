/*
 * Enters the UI component types into the registry in a single call, including bases such as
 * Selectable.
 */
#include "core/runtime/TypeBuilder.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasGroup.h"
#include "core/ui/Dropdown.h"
#include "core/ui/Image.h"
#include "core/ui/InputField.h"
#include "core/ui/RectTransform.h"
#include "core/ui/ScrollRect.h"
#include "core/ui/Selectable.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "core/ui/Toggle.h"
#include "core/ui/ToggleGroup.h"
#include "core/ui/UiTypes.h"

namespace kx {

void RegisterUiTypes(TypeRegistry& registry) {
    // Toggle and Slider are listed after Selectable, the base they derive from; a new component
    // type of this module belongs in this list.
    registry.Register<RectTransform, Canvas, CanvasGroup, Text, Image, Selectable, Button,
                      ToggleGroup, Toggle, Slider, Dropdown, InputField, ScrollRect>();
}

}  // namespace kx
