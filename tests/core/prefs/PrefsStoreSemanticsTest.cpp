// The behaviour every PrefsStore shares, run against the in-memory and the SQLite store alike:
// the one typed layer over both. The SQLite store is closed and reopened between writing and
// reading where that matters. Every report of a store is collected; a test that expects none
// fails on any.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TestDir.h"
#include "core/prefs/MemoryPrefsStore.h"
#include "core/prefs/PrefKey.h"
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
    }

private:
    test::TestDir dir_;
    std::unique_ptr<SqlitePrefsStore> store_;
};

template <typename Backend>
class PrefsStoreSemantics : public ::testing::Test {
protected:
    void SetUp() override { Listen(); }
    void TearDown() override { EXPECT_EQ(reports_, std::vector<std::string>{}); }

    PrefsStore& Store() { return backend_.Store(); }
    void Reopen() {
        backend_.Reopen();
        Listen();
    }
    /// The reports so far, which are then no longer unexpected.
    std::vector<std::string> TakeReports() { return std::exchange(reports_, {}); }

private:
    void Listen() {
        backend_.Store().SetErrorHandler([this](const std::string& m) { reports_.push_back(m); });
    }

    Backend backend_;
    std::vector<std::string> reports_;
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
    PrefsStore* s = &this->Store();
    EXPECT_EQ(s->Get<int>("nope"), 0);
    EXPECT_EQ(s->Get<int>("nope", -7), -7);
    EXPECT_EQ(s->Get<float>("nope"), 0.0f);
    EXPECT_EQ(s->Get<float>("nope", 2.5f), 2.5f);
    EXPECT_EQ(s->Get<std::string>("nope"), "");
    EXPECT_EQ(s->Get<std::string>("nope", "fallback"), "fallback");
    EXPECT_FALSE(s->Get<bool>("nope"));
    EXPECT_TRUE(s->Get<bool>("nope", true));
    // A colour read without a default gives white, not the zero colour.
    EXPECT_EQ(s->Get<Color>("nope"), Color::White());
    EXPECT_EQ(s->Get<Color>("nope", Color::Clear()), Color::Clear());
    EXPECT_EQ(s->Get<std::vector<int>>("nope"), std::vector<int>{});
    EXPECT_EQ(s->Get<std::vector<int>>("nope", {4, 5}), (std::vector<int>{4, 5}));
    EXPECT_FALSE(s->HasKey("nope"));
    EXPECT_TRUE(s->Dump().empty());
}

TYPED_TEST(PrefsStoreSemantics, IntsRoundTrip) {
    PrefsStore* s = &this->Store();
    const std::vector<int> cases = {0, 1, -1, 42, -123456789, INT_MAX, INT_MIN};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        s->Set<int>(Numbered("i", i), cases[i]);
    }
    this->Reopen();
    s = &this->Store();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(s->Get<int>(Numbered("i", i), 99), cases[i]) << cases[i];
    }
}

TYPED_TEST(PrefsStoreSemantics, FloatsRoundTripBitExact) {
    PrefsStore* s = &this->Store();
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
        s->Set<float>(Numbered("f", i), cases[i]);
    }
    this->Reopen();
    s = &this->Store();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const float back = s->Get<float>(Numbered("f", i), 12345.0f);
        EXPECT_EQ(Bits(back), Bits(cases[i])) << "case " << i << " value " << cases[i];
    }
}

TYPED_TEST(PrefsStoreSemantics, StringsRoundTripByteForByte) {
    PrefsStore* s = &this->Store();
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
        s->Set<std::string>(Numbered("s", i), cases[i]);
    }
    this->Reopen();
    s = &this->Store();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(s->Get<std::string>(Numbered("s", i), "default"), cases[i]) << "case " << i;
    }
    EXPECT_TRUE(s->HasKey("s0")) << "an empty string is a value, not a missing key";
}

TYPED_TEST(PrefsStoreSemantics, BoolsRoundTrip) {
    PrefsStore* s = &this->Store();
    s->Set<bool>("on", true);
    s->Set<bool>("off", false);
    this->Reopen();
    s = &this->Store();
    EXPECT_TRUE(s->Get<bool>("on", false));
    EXPECT_FALSE(s->Get<bool>("off", true));
    EXPECT_TRUE(s->HasKey("off"));
}

TYPED_TEST(PrefsStoreSemantics, ColorsRoundTripBitExact) {
    PrefsStore* s = &this->Store();
    const std::vector<Color> cases = {
        {0, 0, 0, 0},
        {0.25f, 0.5f, 0.75f, 1.0f},
        {0.1f, 0.2f, 0.3f, 0.4f},
        {-0.0f, std::numeric_limits<float>::denorm_min(), 2.0f, FromBits(0x7fc00abcu)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        s->Set<Color>(Numbered("c", i), cases[i]);
    }
    this->Reopen();
    s = &this->Store();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Color back = s->Get<Color>(Numbered("c", i), Color::Black());
        const Color& want = cases[i];
        EXPECT_EQ(
            (std::vector<std::uint32_t>{Bits(back.r), Bits(back.g), Bits(back.b), Bits(back.a)}),
            (std::vector<std::uint32_t>{Bits(want.r), Bits(want.g), Bits(want.b), Bits(want.a)}))
            << "case " << i;
    }
}

TYPED_TEST(PrefsStoreSemantics, IntArraysRoundTrip) {
    PrefsStore* s = &this->Store();
    std::vector<int> big(10000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int>(i * 7919) - 40000000;
    const std::vector<std::vector<int>> cases = {{}, {7}, {INT_MIN, -1, 0, 1, INT_MAX}, big};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        s->Set<std::vector<int>>(Numbered("a", i), cases[i]);
    }
    this->Reopen();
    s = &this->Store();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(s->Get<std::vector<int>>(Numbered("a", i), {-5, -5}), cases[i]) << "case " << i;
    }
    EXPECT_TRUE(s->HasKey("a0")) << "an empty array is a value, not a missing key";
}

TYPED_TEST(PrefsStoreSemantics, KeysAreOpaqueText) {
    PrefsStore* s = &this->Store();
    const std::vector<std::string> keys = {
        "",         "Currency",
        "currency", "with space",
        "quote'\"", "'); DELETE FROM prefs; --",
        "%_*",      "\u00e7ark \U0001F697",
        "a\0b"s,    "a",
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        s->Set<int>(keys[i], static_cast<int>(i) + 100);
    }
    this->Reopen();
    s = &this->Store();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(s->Get<int>(keys[i], -1), static_cast<int>(i) + 100) << i;
    }
    EXPECT_EQ(s->Dump().size(), keys.size());
}

TYPED_TEST(PrefsStoreSemantics, SetOverwritesTheSameType) {
    PrefsStore* s = &this->Store();
    s->Set<int>("Currency", 10000);
    s->Set<int>("Currency", 9500);
    s->Set<std::string>("nick", "first");
    s->Set<std::string>("nick", "second");
    this->Reopen();
    s = &this->Store();
    EXPECT_EQ(s->Get<int>("Currency"), 9500);
    EXPECT_EQ(s->Get<std::string>("nick"), "second");
    EXPECT_EQ(s->Dump().size(), 2u);
}

// One sample value and one distinct default per type, to tell a stored value from a fallback.
void SetSample(PrefsStore& s, PrefsType type, const std::string& key) {
    switch (type) {
        case PrefsType::Int:
            s.Set<int>(key, 1);
            break;
        case PrefsType::Float:
            s.Set<float>(key, 1.0f);
            break;
        case PrefsType::String:
            s.Set<std::string>(key, "1");
            break;
        case PrefsType::Bool:
            s.Set<bool>(key, true);
            break;
        case PrefsType::Color:
            s.Set<Color>(key, {1, 0, 0, 1});
            break;
        case PrefsType::IntArray:
            s.Set<std::vector<int>>(key, {1});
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
            const int v = s.Get<int>(key, -77);
            return classify(v == 1, v == -77);
        }
        case PrefsType::Float: {
            const float v = s.Get<float>(key, -77.0f);
            return classify(v == 1.0f, v == -77.0f);
        }
        case PrefsType::String: {
            const std::string v = s.Get<std::string>(key, "dflt");
            return classify(v == "1", v == "dflt");
        }
        case PrefsType::Bool: {
            // A bool has only two values: the default false tells a stored true from a fallback.
            const bool v = s.Get<bool>(key, false);
            return classify(v, !v);
        }
        case PrefsType::Color: {
            const Color v = s.Get<Color>(key, {0, 0, 1, 0.5f});
            return classify(v == Color{1, 0, 0, 1}, v == Color{0, 0, 1, 0.5f});
        }
        case PrefsType::IntArray: {
            const std::vector<int> v = s.Get<std::vector<int>>(key, {-77, -77});
            return classify(v == std::vector<int>{1}, v == std::vector<int>{-77, -77});
        }
    }
    return Reads::Other;
}

TYPED_TEST(PrefsStoreSemantics, SetOfAnotherTypeReplacesAndOtherTypedReadsGiveTheDefault) {
    PrefsStore* s = &this->Store();
    constexpr PrefsType kTypes[] = {PrefsType::Int,  PrefsType::Float, PrefsType::String,
                                    PrefsType::Bool, PrefsType::Color, PrefsType::IntArray};
    for (PrefsType before : kTypes) {
        for (PrefsType after : kTypes) {
            const std::string key =
                std::string(PrefsTypeName(before)) + ">" + std::string(PrefsTypeName(after));
            SetSample(*s, before, key);
            SetSample(*s, after, key);
        }
    }
    this->Reopen();
    s = &this->Store();
    for (PrefsType before : kTypes) {
        for (PrefsType after : kTypes) {
            const std::string key =
                std::string(PrefsTypeName(before)) + ">" + std::string(PrefsTypeName(after));
            EXPECT_TRUE(s->HasKey(key)) << key;
            for (PrefsType read : kTypes) {
                EXPECT_EQ(ReadAs(*s, read, key), read == after ? Reads::Sample : Reads::Default)
                    << key << " read as " << PrefsTypeName(read);
            }
        }
    }
    // Each wrong-typed read was reported, once per key and type read.
    std::vector<std::string> expected;
    for (PrefsType before : kTypes) {
        for (PrefsType after : kTypes) {
            for (PrefsType read : kTypes) {
                if (read == after) continue;
                const std::string key =
                    std::string(PrefsTypeName(before)) + ">" + std::string(PrefsTypeName(after));
                expected.push_back(
                    "Profile key \"" + key + "\" holds " +
                    (after == PrefsType::Int || after == PrefsType::IntArray ? "an " : "a ") +
                    std::string(PrefsTypeName(after)) + ", read as " +
                    std::string(PrefsTypeName(read)) + ": using the default ");
            }
        }
    }
    const std::vector<std::string> reports = this->TakeReports();
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_TRUE(reports[i].starts_with(expected[i])) << reports[i] << "\n" << expected[i];
    }
    for (PrefsType read : kTypes) ReadAs(*s, read, "string>int");
    EXPECT_TRUE(this->TakeReports().empty()) << "the same mismatches are not reported again";

    const auto entries = s->Dump();
    ASSERT_EQ(entries.size(), 36u) << "a key holds exactly one value";
    for (const auto& e : entries) {
        EXPECT_EQ(e.type, e.key.substr(e.key.find('>') + 1)) << e.key;
    }
}

TYPED_TEST(PrefsStoreSemantics, HasKeyDeleteKeyAndDeleteAll) {
    PrefsStore* s = &this->Store();
    s->Set<int>("int", 3);
    s->Set<float>("float", 3.5f);
    s->Set<std::string>("string", "");
    s->Set<bool>("bool", false);
    s->Set<Color>("color", Color::Black());
    s->Set<std::vector<int>>("intarray", {});
    for (const char* key : {"int", "float", "string", "bool", "color", "intarray"}) {
        EXPECT_TRUE(s->HasKey(key)) << key;
    }

    s->DeleteKey("float");
    s->DeleteKey("never-set");  // deleting a missing key is a no-op
    this->Reopen();
    s = &this->Store();
    EXPECT_FALSE(s->HasKey("float"));
    EXPECT_EQ(s->Get<float>("float", 9.0f), 9.0f);
    EXPECT_EQ(s->Get<int>("int"), 3);
    EXPECT_EQ(s->Dump().size(), 5u);

    s->DeleteAll();
    this->Reopen();
    s = &this->Store();
    EXPECT_TRUE(s->Dump().empty());
    EXPECT_FALSE(s->HasKey("int"));
    EXPECT_EQ(s->Get<int>("int", -1), -1);

    s->Set<int>("int", 4);  // the store stays usable after clearing
    this->Reopen();
    s = &this->Store();
    EXPECT_EQ(s->Get<int>("int"), 4);
}

TYPED_TEST(PrefsStoreSemantics, DumpListsEveryKeySortedWithTypeAndText) {
    PrefsStore* s = &this->Store();
    s->Set<std::vector<int>>("b", {1, -2, 3});
    s->Set<std::string>("\u00e4", "umlaut sorts after ASCII");
    s->Set<float>("a", 0.1f);
    s->Set<int>("B", -5);
    s->Set<Color>("c", {1, 0.5f, 0, 1});
    s->Set<bool>("A", true);
    s->Set<std::vector<int>>("e", {});
    this->Reopen();
    s = &this->Store();
    const std::vector<PrefsStore::Entry> want = {
        {"A", "bool", "true"},
        {"B", "int", "-5"},
        {"a", "float", "0.1"},
        {"b", "intarray", "[1, -2, 3]"},
        {"c", "color", "(1, 0.5, 0, 1)"},
        {"e", "intarray", "[]"},
        {"\u00e4", "string", "umlaut sorts after ASCII"},
    };
    const auto got = s->Dump();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
}

// --- the typed layer ----------------------------------------------------------------------

struct TypedCase {
    const char* name;
    PrefsValue value;
    PrefsValue otherDefault;  // differs from value, to tell a stored value from a fallback
};

const TypedCase kTypedCases[] = {
    {"int", PrefsValue(std::in_place_type<int>, -123456), PrefsValue(std::in_place_type<int>, 9)},
    {"float", PrefsValue(std::in_place_type<float>, 0.1f),
     PrefsValue(std::in_place_type<float>, 2)},
    {"string", PrefsValue(std::in_place_type<std::string>, "T\u00fcrk\u00e7e"),
     PrefsValue(std::in_place_type<std::string>, "dflt")},
    {"bool", PrefsValue(std::in_place_type<bool>, true),
     PrefsValue(std::in_place_type<bool>, false)},
    {"color", PrefsValue(std::in_place_type<Color>, Color{0.1f, 0.2f, 0.3f, 0.4f}),
     PrefsValue(std::in_place_type<Color>, Color::Black())},
    {"intarray", PrefsValue(std::in_place_type<std::vector<int>>, std::vector<int>{3, -1, INT_MAX}),
     PrefsValue(std::in_place_type<std::vector<int>>, std::vector<int>{})},
};

TYPED_TEST(PrefsStoreSemantics, EveryTypeRoundTripsThroughDeclaredAndRunTimeKeys) {
    PrefsStore* s = &this->Store();
    for (const TypedCase& c : kTypedCases) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                const PrefKey<T> declared{c.name, std::get<T>(c.otherDefault)};
                EXPECT_EQ(s->Get(declared), std::get<T>(c.otherDefault)) << c.name;
                EXPECT_EQ(s->Find(declared), std::nullopt) << c.name;
                s->Set(declared, value);
                s->Set<T>(std::string(c.name) + "_dyn", value);
            },
            c.value);
    }
    this->Reopen();
    s = &this->Store();
    for (const TypedCase& c : kTypedCases) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                const PrefKey<T> declared{c.name, std::get<T>(c.otherDefault)};
                const std::string dynamic = std::string(c.name) + "_dyn";
                EXPECT_EQ(s->Get(declared), value) << c.name;
                EXPECT_EQ(s->Find(declared), value) << c.name;
                EXPECT_EQ(s->Get<T>(dynamic, std::get<T>(c.otherDefault)), value) << c.name;
                EXPECT_EQ(s->Read(dynamic), c.value) << c.name;
                EXPECT_TRUE(s->HasKey(declared)) << c.name;
                s->DeleteKey(declared);
                EXPECT_FALSE(s->HasKey(c.name)) << c.name;
                EXPECT_EQ(s->Get(declared), std::get<T>(c.otherDefault)) << c.name;
            },
            c.value);
    }
    const auto entries = s->Dump();
    ASSERT_EQ(entries.size(), std::size(kTypedCases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].key, std::string(entries[i].type) + "_dyn");
    }
}

TYPED_TEST(PrefsStoreSemantics, AWrongTypeReadGivesTheDefaultAndIsReportedOnce) {
    constexpr PrefKey<int> kCurrency{"Currency", 0};
    PrefsStore* s = &this->Store();
    s->Set<std::string>("Currency", "lots");
    EXPECT_EQ(s->Get(kCurrency), 0);
    EXPECT_EQ(this->TakeReports(),
              std::vector<std::string>{
                  R"(Profile key "Currency" holds a string, read as int: using the default 0)"});

    // The same mismatch again, through the key, its name or a Find: already told.
    EXPECT_EQ(s->Get(kCurrency), 0);
    EXPECT_EQ(s->Get<int>("Currency", 7), 7);
    EXPECT_EQ(s->Find(kCurrency), std::nullopt);
    EXPECT_EQ(this->TakeReports(), std::vector<std::string>{});

    // Another type read from the same key is another mistake.
    EXPECT_EQ(s->Get<Color>("Currency"), Color::White());
    EXPECT_EQ(this->TakeReports(),
              std::vector<std::string>{R"(Profile key "Currency" holds a string, read as color: )"
                                       R"(using the default (1, 1, 1, 1))"});

    // A write of the right type clears it: the value reads, and a later wrong write is news.
    s->Set(kCurrency, 5);
    EXPECT_EQ(s->Get(kCurrency), 5);
    EXPECT_EQ(this->TakeReports(), std::vector<std::string>{});
    s->Set<std::string>("Currency", "lots again");
    EXPECT_EQ(s->Get(kCurrency), 0);
    EXPECT_EQ(this->TakeReports().size(), 1u);

    // Each key keeps its own record; a string default is shown quoted, a Find says what it did.
    s->Set<int>("Nick", 3);
    s->Set<float>("Camber", -2.5f);
    EXPECT_EQ(s->Get<std::string>("Nick", "Driftking"), "Driftking");
    EXPECT_EQ(s->Find<int>("Camber"), std::nullopt);
    EXPECT_EQ(
        this->TakeReports(),
        (std::vector<std::string>{
            R"(Profile key "Nick" holds an int, read as string: using the default "Driftking")",
            R"(Profile key "Camber" holds a float, read as int: treated as missing)"}));

    // Deleting forgets too.
    s->DeleteKey("Nick");
    s->Set<int>("Nick", 4);
    EXPECT_EQ(s->Get<std::string>("Nick"), "");
    s->DeleteAll();
    s->Set<float>("Camber", -1.0f);
    EXPECT_EQ(s->Find<int>("Camber"), std::nullopt);
    EXPECT_EQ(this->TakeReports().size(), 2u);
}

TEST(PrefsStore, WithoutAnErrorHandlerAMismatchGoesToStderr) {
    MemoryPrefsStore store;
    store.Set<bool>("Night", true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store.Get<int>("Night", 2), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Profile key \"Night\" holds a bool, read as int: using the default 2\n");
}

}  // namespace
}  // namespace kx
