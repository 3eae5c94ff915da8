/*
 * Splits a label's text into runs of one style by reading its bold, italic, colour and size tags.
 * Tokenize cuts the text into literals and tags and marks the tags that pair up; ParseRichText
 * then walks the tokens with a stack of styles, pushing on a matched opening tag and popping on
 * its closing one. Text that is not a known, paired tag stays visible as written. StripRichText
 * uses the same path, so it keeps exactly the characters that the runs show.
 */
#include "core/ui/RichText.h"

#include <array>
#include <cctype>
#include <charconv>

namespace kx {

namespace {

enum class TagKind { Bold, Italic, Colour, Size };

// `raw` is a view into the source text, so tokens are valid only as long as that text is. `color`
// and `size` carry meaning only for opening tags of those kinds.
struct Token {
    enum Kind { Literal, Open, Close } kind = Literal;
    TagKind tag = TagKind::Bold;
    std::string_view raw;
    Color color;
    int size = 0;
    bool matched = false;
};

struct NamedColor {
    std::string_view name;
    unsigned rgb;
};

// HTML colour names labels may use.
constexpr std::array<NamedColor, 23> kNamedColors = {{
    {"aqua", 0x00ffff},    {"black", 0x000000},    {"blue", 0x0000ff},      {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},    {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff},   {"green", 0x008000},
    {"grey", 0x808080},    {"gray", 0x808080},     {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xffa500},  {"purple", 0x800080},   {"red", 0xff0000},       {"silver", 0xc0c0c0},
    {"teal", 0x008080},    {"white", 0xffffff},    {"yellow", 0xffff00},
}};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Unquote(std::string_view v) {
    // Quotes are removed only as a pair; a single one stays in the value, which then fails to
    // parse.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

bool ParseSize(std::string_view v, int& out) {
    if (v.empty()) return false;
    int n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole value must be a number from 1 to kMaxTagSize: "12px" leaves characters over, and a
    // number too big for an int sets `ec`. Both are refused.
    if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > kMaxTagSize) return false;
    out = n;
    return true;
}

/// Reads the tag `body` (between '<' and '>') into `t`; false when it is not a tag we know.
bool ParseTag(std::string_view body, Token& t) {
    if (body.empty()) return false;
    if (body.front() == '/') {
        const std::string_view name = body.substr(1);
        t.kind = Token::Close;
        // The comma operator stores the kind and then returns true. Names must match exactly apart
        // from case, so a space inside the tag makes it literal.
        if (EqualsNoCase(name, "b")) return t.tag = TagKind::Bold, true;
        if (EqualsNoCase(name, "i")) return t.tag = TagKind::Italic, true;
        if (EqualsNoCase(name, "color")) return t.tag = TagKind::Colour, true;
        if (EqualsNoCase(name, "size")) return t.tag = TagKind::Size, true;
        return false;
    }
    t.kind = Token::Open;
    if (EqualsNoCase(body, "b")) return t.tag = TagKind::Bold, true;
    if (EqualsNoCase(body, "i")) return t.tag = TagKind::Italic, true;
    const auto eq = body.find('=');
    // Colour and size need a value; without '=' they are not tags.
    if (eq == std::string_view::npos) return false;
    const std::string_view name = body.substr(0, eq);
    const std::string_view value = Unquote(body.substr(eq + 1));
    if (EqualsNoCase(name, "color")) {
        t.tag = TagKind::Colour;
        return ParseTagColor(value, t.color);
    }
    if (EqualsNoCase(name, "size")) {
        t.tag = TagKind::Size;
        return ParseSize(value, t.size);
    }
    return false;
}

std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    size_t literalStart = 0;
    auto flushLiteral = [&](size_t end) {
        // Nothing lies between two adjacent tags, so no empty literal is added.
        if (end <= literalStart) return;
        Token t;
        t.raw = text.substr(literalStart, end - literalStart);
        tokens.push_back(t);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        const size_t close = text.find('>', i + 1);
        // Without a later '>' no further tag can follow; the final flush takes the rest as literal
        // text.
        if (close == std::string_view::npos) break;
        const std::string_view body = text.substr(i + 1, close - i - 1);
        // A '<' inside the body means this '<' starts no tag; the next one may.
        if (body.find('<') != std::string_view::npos) continue;
        Token t;
        // `literalStart` has not moved, so the refused tag remains part of the surrounding
        // literal.
        if (!ParseTag(body, t)) continue;
        flushLiteral(i);
        t.raw = text.substr(i, close - i + 1);
        tokens.push_back(t);
        // The loop's increment then steps past the '>'.
        i = close;
        literalStart = close + 1;
    }
    flushLiteral(text.size());

    // A closing tag pairs with the innermost open tag when that one is of its kind; anything left
    // unpaired is shown literally.
    std::vector<size_t> open;
    // Example: in <b><i>x</b></i> the </b> meets the open <i> and stays unpaired, while </i> pairs
    // with <i>. The label shows a plain "<b>" followed by an italic "x</b>".
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        if (t.kind == Token::Open) {
            open.push_back(i);
        } else if (t.kind == Token::Close && !open.empty() && tokens[open.back()].tag == t.tag) {
            tokens[open.back()].matched = true;
            t.matched = true;
            open.pop_back();
        }
    }
    return tokens;
}

struct Style {
    Color color;
    bool bold = false;
    bool italic = false;
    int size = 0;
};

}  // namespace

bool ParseTagColor(std::string_view value, Color& out) {
    if (!value.empty() && value.front() == '#') {
        // A '#' with six or eight digits; `out` is written only once every digit has proved valid.
        if (value.size() != 7 && value.size() != 9) return false;
        float ch[4] = {0, 0, 0, 1};
        for (size_t i = 1; i + 1 < value.size(); i += 2) {
            const int hi = Hex(value[i]), lo = Hex(value[i + 1]);
            if (hi < 0 || lo < 0) return false;
            // Positions 1, 3, 5 and 7 fill channels 0 to 3. "#ff8000" gives 1, 128 / 255 (about
            // 0.5) and 0, and alpha keeps its default of 1.
            ch[i / 2] = float(hi * 16 + lo) / 255.0f;
        }
        out = {ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    for (const NamedColor& n : kNamedColors) {
        if (EqualsNoCase(n.name, value)) {
            // Red, green and blue sit in the high, middle and low byte; named colours are opaque.
            out = {float((n.rgb >> 16) & 0xff) / 255.0f, float((n.rgb >> 8) & 0xff) / 255.0f,
                   float(n.rgb & 0xff) / 255.0f, 1.0f};
            return true;
        }
    }
    return false;
}

std::vector<TextRun> ParseRichText(std::string_view text, Color baseColor, int baseSize) {
    std::vector<TextRun> runs;
    std::vector<Style> stack{{baseColor, false, false, baseSize}};
    auto append = [&](std::string_view s) {
        if (s.empty()) return;
        const Style& st = stack.back();
        if (!runs.empty()) {
            TextRun& last = runs.back();
            // Neighbouring pieces of equal style are joined, so an empty pair of tags between two
            // words does not split the run.
            if (last.color == st.color && last.bold == st.bold && last.italic == st.italic &&
                last.size == st.size) {
                last.text.append(s);
                return;
            }
        }
        runs.push_back({std::string(s), st.color, st.bold, st.italic, st.size});
    };
    for (const Token& t : Tokenize(text)) {
        if (t.kind == Token::Literal || !t.matched) {
            append(t.raw);
            continue;
        }
        if (t.kind == Token::Close) {
            // Only matched closing tags get here, each after its matched opening tag, so the base
            // style at the bottom is never popped.
            stack.pop_back();
            continue;
        }
        // Starting from a copy of the enclosing style lets nested tags add up, as with italic
        // inside bold.
        Style next = stack.back();
        switch (t.tag) {
            case TagKind::Bold:
                next.bold = true;
                break;
            case TagKind::Italic:
                next.italic = true;
                break;
            case TagKind::Size:
                next.size = t.size;
                break;
            case TagKind::Colour:
                next.color = t.color;
                // The tag's alpha scales the label's own, not that of an enclosing colour tag, so
                // nested colours do not fade each other. A tag alpha of 0.5 on a label at 0.5
                // gives 0.25.
                next.color.a = t.color.a * baseColor.a;
                break;
        }
        stack.push_back(next);
    }
    return runs;
}

std::string StripRichText(std::string_view text) {
    std::string out;
    // The colour and size passed here do not affect which characters are kept.
    for (const TextRun& r : ParseRichText(text, Color::White(), 0)) out += r.text;
    return out;
}

}  // namespace kx
