/*
 * Checks how an InputField filters, limits and reports text that is typed or set from code, and
 * how it mirrors that text into a display Text and a placeholder. The fixture splices the fields a
 * test wants into a small scene and connects two listeners that write to the same call list as the
 * authored Probe action. Typing gives focus and reports each accepted character, while submitting
 * ends the edit and drops the focus.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/ui/InputField.h"
#include "core/ui/Text.h"

namespace kx::uitest {
namespace {

class InputFieldTest : public ::testing::Test {
protected:
    // Takes raw JSON members without the outer braces. It points the fixture at the new field and
    // reconnects both listeners, so it has to run again whenever a test replaces the game.
    void Load(const std::string& fields) {
        ASSERT_EQ(LoadUi(*g, R"({"objects":[{"name":"Game","components":[{"type":"Probe"}]},
            {"name":"Name","components":[{"type":"InputField","fields":{)" +
                                 fields +
                                 R"(}}],
             "children":[{"name":"Shown","components":[{"type":"Text"}]},
                         {"name":"Hint","components":[{"type":"Text",
                           "fields":{"text":"Your name"}}]}]}]})"),
                  "");
        f = Get<InputField>(*g, "Name");
        changed = f->onValueChanged.Connect([this](std::string s) { Calls().push_back("v " + s); });
        ended = f->onEndEdit.Connect([this](std::string s) { Calls().push_back("end " + s); });
    }
    std::vector<std::string>& Calls() { return J(*g).calls; }
    std::unique_ptr<Game> g = MakeUiGame();
    InputField* f = nullptr;
    ScopedConnection changed, ended;
};

constexpr const char* kWired = R"("text":"old","characterLimit":5,"textComponent":"Name/Shown",
    "placeholder":"Name/Hint","onEndEditActions":[{"action":"Probe.Named","dynamic":true}])";

TEST_F(InputFieldTest, TypingRaisesAChangePerCharacterAndSubmitEndsTheEdit) {
    Load(kWired);
    // The result is true although the limit of 5 drops "f" and "g"; the dropped characters raise
    // no event. The old text goes with the first character, so there is no separate event for
    // clearing it.
    ASSERT_TRUE(f->TypeText("abcdefg"));
    // Typing replaces the old text; the limit cuts what goes beyond it.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"v a", "v ab", "v abc", "v abcd", "v abcde"}));
    EXPECT_EQ(f->text, "abcde");
    EXPECT_EQ(Get<Text>(*g, "Name/Shown")->text, "abcde");
    EXPECT_TRUE(f->IsFocused());

    Calls().clear();
    ASSERT_TRUE(f->Submit());
    // The authored action runs before the listener connected in code, and both get the final text.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Game:Named abcde", "end abcde"}));
    EXPECT_FALSE(f->IsFocused());
}

TEST_F(InputFieldTest, TheLimitCountsCharactersNotBytes) {
    Load(R"("characterLimit":3)");
    // The first three letters take two bytes each in UTF-8, so a limit on bytes would stop after
    // one of them. Here three fit, six bytes in all, and "x" is cut.
    f->TypeText("şğüx");
    EXPECT_EQ(f->text, "şğü");
    EXPECT_EQ(f->CharacterCount(), 3u);
    f->DeleteLastCharacter();
    EXPECT_EQ(f->text, "şğ") << "backspace removes a whole character";
    // Appending keeps what is there, unlike typing into a field without focus. Two characters are
    // present, so just one of the two new ones fits.
    f->AppendText("öö");
    EXPECT_EQ(f->text, "şğö");
    EXPECT_EQ(Calls().back(), "v şğö");
}

TEST_F(InputFieldTest, ContentTypesFilterWhatIsTyped) {
    struct Case {
        int contentType;
        const char* typed;
        const char* result;
    };
    // Type 1 keeps digits and a minus in first place only, so "-12a3-4" loses the "a" and the
    // second minus. Type 2 keeps ASCII letters and digits. The literal with \xFF is split because
    // a hex escape would otherwise swallow the following "b" as another digit.
    const Case cases[] = {
        {0, "Ali Veli", "Ali Veli"},
        {0, "a\tb\nc\x7f", "abc"},  // one line, printable characters only
        {0,
         "a\xFF"
         "b",
         "ab"},                     // a broken byte is dropped, not what follows it
        {0, "a\xC5", "a"},          // a cut-off character
        {0, "\xED\xA0\x80x", "x"},  // an encoded surrogate is not a character
        {1, "-12a3-4", "-1234"},
        {1, "5-", "5"},
        {2, "ab c_1ş", "abc1"},
    };
    for (const Case& c : cases) {
        // A new game per case keeps earlier text, focus and calls out of the next one. Load must
        // follow before the field pointer is used, as it still points into the game just
        // destroyed.
        g = MakeUiGame();
        Load(R"("contentType":)" + std::to_string(c.contentType));
        f->TypeText(c.typed);
        EXPECT_EQ(f->text, c.result) << c.contentType << " " << c.typed;
    }
}

TEST_F(InputFieldTest, TypingNothingAcceptableClearsTheOldTextOnce) {
    Load(R"("text":"42","contentType":1,"textComponent":"Name/Shown","placeholder":"Name/Hint")");
    EXPECT_FALSE(Get<Text>(*g, "Name/Hint")->IsEnabled()) << "the hint hides while there is text";
    // Type 1 rejects all three letters, yet typing still replaces the old "42", so there is one
    // change to empty text and the hint returns.
    f->TypeText("abc");
    EXPECT_EQ(f->text, "");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"v "}));
    EXPECT_TRUE(Get<Text>(*g, "Name/Hint")->IsEnabled());
}

TEST_F(InputFieldTest, AFieldThatCannotBeEditedRefusesAndStaysQuiet) {
    for (const char* how : {"interactable", "readOnly", "inactive"}) {
        g = MakeUiGame();
        Load(kWired);
        // Comparing with a std::string compares the characters; two plain char pointers would
        // compare addresses.
        if (how == std::string("interactable")) f->interactable = false;
        if (how == std::string("readOnly")) f->readOnly = true;
        if (how == std::string("inactive")) g->FindObject("Name")->SetActive(false);
        EXPECT_FALSE(f->TypeText("new")) << how;
        EXPECT_FALSE(f->AppendText("x")) << how;
        EXPECT_FALSE(f->DeleteLastCharacter()) << how;
        EXPECT_EQ(f->text, "old") << how;
        EXPECT_TRUE(Calls().empty()) << how;
    }
    // Uses the field left by the last pass, so "inactive" must stay last in the list above.
    EXPECT_FALSE(f->Submit()) << "an inactive field cannot be submitted";
}

TEST_F(InputFieldTest, SetTextFromCodeFiltersAndRaisesOneChange) {
    Load(kWired);
    // Setting from code obeys the same limit of 5 but reports the whole result once, not per
    // character.
    f->SetText("123456789");
    EXPECT_EQ(f->text, "12345");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"v 12345"}));
    f->SetText("12345");
    EXPECT_EQ(Calls().size(), 1u) << "no change, no event";
    EXPECT_FALSE(Get<Text>(*g, "Name/Shown")->richText) << "typed text is shown as typed";
}

TEST_F(InputFieldTest, ANegativeAuthoredLimitIsReportedAndMeansNone) {
    Load(R"("characterLimit":-4)");
    // The stored field is corrected as well as the behaviour, and exactly one message is logged.
    EXPECT_EQ(f->characterLimit, 0);
    EXPECT_EQ(LogCount(*g, "InputField on Name: characterLimit -4 is below 0; using 0"), 1u);
}

}  // namespace
}  // namespace kx::uitest
