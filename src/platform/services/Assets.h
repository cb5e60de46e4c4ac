// Named assets that data files and components refer to: sprites, textures, audio clips.
// An asset is identified by its name; its content (pixels, samples) is attached by the
// backend that needs it, often from a file named after it, so a name never leads out of its
// folder. Assets are shared read-only once made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// A picture. Pixels are RGBA, 8 bits a channel, straight (not premultiplied) alpha, row by
// row from the top; a sprite without pixels draws as its image's colour. A sprite with a
// border is nine-sliced: the corners keep their size and the edges and centre stretch.
struct Sprite {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAABBGGRR: bytes R, G, B, A in memory order
  struct Border {
    int left = 0, bottom = 0, right = 0, top = 0;
  } border;
  // A sprite without pixels is read by the renderer when first drawn: from this PNG file,
  // or, when it is empty, from the assets' sprites/NAME.png.
  std::filesystem::path file = {};
  bool hasPixels() const { return !pixels.empty(); }
};
using SpriteRef = std::shared_ptr<const Sprite>;

// A picture that its owner may redraw (an FX drawing itself frame by frame): pixels as in
// a Sprite (bytes R, G, B, A), and a version that the owner raises after each change, so
// that a renderer uploads it again only then.
struct Texture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint64_t version = 0;
  bool opaque = false;  // every pixel's alpha is 255
  // Called by a renderer right before it would show the texture, so that an owner can draw
  // only the frames that are seen (headless runs draw almost none).
  std::function<void()> redraw;
  bool hasPixels() const { return !pixels.empty(); }
};
using TextureRef = std::shared_ptr<const Texture>;

// A sound. Decoded samples are 16-bit signed integers, interleaved by channel (1 or 2
// channels), at the clip's own rate; 32767 is full scale (1.0 at the mixer's output), half
// the memory of float samples for the same sound. A clip without samples plays as silence.
// A streamed clip (a music track) holds only its first frames in `samples`; the mixer has
// the rest decoded from `streamFile` while it plays.
struct AudioClip {
  static constexpr float kFullScale = 32767.0f;
  std::string name;
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
  std::filesystem::path streamFile = {};
  size_t streamFrames = 0;  // a streamed clip's whole length
  bool streamed() const { return !streamFile.empty(); }
  // The frames in `samples`.
  size_t decodedFrames() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
  size_t frameCount() const { return streamed() ? streamFrames : decodedFrames(); }
  bool hasSamples() const { return decodedFrames() > 0 && sampleRate > 0; }
};
using ClipRef = std::shared_ptr<const AudioClip>;

// The name of a possibly empty asset reference ("" for none).
template <class T>
const std::string& AssetName(const std::shared_ptr<const T>& asset) {
  static const std::string none;
  return asset ? asset->name : none;
}

// Why `name` cannot name an asset, or nothing when it can: a name is a path below its asset
// folder ("fx/plasma"), so a ".." part, an absolute path or a NUL byte is refused.
std::optional<std::string> UnsafeAssetName(std::string_view name);

// One asset object per name, so that two references to "card" are the same sprite. The
// getters give null for an empty name or one that UnsafeAssetName refuses, wherever the
// name came from.
class AssetStore {
 public:
  // The sprite of that name: one added with AddSprite, or one without pixels that the
  // renderer fills from a file when it can.
  SpriteRef GetSprite(const std::string& name);
  // Adds a sprite made by the app (generated art). Adding replaces an earlier one only
  // while no reference to the earlier one has been handed out.
  void AddSprite(Sprite sprite);
  void AddSprite(SpriteRef sprite);
  TextureRef GetTexture(const std::string& name);
  ClipRef GetClip(const std::string& name);

 private:
  std::map<std::string, SpriteRef, std::less<>> sprites_;
  std::map<std::string, TextureRef, std::less<>> textures_;
  std::map<std::string, ClipRef, std::less<>> clips_;
};

}  // namespace kestrel::platform
