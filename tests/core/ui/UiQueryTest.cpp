/*
 * Checks the queries that describe a UI from outside: a text dump of the object tree, the text an
 * object shows, and whether a player could operate it. Both tests load the same menu, which mixes
 * active, inactive and disabled objects with a group that blocks input, so the answers must take
 * parents into account and not just the object itself.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/UiQuery.h"

namespace kx::uitest {
namespace {

// World and Logic carry no UI component and serve as objects the dump must skip. The controls
// under Options leave their own interactable field at its default, so only the CanvasGroup above
// them can block them.
constexpr const char* kMenu = R"({"objects":[
  {"name":"World","children":[{"name":"Sign","components":[{"type":"Canvas",
    "fields":{"sortingOrder":-1}}],
    "children":[{"name":"Caption","components":[{"type":"RectTransform"},{"type":"Text",
      "fields":{"text":"Km 5"}}]}]}]},
  {"name":"Menu","components":[{"type":"Canvas"},{"type":"RectTransform"}],"children":[
    {"name":"Play","components":[{"type":"RectTransform"},{"type":"Image",
      "fields":{"sprite":"btn"}},{"type":"Button"}],
     "children":[{"name":"Label","components":[{"type":"RectTransform"},
                   {"type":"Text","fields":{"text":"<b>Play</b> \"now\"\n"}}]}]},
    {"name":"Options","active":false,"components":[{"type":"RectTransform"},
        {"type":"CanvasGroup","fields":{"alpha":0.5,"interactable":false}}],"children":[
      {"name":"Music","components":[{"type":"RectTransform"},{"type":"Toggle",
        "fields":{"isOn":true}}]},
      {"name":"Volume","components":[{"type":"RectTransform"},{"type":"Slider",
        "fields":{"value":0.25}}]},
      {"name":"Quality","components":[{"type":"RectTransform"},{"type":"Dropdown",
        "fields":{"options":["Low","High"],"value":1}}]},
      {"name":"Name","components":[{"type":"RectTransform"},{"type":"InputField",
        "fields":{"text":"Ali"}}]},
      {"name":"Bar","components":[{"type":"RectTransform"},{"type":"Image","enabled":false,
        "fields":{"type":3,"fillAmount":0.5}}]}]}]},
  {"name":"Logic","components":[{"type":"Probe"}]}]})";

TEST(UiQuery, DumpListsUiObjectsWithTheirState) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, kMenu), "");
    // Indentation follows the listed objects, so Sign starts at the margin although World is its
    // parent. Play has both an Image and a Button and is listed as the Button. Text keeps its
    // markup, with quotes and line breaks escaped so that an object stays on one line. The
    // dropdown adds the option at its index: value 1 is High.
    EXPECT_EQ(DumpUi(*g),
              "Sign: Canvas order=-1\n"
              "  Caption: Text \"Km 5\"\n"
              "Menu: Canvas order=0\n"
              "  Play: Button interactable\n"
              "    Label: Text \"<b>Play</b> \\\"now\\\"\\n\"\n"
              "  Options (inactive): CanvasGroup alpha=0.5 not interactable\n"
              "    Music: Toggle not interactable on\n"
              "    Volume: Slider not interactable value=0.25 range=0..1\n"
              "    Quality: Dropdown not interactable value=1 \"High\"\n"
              "    Name: InputField not interactable \"Ali\"\n"
              "    Bar: Image fill=0.5 (disabled)\n");
}

TEST(UiQuery, TextAndInteractabilityAsAPlayerSeesThem) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, kMenu), "");
    struct Case {
        const char* path;
        std::optional<std::string> text;
        // Two flags, because a false interactable alone cannot separate a blocked control such as
        // Music from an object with no control at all, such as Label.
        bool hasControl, interactable;
    };
    const Case cases[] = {
        {"Menu/Play/Label", "<b>Play</b> \"now\"\n", false, false},
        {"Menu/Play", std::nullopt, true, true},
        {"Menu/Options/Name", "Ali", true, false},
        {"Menu/Options/Music", std::nullopt, true, false},
        {"Logic", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        // The true argument also finds inactive objects, which the rows under Options need.
        const GameObject& o = *g->FindObject(c.path, true);
        EXPECT_EQ(GetText(o), c.text) << c.path;
        // Starts as the opposite of the expected answer, so the check below fails if the call
        // leaves it unwritten.
        bool has = !c.hasControl;
        EXPECT_EQ(IsInteractable(o, &has), c.interactable) << c.path;
        EXPECT_EQ(has, c.hasControl) << c.path;
    }
}

}  // namespace
}  // namespace kx::uitest
