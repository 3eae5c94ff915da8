#pragma once
// The UI's named pictures: an Image's sprite name stands for `<data>/pictures/<name>.png`, decoded
// once with stb_image and kept as a texture for as long as the cache lives. A picture that cannot
// be had is said once in the game's log (name, path and why) and the Image keeps its plain colour.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class Game;

/// A decoded picture: 8-bit RGBA, straight alpha, top row first.
struct PicturePixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

/// The longest side a picture may have; larger files are refused before they are decoded.
inline constexpr int kMaxPictureSide = 4096;

/// The file `name` stands for under `dataDir`: `<dataDir>/pictures/<name>.png`. A name is one or
/// more '/'-separated parts of letters, digits, spaces and `_ - . ( )`, none of them "." or "..",
/// so a name from a scene or a phrase table never reaches outside the pictures folder. Empty with
/// `error` saying what is wrong otherwise.
std::string PicturePath(const std::string& dataDir, std::string_view name, std::string& error);

/// Decodes the PNG at `path` into RGBA; false with `error` saying why (no file, not a picture,
/// larger than kMaxPictureSide).
bool DecodePicture(const std::string& path, PicturePixels& out, std::string& error);

/// How pictures become textures: the window makes GL textures, tests count calls. `make` returns
/// 0 when it cannot.
struct TextureMaker {
    std::function<std::uintptr_t(const PicturePixels&)> make;
    std::function<void(std::uintptr_t)> release;
};

/// A picture as the painter draws it.
struct PictureTexture {
    std::uintptr_t id = 0;
    int width = 0;
    int height = 0;
};

class PictureCache {
public:
    explicit PictureCache(TextureMaker maker);
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    /// The texture of `name` in `game`'s data, loaded on first use; null when the picture cannot
    /// be had, which is said in `game`'s log the first time only.
    const PictureTexture* Find(Game& game, std::string_view name);
    /// Textures made so far.
    int Textures() const { return textures_; }

private:
    struct Entry {
        PictureTexture texture;
        bool ok = false;
    };
    TextureMaker maker_;
    // By data folder and name, so two games' folders never share an entry; failures stay, so
    // they are neither retried every frame nor said twice.
    std::map<std::string, Entry, std::less<>> entries_;
    int textures_ = 0;
};

}  // namespace kx
