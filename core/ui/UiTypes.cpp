/*
 * Builds the registry entries for the UI components, one TypeBuilder chain per class. A chain
 * binds a quoted name to a data member, to a lambda that computes a value when it is read, or to a
 * method that can be called. Selectable is described before the controls that inherit its entry,
 * and Inherit is handed the same registry, so that order has to be kept. The quoted names are
 * separate from the C++ names, so renaming a member in C++ leaves the registered name as it was.
 */
#include "core/ui/UiTypes.h"

#include "core/runtime/TypeBuilder.h"
#include "core/ui/ActionBinding.h"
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

namespace kx {

namespace {
// Uses the same four names as UiRect's own fields. A rect at (10, 20) of size 100 by 50 becomes
// {"x": 10, "y": 20, "width": 100, "height": 50}.
Json RectJson(const UiRect& r) {
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}
}  // namespace

void RegisterUiTypes(TypeRegistry& reg) {
    // The stored layout values are fields, while both rectangles are worked out from the transform
    // at each read and have no setter here. To move or resize an element, write the anchors,
    // pivot, position or size.
    TypeBuilder<RectTransform>(reg, "RectTransform")
        .Field("anchoredPosition", &RectTransform::anchoredPosition)
        .Field("sizeDelta", &RectTransform::sizeDelta)
        .Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("pivot", &RectTransform::pivot)
        .Property("rect", [](const RectTransform& t) { return RectJson(t.LocalRect()); })
        .Property("canvasRect", [](const RectTransform& t) { return RectJson(t.CanvasRect()); });

    // scaleFactor is asked of the canvas at each read and is not stored by this entry. It is the
    // number of screen pixels per canvas pixel: at 1.5, canvas x 100 lies at screen x 150.
    TypeBuilder<Canvas>(reg, "Canvas")
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("referenceResolution", &Canvas::referenceResolution)
        .Field("scaleWithScreenSize", &Canvas::scaleWithScreenSize)
        .Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
        .Property("scaleFactor", [](const Canvas& c) { return Json(c.ScaleFactor()); });

    // alpha is the group's own value. effectiveAlpha comes from a static function that is given
    // the owning object, so read that one to learn what applies at this place in the hierarchy.
    TypeBuilder<CanvasGroup>(reg, "CanvasGroup")
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
        .Property("effectiveAlpha",
                  [](const CanvasGroup& g) { return Json(CanvasGroup::EffectiveAlpha(g.Owner())); })
        .Action("SetAlpha", &CanvasGroup::SetAlpha);

    // text is the string as stored and plainText is what PlainText makes of it at the time of
    // reading. raycastTarget decides whether RaycastUi can return this label.
    TypeBuilder<Text>(reg, "Text")
        .Field("text", &Text::text)
        .Field("color", &Text::color)
        .Field("fontSize", &Text::fontSize)
        .Field("alignment", &Text::alignment)
        .Field("richText", &Text::richText)
        .Field("raycastTarget", &Text::raycastTarget)
        .Property("plainText", [](const Text& t) { return Json(t.PlainText()); })
        .Action("SetText", &Text::SetText);

    // The fill settings are plain fields and fillAmount can also be set through an action. As with
    // Text, an Image whose raycastTarget is off is passed over by RaycastUi.
    TypeBuilder<Image>(reg, "Image")
        .Field("color", &Image::color)
        .Field("sprite", &Image::sprite)
        .Field("type", &Image::type)
        .Field("fillAmount", &Image::fillAmount)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("raycastTarget", &Image::raycastTarget)
        .Action("SetFillAmount", &Image::SetFillAmount)
        .Action("SetAlpha", &Image::SetAlpha);

    // The stored flag and the answer of IsInteractable() are registered under two names that
    // differ by little: "interactable" can be written, "isInteractable" is only computed.
    TypeBuilder<Selectable>(reg, "Selectable")
        .Field("interactable", &Selectable::interactable)
        .Property("isInteractable", [](const Selectable& s) { return Json(s.IsInteractable()); })
        .Action("SetInteractable", &Selectable::SetInteractable);

    // Inherit brings in what Selectable registered, so a button's chain lists just what it adds.
    // The same holds for the four other controls below that use it.
    TypeBuilder<Button>(reg, "Button")
        .Inherit<Selectable>(reg)
        .Field("onClickActions", &Button::onClickActions)
        .Action("Press", &Button::Press);

    // This class and ScrollRect do not use Inherit, so they offer no "interactable" entry.
    TypeBuilder<ToggleGroup>(reg, "ToggleGroup")
        .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
        .Action("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff);

    // group and graphic refer to other components, while isOn is the toggle's own state. The
    // silent setter is a separate action, because an action name stands for one method.
    TypeBuilder<Toggle>(reg, "Toggle")
        .Inherit<Selectable>(reg)
        .Field("isOn", &Toggle::isOn)
        .Field("group", &Toggle::group)
        .Field("graphic", &Toggle::graphic)
        .Field("onValueChangedActions", &Toggle::onValueChangedActions)
        .Action("PressAs", &Toggle::PressAs)
        .Action("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify);

    // normalizedValue is derived from the slider at each read. It has no setter here, so a change
    // goes through value or the action.
    TypeBuilder<Slider>(reg, "Slider")
        .Inherit<Selectable>(reg)
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field("value", &Slider::value)
        .Field("direction", &Slider::direction)
        .Field("onValueChangedActions", &Slider::onValueChangedActions)
        .Property("normalizedValue", [](const Slider& s) { return Json(s.NormalizedValue()); })
        .Action("SetValueWithoutNotify", &Slider::SetValueWithoutNotify);

    // selectedText is computed from the dropdown when read, so it is not a second copy to keep in
    // step with options and value.
    TypeBuilder<Dropdown>(reg, "Dropdown")
        .Inherit<Selectable>(reg)
        .Field("options", &Dropdown::options)
        .Field("value", &Dropdown::value)
        .Field("captionText", &Dropdown::captionText)
        .Field("onValueChangedActions", &Dropdown::onValueChangedActions)
        .Property("selectedText", [](const Dropdown& d) { return Json(d.SelectedText()); })
        .Action("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
        .Action("ClearOptions", &Dropdown::ClearOptions)
        .Action("RefreshShownValue", &Dropdown::RefreshShownValue);

    // isFocused can be read but not written here, since focus is exposed through a getter alone.
    // The two action lists are separate fields, one for value changes and one for the end of
    // editing.
    TypeBuilder<InputField>(reg, "InputField")
        .Inherit<Selectable>(reg)
        .Field("text", &InputField::text)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("contentType", &InputField::contentType)
        .Field("readOnly", &InputField::readOnly)
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field("onValueChangedActions", &InputField::onValueChangedActions)
        .Field("onEndEditActions", &InputField::onEndEditActions)
        .Property("isFocused", [](const InputField& f) { return Json(f.IsFocused()); })
        .Action("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
        .Action("Submit", &InputField::Submit);

    // content and viewport are references to set up. The viewport also matters for hits: RaycastUi
    // ignores elements at points outside the viewport of a ScrollRect above them.
    TypeBuilder<ScrollRect>(reg, "ScrollRect")
        .Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("normalizedPosition", &ScrollRect::normalizedPosition)
        .Action("ScrollToTop", &ScrollRect::ScrollToTop)
        .Action("ScrollToBottom", &ScrollRect::ScrollToBottom);
}

}  // namespace kx
