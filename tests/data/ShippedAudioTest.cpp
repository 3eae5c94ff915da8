// The shipped clips: the table loads clean, every sound file it has is the PCM the audio
// backends read and as long as the table says, and the clips the game plays by name exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/audio/AudioClip.h"

namespace kx {
namespace {

// KX_SOURCE_DIR is set by the build, so the clips are found in the source tree whatever directory
// the test runs from.
const std::string kAudio = std::string(KX_SOURCE_DIR) + "/data/audio";

// What ReadWav found. An empty error means a PCM fmt chunk and a data chunk were both read; with
// "not PCM" the other fields can still be filled in.
struct WavInfo {
    int channels = 0, rate = 0, bits = 0;
    double seconds = 0;
    std::string error;
};

// Reads four bytes, lowest first; the caller makes sure at + 3 is inside the string. Each char
// goes through uint8_t because a signed char of 0x80 or more would otherwise spread ones over the
// higher bytes. Bytes 22 56 00 00 (hex) give 0x5622, which is 22050.
uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

/// The format and length of a RIFF/WAVE file, walking its chunks.
WavInfo ReadWav(const std::string& path) {
    WavInfo w;
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves b empty and ends here too. The size test has to come
    // first, since compare throws when its start lies beyond the string.
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        w.error = "not a RIFF/WAVE file";
        return w;
    }
    size_t at = 12;
    int blockAlign = 0;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = U32(b, at + 4);
        // Checked before any field is read, so the fixed offsets below stay inside the string.
        if (at + 8 + size > b.size()) {
            w.error = "chunk '" + id + "' runs past the end";
            return w;
        }
        // The last field read ends 16 bytes into the chunk body, hence the minimum size.
        if (id == "fmt " && size >= 16) {
            if (U16(b, at + 8) != 1) w.error = "not PCM";
            w.channels = U16(b, at + 10);
            w.rate = int(U32(b, at + 12));
            blockAlign = U16(b, at + 20);
            w.bits = U16(b, at + 22);
        } else if (id == "data") {
            // Also guards the two divisions below: a fmt chunk with a zero rate or block size ends
            // here as well.
            if (blockAlign == 0 || w.rate == 0) {
                w.error = "data before fmt";
                return w;
            }
            // Whole sample frames over the rate: 44100 bytes at 2 bytes a frame are 22050 frames,
            // or 1.0 s at 22050 Hz.
            w.seconds = double(size / uint32_t(blockAlign)) / w.rate;
            return w;
        }
        // Chunks start on even offsets, so an odd size has one pad byte after it: size 5 moves on
        // by 14, not 13.
        at += 8 + size + (size & 1);
    }
    w.error = "no data chunk";
    return w;
}

TEST(ShippedAudio, EveryListedFileIsMonoPcmAsLongAsTheTableSays) {
    const ClipTable table = LoadClipTable(kAudio + "/clips.json");
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(table.errors.empty()) << table.errors.front();
    int files = 0;
    for (const AudioClip& c : table.clips) {
        const std::string path = kAudio + "/" + c.name + ".wav";
        // A clip may be listed without a sound file; the count at the end keeps the test from
        // passing when none is there.
        if (!std::filesystem::exists(path)) continue;
        ++files;
        const WavInfo w = ReadWav(path);
        ASSERT_TRUE(w.error.empty()) << path << ": " << w.error;
        EXPECT_EQ(w.channels, 1) << c.name;
        EXPECT_EQ(w.rate, 22050) << c.name;
        EXPECT_EQ(w.bits, 16) << c.name;
        EXPECT_NEAR(w.seconds, c.length, 0.001) << c.name;
    }
    EXPECT_GT(files, 0);
}

// The other direction: a .wav directly in the folder must have a table entry with the same name,
// extension left off.
TEST(ShippedAudio, EverySoundFileIsListed) {
    const ClipTable table = LoadClipTable(kAudio + "/clips.json");
    for (const auto& e : std::filesystem::directory_iterator(kAudio)) {
        if (e.path().extension() != ".wav") continue;
        const std::string name = e.path().stem().string();
        const bool listed = std::any_of(table.clips.begin(), table.clips.end(),
                                        [&](const AudioClip& c) { return c.name == name; });
        EXPECT_TRUE(listed) << name << ".wav is not in clips.json";
    }
}

// Here a missing file is a failure, because ReadWav reports it as an error instead of the loop
// skipping it.
TEST(ShippedAudio, TheClipsTheGamePlaysByNameHaveSound) {
    struct Need {
        const char* name;
        // Both bounds are inclusive.
        double minSeconds, maxSeconds;
    };
    // Interface sounds go by the index a button plays; some play only a part of the clip.
    const Need needs[] = {
        {"menu_theme", 20, 40},
        {"gameplay_track_1", 20, 40},
        {"gameplay_track_2", 20, 40},
        {"ui2_upgrade_handling", 0.1, 5},
        {"ui4_mission_select", 0.1, 5},
        {"ui5_wheel_change", 1.1, 5},
        {"ui6_upgrade_engine", 0.1, 5},
        {"ui7_upgrade_brake", 0.1, 5},
        {"ui9_body_part", 2, 5},
        {"ui18_neon", 0.1, 5},
        {"ui19_purchase", 0.1, 5},
        {"ui20_checkpoint", 0.1, 5},
        {"ui21_mission_success", 0.1, 5},
        {"ui22_mission_failure", 0.1, 5},
        {"ui23_paint", 1.2, 5},
        {"ui24_not_enough_money", 0.1, 5},
        {"crash_1", 0.2, 3},
        {"crash_2", 0.2, 3},
        {"crash_3", 0.2, 3},
    };
    for (const Need& n : needs) {
        const WavInfo w = ReadWav(kAudio + "/" + n.name + ".wav");
        ASSERT_TRUE(w.error.empty()) << n.name << ": " << w.error;
        EXPECT_GE(w.seconds, n.minSeconds) << n.name;
        EXPECT_LE(w.seconds, n.maxSeconds) << n.name;
    }
}

}  // namespace
}  // namespace kx
