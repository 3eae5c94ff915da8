// The behaviour every PrefsStore shares, run against the in-memory and the SQLite store alike.
// The SQLite store is closed and reopened between writing and reading where that matters.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestDir.h"
#include "core/prefs/MemoryPrefsStore.h"
#include "core/prefs/PrefsValue.h"
#include "core/prefs/SqlitePrefsStore.h"

namespace kx {
namespace {

using namespace std::string_literals;
using test::Numbered;

class MemoryBackend {
public:
    PrefsStore& Store() { return store_; }
    void Reopen() {}  // nothing outlives the object, so the same store carries on

private:
    MemoryPrefsStore store_;
};

class SqliteBackend {
public:
    SqliteBackend() { Reopen(); }
    PrefsStore& Store() { return *store_; }
    void Reopen() {
        store_.reset();
        auto result = SqlitePrefsStore::Open(dir_ / "profile.db");
        if (!result.store) throw std::runtime_error(result.error);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.warnings.empty());
        store_ = std::move(result.store);
        store_->SetErrorHandler([](const std::string& message) { ADD_FAILURE() << message; });
    }

private:
    test::TestDir dir_;
    std::unique_ptr<SqlitePrefsStore> store_;
};

template <typename Backend>
class PrefsStoreSemantics : public ::testing::Test {
protected:
    PrefsStore& Store() { return backend_.Store(); }
    void Reopen() { backend_.Reopen(); }

    Backend backend_;
};

struct BackendNames {
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, MemoryBackend> ? "Memory" : "Sqlite";
    }
};

using Backends = ::testing::Types<MemoryBackend, SqliteBackend>;
TYPED_TEST_SUITE(PrefsStoreSemantics, Backends, BackendNames);

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

TYPED_TEST(PrefsStoreSemantics, MissingKeysReadTheirDefaults) {
    const PrefsStore& s = this->Store();
    EXPECT_EQ(s.GetInt("nope"), 0);
    EXPECT_EQ(s.GetInt("nope", -7), -7);
    EXPECT_EQ(s.GetFloat("nope"), 0.0f);
    EXPECT_EQ(s.GetFloat("nope", 2.5f), 2.5f);
    EXPECT_EQ(s.GetString("nope"), "");
    EXPECT_EQ(s.GetString("nope", "fallback"), "fallback");
    EXPECT_FALSE(s.GetBool("nope"));
    EXPECT_TRUE(s.GetBool("nope", true));
    // A colour read without a default gives white, not the zero colour.
    EXPECT_EQ(s.GetColor("nope"), Color::White());
    EXPECT_EQ(s.GetColor("nope", Color::Clear()), Color::Clear());
    EXPECT_EQ(s.GetIntArray("nope"), std::vector<int>{});
    EXPECT_EQ(s.GetIntArray("nope", {4, 5}), (std::vector<int>{4, 5}));
    EXPECT_FALSE(s.HasKey("nope"));
    EXPECT_TRUE(s.Dump().empty());
}

TYPED_TEST(PrefsStoreSemantics, IntsRoundTrip) {
    const std::vector<int> cases = {0, 1, -1, 42, -123456789, INT_MAX, INT_MIN};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        this->Store().SetInt(Numbered("i", i), cases[i]);
    }
    this->Reopen();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(this->Store().GetInt(Numbered("i", i), 99), cases[i]) << cases[i];
    }
}

TYPED_TEST(PrefsStoreSemantics, FloatsRoundTripBitExact) {
    using L = std::numeric_limits<float>;
    const std::vector<float> cases = {
        0.0f,
        -0.0f,
        0.1f,
        1.0f / 3.0f,
        -2.5e-7f,
        L::min(),
        L::denorm_min(),
        L::max(),
        L::lowest(),
        L::infinity(),
        -L::infinity(),
        L::quiet_NaN(),
        FromBits(0x7fc12345u),
        FromBits(0xffc00001u),
        FromBits(0x7f800001u),  // signalling NaN payload
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        this->Store().SetFloat(Numbered("f", i), cases[i]);
    }
    this->Reopen();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const float back = this->Store().GetFloat(Numbered("f", i), 12345.0f);
        EXPECT_EQ(Bits(back), Bits(cases[i])) << "case " << i << " value " << cases[i];
    }
}

TYPED_TEST(PrefsStoreSemantics, StringsRoundTripByteForByte) {
    const std::vector<std::string> cases = {
        "",
        "Driftking",
        "T\u00fcrk\u00e7e \u011f\u00fc\u015f\u0131\u00f6\u00e7 \u8eca \U0001F697",
        "nul\0inside"s,
        "'); DROP TABLE prefs; --",
        std::string(70000, 'x'),
        "\xff\xfe not utf-8",
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        this->Store().SetString(Numbered("s", i), cases[i]);
    }
    this->Reopen();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(this->Store().GetString(Numbered("s", i), "default"), cases[i]) << "case " << i;
    }
    EXPECT_TRUE(this->Store().HasKey("s0")) << "an empty string is a value, not a missing key";
}

TYPED_TEST(PrefsStoreSemantics, BoolsRoundTrip) {
    this->Store().SetBool("on", true);
    this->Store().SetBool("off", false);
    this->Reopen();
    EXPECT_TRUE(this->Store().GetBool("on", false));
    EXPECT_FALSE(this->Store().GetBool("off", true));
    EXPECT_TRUE(this->Store().HasKey("off"));
}

TYPED_TEST(PrefsStoreSemantics, ColorsRoundTripBitExact) {
    const std::vector<Color> cases = {
        {0, 0, 0, 0},
        {0.25f, 0.5f, 0.75f, 1.0f},
        {0.1f, 0.2f, 0.3f, 0.4f},
        {-0.0f, std::numeric_limits<float>::denorm_min(), 2.0f, FromBits(0x7fc00abcu)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        this->Store().SetColor(Numbered("c", i), cases[i]);
    }
    this->Reopen();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Color back = this->Store().GetColor(Numbered("c", i), Color::Black());
        const Color& want = cases[i];
        EXPECT_EQ(
            (std::vector<std::uint32_t>{Bits(back.r), Bits(back.g), Bits(back.b), Bits(back.a)}),
            (std::vector<std::uint32_t>{Bits(want.r), Bits(want.g), Bits(want.b), Bits(want.a)}))
            << "case " << i;
    }
}

TYPED_TEST(PrefsStoreSemantics, IntArraysRoundTrip) {
    std::vector<int> big(10000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int>(i * 7919) - 40000000;
    const std::vector<std::vector<int>> cases = {{}, {7}, {INT_MIN, -1, 0, 1, INT_MAX}, big};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        this->Store().SetIntArray(Numbered("a", i), cases[i]);
    }
    this->Reopen();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(this->Store().GetIntArray(Numbered("a", i), {-5, -5}), cases[i]) << "case " << i;
    }
    EXPECT_TRUE(this->Store().HasKey("a0")) << "an empty array is a value, not a missing key";
}

TYPED_TEST(PrefsStoreSemantics, KeysAreOpaqueText) {
    const std::vector<std::string> keys = {
        "",         "Currency",
        "currency", "with space",
        "quote'\"", "'); DELETE FROM prefs; --",
        "%_*",      "\u00e7ark \U0001F697",
        "a\0b"s,    "a",
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        this->Store().SetInt(keys[i], static_cast<int>(i) + 100);
    }
    this->Reopen();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(this->Store().GetInt(keys[i], -1), static_cast<int>(i) + 100) << i;
    }
    EXPECT_EQ(this->Store().Dump().size(), keys.size());
}

TYPED_TEST(PrefsStoreSemantics, SetOverwritesTheSameType) {
    this->Store().SetInt("Currency", 10000);
    this->Store().SetInt("Currency", 9500);
    this->Store().SetString("nick", "first");
    this->Store().SetString("nick", "second");
    this->Reopen();
    EXPECT_EQ(this->Store().GetInt("Currency"), 9500);
    EXPECT_EQ(this->Store().GetString("nick"), "second");
    EXPECT_EQ(this->Store().Dump().size(), 2u);
}

// One sample value and one distinct default per type, to tell a stored value from a fallback.
void SetSample(PrefsStore& s, PrefsType type, const std::string& key) {
    switch (type) {
        case PrefsType::Int:
            s.SetInt(key, 1);
            break;
        case PrefsType::Float:
            s.SetFloat(key, 1.0f);
            break;
        case PrefsType::String:
            s.SetString(key, "1");
            break;
        case PrefsType::Bool:
            s.SetBool(key, true);
            break;
        case PrefsType::Color:
            s.SetColor(key, {1, 0, 0, 1});
            break;
        case PrefsType::IntArray:
            s.SetIntArray(key, {1});
            break;
    }
}

enum class Reads { Sample, Default, Other };

Reads ReadAs(const PrefsStore& s, PrefsType type, const std::string& key) {
    const auto classify = [](bool sample, bool fallback) {
        return sample ? Reads::Sample : fallback ? Reads::Default : Reads::Other;
    };
    switch (type) {
        case PrefsType::Int: {
            const int v = s.GetInt(key, -77);
            return classify(v == 1, v == -77);
        }
        case PrefsType::Float: {
            const float v = s.GetFloat(key, -77.0f);
            return classify(v == 1.0f, v == -77.0f);
        }
        case PrefsType::String: {
            const std::string v = s.GetString(key, "dflt");
            return classify(v == "1", v == "dflt");
        }
        case PrefsType::Bool: {
            // A bool has only two values: the default false tells a stored true from a fallback.
            const bool v = s.GetBool(key, false);
            return classify(v, !v);
        }
        case PrefsType::Color: {
            const Color v = s.GetColor(key, {0, 0, 1, 0.5f});
            return classify(v == Color{1, 0, 0, 1}, v == Color{0, 0, 1, 0.5f});
        }
        case PrefsType::IntArray: {
            const std::vector<int> v = s.GetIntArray(key, {-77, -77});
            return classify(v == std::vector<int>{1}, v == std::vector<int>{-77, -77});
        }
    }
    return Reads::Other;
}

TYPED_TEST(PrefsStoreSemantics, SetOfAnotherTypeReplacesAndOtherTypedReadsGiveTheDefault) {
    constexpr PrefsType kTypes[] = {PrefsType::Int,  PrefsType::Float, PrefsType::String,
                                    PrefsType::Bool, PrefsType::Color, PrefsType::IntArray};
    for (PrefsType before : kTypes) {
        for (PrefsType after : kTypes) {
            const std::string key =
                std::string(PrefsTypeName(before)) + ">" + std::string(PrefsTypeName(after));
            SetSample(this->Store(), before, key);
            SetSample(this->Store(), after, key);
        }
    }
    this->Reopen();
    for (PrefsType before : kTypes) {
        for (PrefsType after : kTypes) {
            const std::string key =
                std::string(PrefsTypeName(before)) + ">" + std::string(PrefsTypeName(after));
            EXPECT_TRUE(this->Store().HasKey(key)) << key;
            for (PrefsType read : kTypes) {
                EXPECT_EQ(ReadAs(this->Store(), read, key),
                          read == after ? Reads::Sample : Reads::Default)
                    << key << " read as " << PrefsTypeName(read);
            }
        }
    }
    const auto entries = this->Store().Dump();
    ASSERT_EQ(entries.size(), 36u) << "a key holds exactly one value";
    for (const auto& e : entries) {
        EXPECT_EQ(e.type, e.key.substr(e.key.find('>') + 1)) << e.key;
    }
}

TYPED_TEST(PrefsStoreSemantics, HasKeyDeleteKeyAndDeleteAll) {
    PrefsStore& s = this->Store();
    s.SetInt("int", 3);
    s.SetFloat("float", 3.5f);
    s.SetString("string", "");
    s.SetBool("bool", false);
    s.SetColor("color", Color::Black());
    s.SetIntArray("intarray", {});
    for (const char* key : {"int", "float", "string", "bool", "color", "intarray"}) {
        EXPECT_TRUE(s.HasKey(key)) << key;
    }

    this->Store().DeleteKey("float");
    this->Store().DeleteKey("never-set");  // deleting a missing key is a no-op
    this->Reopen();
    EXPECT_FALSE(this->Store().HasKey("float"));
    EXPECT_EQ(this->Store().GetFloat("float", 9.0f), 9.0f);
    EXPECT_EQ(this->Store().GetInt("int"), 3);
    EXPECT_EQ(this->Store().Dump().size(), 5u);

    this->Store().DeleteAll();
    this->Reopen();
    EXPECT_TRUE(this->Store().Dump().empty());
    EXPECT_FALSE(this->Store().HasKey("int"));
    EXPECT_EQ(this->Store().GetInt("int", -1), -1);

    this->Store().SetInt("int", 4);  // the store stays usable after clearing
    this->Reopen();
    EXPECT_EQ(this->Store().GetInt("int"), 4);
}

TYPED_TEST(PrefsStoreSemantics, DumpListsEveryKeySortedWithTypeAndText) {
    PrefsStore& s = this->Store();
    s.SetIntArray("b", {1, -2, 3});
    s.SetString("\u00e4", "umlaut sorts after ASCII");
    s.SetFloat("a", 0.1f);
    s.SetInt("B", -5);
    s.SetColor("c", {1, 0.5f, 0, 1});
    s.SetBool("A", true);
    s.SetIntArray("e", {});
    this->Reopen();
    const std::vector<PrefsStore::Entry> want = {
        {"A", "bool", "true"},
        {"B", "int", "-5"},
        {"a", "float", "0.1"},
        {"b", "intarray", "[1, -2, 3]"},
        {"c", "color", "(1, 0.5, 0, 1)"},
        {"e", "intarray", "[]"},
        {"\u00e4", "string", "umlaut sorts after ASCII"},
    };
    const auto got = this->Store().Dump();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
}

}  // namespace
}  // namespace kx
