/*
 * Turns a picture name into a texture, doing the slow work once per data folder and name. Find
 * looks in the map first; on a miss PicturePath checks the name and builds the path, DecodePicture
 * reads the pixels, and the maker's callback turns them into a texture id. Each step reports
 * failure through the same error string, which Find logs. The decoded pixels last only for that
 * call, while the entry stays until the destructor releases its texture.
 */
#include "render/PictureCache.h"

#include <stb_image.h>

#include <filesystem>

#include "core/runtime/Game.h"

namespace kx {

namespace {

bool NameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes above ASCII are UTF-8 letters (a Turkish name); control bytes and separators are not.
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-' || c == '.' || c == '(' ||
           c == ')';
}

}  // namespace

std::string PicturePath(const std::string& dataDir, std::string_view name, std::string& error) {
    if (name.empty()) {
        error = "the picture name is empty";
        return {};
    }
    size_t start = 0;
    // The <= lets a trailing slash be caught: for "a/" the second pass starts at 2, equal to the
    // size, and finds an empty part. For "a/b" start goes 0, 2, 4 and the loop ends.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            error = "the picture name has an empty, \".\" or \"..\" part";
            return {};
        }
        for (char c : part)
            if (!NameChar(c)) {
                error =
                    "the picture name has a character other than letters, digits, spaces and "
                    "_ - . ( ) /";
                return {};
            }
        start = end + 1;
    }
    return (std::filesystem::path(dataDir) / "pictures" / (std::string(name) + ".png")).string();
}

bool DecodePicture(const std::string& path, PicturePixels& out, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no such file";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The size first, so a huge picture is refused before anything is allocated for it.
    if (!stbi_info(path.c_str(), &w, &h, &channels)) {
        error = std::string("not a picture stb_image reads (") + stbi_failure_reason() + ")";
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
        error = std::to_string(w) + "x" + std::to_string(h) + " is larger than " +
                std::to_string(kMaxPictureSide) + " on a side";
        return false;
    }
    // The final 4 makes stb_image expand any file to RGBA, so the buffer holds w * h * 4 bytes
    // whatever channels reports.
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!px) {
        error = std::string("cannot be decoded (") + stbi_failure_reason() + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    return true;
}

PictureCache::PictureCache(TextureMaker maker) : maker_(std::move(maker)) {}

PictureCache::~PictureCache() {
    if (!maker_.release) return;
    // Failed entries hold no texture, so they are skipped.
    for (const auto& [path, e] : entries_)
        if (e.ok) maker_.release(e.texture.id);
}

const PictureTexture* PictureCache::Find(Game& game, std::string_view name) {
    // Looked up before anything is resolved: this runs for every pictured image every frame.
    std::string key = game.DataDir();
    // A newline cannot occur in an accepted name, so it marks where the folder ends and the name
    // begins.
    key += '\n';
    key += name;
    if (auto it = entries_.find(key); it != entries_.end())
        return it->second.ok ? &it->second.texture : nullptr;
    std::string error;
    const std::string path = PicturePath(game.DataDir(), name, error);
    // The entry is made before decoding, with ok false, so every failure below is remembered. Map
    // nodes do not move, so returned pointers survive later insertions.
    Entry& e = entries_[key];
    PicturePixels pixels;
    if (!path.empty() && DecodePicture(path, pixels, error)) {
        // Id 0 means no texture, which is also the result when no make callback was given.
        e.texture = {maker_.make ? maker_.make(pixels) : 0, pixels.width, pixels.height};
        e.ok = e.texture.id != 0;
        if (e.ok)
            ++textures_;
        else
            error = "no texture could be made of it";
    }
    if (!e.ok)
        game.Log("picture '" + std::string(name) + "' (" + (path.empty() ? "no path" : path) +
                 "): " + error + "; drawn as its plain colour");
    return e.ok ? &e.texture : nullptr;
}

}  // namespace kx
