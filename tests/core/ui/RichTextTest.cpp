/*
 * Checks the rich text parser through strings: each list of runs is flattened into lines that hold
 * text, colour, style and size, so a failed comparison shows the whole result. One table drives
 * both the parser and the tag stripper with the same inputs, which keeps the two in step. The
 * remaining tests cover how a tag's alpha combines with the base colour, and how the Text
 * component feeds its own fields to the parser or bypasses it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "UiTestSupport.h"
#include "core/ui/RichText.h"
#include "core/ui/Text.h"

namespace kx::uitest {
namespace {

std::string Hex(const Color& c) {
    // Rounds instead of truncating, so a channel parsed from a byte prints as that same byte even
    // when the float lies slightly below it; 128/255 gives 80.
    auto b = [](float v) { return int(std::lround(v * 255)); };
    // Eight hex digits and the terminator need 9 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", b(c.r), b(c.g), b(c.b), b(c.a));
    return buf;
}

/// "text|RRGGBBAA|bi|size" per run, "-" for a style that is off.
std::vector<std::string> Describe(const std::vector<TextRun>& runs) {
    std::vector<std::string> out;
    for (const TextRun& r : runs)
        out.push_back(r.text + "|" + Hex(r.color) + "|" + (r.bold ? "b" : "-") +
                      (r.italic ? "i" : "-") + "|" + std::to_string(r.size));
    return out;
}

TEST(RichText, ParsesNestedTagsAndShowsMalformedOnesLiterally) {
    struct Case {
        const char* text;
        std::vector<std::string> runs;
        const char* plain;
    };
    // The last two columns are the expected runs and the text without its accepted tags. In the
    // crossed case, </b> arrives while <i> is the innermost open tag, so it stays literal inside
    // the italic run; <b> then has no partner and stays literal too. Empty input and an empty tag
    // pair both give no runs at all, not one empty run.
    const Case cases[] = {
        {"", {}, ""},
        {"plain", {"plain|FFFFFFFF|--|14"}, "plain"},
        {"a<b>b</b>c", {"a|FFFFFFFF|--|14", "b|FFFFFFFF|b-|14", "c|FFFFFFFF|--|14"}, "abc"},
        {"<color=#FF0000>red <b>bold</b></color> end",
         {"red |FF0000FF|--|14", "bold|FF0000FF|b-|14", " end|FFFFFFFF|--|14"},
         "red bold end"},
        {"<color=#00FF0080>half</color>", {"half|00FF0080|--|14"}, "half"},
        {"<color=red>r</color><color=Teal>t</color><color=\"blue\">u</color>",
         {"r|FF0000FF|--|14", "t|008080FF|--|14", "u|0000FFFF|--|14"},
         "rtu"},
        {"<size=20>a<size=10>b</size>c</size>",
         {"a|FFFFFFFF|--|20", "b|FFFFFFFF|--|10", "c|FFFFFFFF|--|20"},
         "abc"},
        {"<i><b>x</b></i><B>y</B>", {"x|FFFFFFFF|bi|14", "y|FFFFFFFF|b-|14"}, "xy"},
        {"<b></b>", {}, ""},
        // Styles that touch but differ stay separate runs; equal ones merge.
        {"<b>a</b><b>b</b>", {"ab|FFFFFFFF|b-|14"}, "ab"},
        // Malformed: bad values, unknown tags, unclosed, stray and crossed tags stay as written.
        {"<color=nope>x</color>",
         {"<color=nope>x</color>|FFFFFFFF|--|14"},
         "<color=nope>x</color>"},
        {"<color=#12345>x</color>",
         {"<color=#12345>x</color>|FFFFFFFF|--|14"},
         "<color=#12345>x</color>"},
        {"<color=#GG0000>x</color>",
         {"<color=#GG0000>x</color>|FFFFFFFF|--|14"},
         "<color=#GG0000>x</color>"},
        {"<size=0>x</size><size=abc>y</size><size=5000>z</size>",
         {"<size=0>x</size><size=abc>y</size><size=5000>z</size>|FFFFFFFF|--|14"},
         "<size=0>x</size><size=abc>y</size><size=5000>z</size>"},
        {"<u>x</u>", {"<u>x</u>|FFFFFFFF|--|14"}, "<u>x</u>"},
        {"<b>never closed", {"<b>never closed|FFFFFFFF|--|14"}, "<b>never closed"},
        {"</b>stray", {"</b>stray|FFFFFFFF|--|14"}, "</b>stray"},
        {"<b><i>x</b></i>", {"<b>|FFFFFFFF|--|14", "x</b>|FFFFFFFF|-i|14"}, "<b>x</b>"},
        {"a < b and c > d", {"a < b and c > d|FFFFFFFF|--|14"}, "a < b and c > d"},
        {"<<b>x</b>", {"<|FFFFFFFF|--|14", "x|FFFFFFFF|b-|14"}, "<x"},
        {"<b", {"<b|FFFFFFFF|--|14"}, "<b"},
        {"<color=#FF0000><color=#0000FF>in</color>out</color>",
         {"in|0000FFFF|--|14", "out|FF0000FF|--|14"},
         "inout"},
    };
    for (const Case& c : cases) {
        // White and 14 are the base style, so FFFFFFFF and 14 in a row mean that no tag changed
        // them.
        EXPECT_EQ(Describe(ParseRichText(c.text, Color::White(), 14)), c.runs) << c.text;
        EXPECT_EQ(StripRichText(c.text), c.plain) << c.text;
    }
}

TEST(RichText, TagAlphaIsScaledByTheLabelsAlpha) {
    const Color faded{1, 1, 1, 0.5f};
    const auto runs = ParseRichText("<color=#FF000080>x</color>y", faded, 14);
    // Must stop here on a mismatch, since the lines below index both runs.
    ASSERT_EQ(runs.size(), 2u);
    // The tag's 80 is 128/255, about 0.502, and the label's 0.5 halves it to about 0.251. The
    // untagged run keeps 0.5.
    EXPECT_NEAR(runs[0].color.a, 0.5f * 128 / 255, 1e-6);
    EXPECT_FLOAT_EQ(runs[1].color.a, 0.5f);
}

TEST(RichText, TextComponentUsesItsStyleAndHonoursRichTextOff) {
    auto g = MakeUiGame();
    ASSERT_EQ(LoadUi(*g, R"({"objects":[
        {"name":"On","components":[{"type":"Text","fields":{"text":"<b>Go</b>!","color":"#102030",
          "fontSize":22}}]},
        {"name":"Off","components":[{"type":"Text","fields":{"text":"<b>Go</b>!",
          "richText":false}}]}]})"),
              "");
    auto* on = Get<Text>(*g, "On");
    auto* off = Get<Text>(*g, "Off");
    // The component's colour and size take the place of the base style: bold changes neither. With
    // rich text off, the tags come back as plain characters in a single run, here in the default
    // black at size 14.
    EXPECT_EQ(Describe(on->Runs()),
              (std::vector<std::string>{"Go|102030FF|b-|22", "!|102030FF|--|22"}));
    EXPECT_EQ(on->PlainText(), "Go!");
    EXPECT_EQ(Describe(off->Runs()), (std::vector<std::string>{"<b>Go</b>!|000000FF|--|14"}));
    EXPECT_EQ(off->PlainText(), "<b>Go</b>!");
}

}  // namespace
}  // namespace kx::uitest
