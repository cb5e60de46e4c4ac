// Named assets that data files and components refer to: sprites, textures, audio clips.
// An asset is identified by its name; its content (pixels, samples) is attached by the
// backend that needs it. Assets are shared read-only once made.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace kestrel::platform {

struct Sprite {
  std::string name;
};
using SpriteRef = std::shared_ptr<const Sprite>;

struct Texture {
  std::string name;
};
using TextureRef = std::shared_ptr<const Texture>;

struct AudioClip {
  std::string name;
};
using ClipRef = std::shared_ptr<const AudioClip>;

// The name of a possibly empty asset reference ("" for none).
template <class T>
const std::string& AssetName(const std::shared_ptr<const T>& asset) {
  static const std::string none;
  return asset ? asset->name : none;
}

// One asset object per name, so that two references to "card" are the same sprite.
class AssetStore {
 public:
  SpriteRef GetSprite(const std::string& name);
  TextureRef GetTexture(const std::string& name);
  ClipRef GetClip(const std::string& name);

 private:
  std::map<std::string, SpriteRef, std::less<>> sprites_;
  std::map<std::string, TextureRef, std::less<>> textures_;
  std::map<std::string, ClipRef, std::less<>> clips_;
};

}  // namespace kestrel::platform
