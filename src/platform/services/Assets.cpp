/*
 * Hands out one shared object per asset name. A getter vets the name, then returns the stored
 * object or makes one that has only its name set.
 */
#include "platform/services/Assets.h"

#include <algorithm>

namespace kestrel::platform {

namespace {
// A refused name returns before the map is touched and leaves no entry behind.
template <class T>
std::shared_ptr<const T> GetOrMake(std::map<std::string, std::shared_ptr<const T>, std::less<>>& m,
                                   const std::string& name) {
  if (name.empty() || UnsafeAssetName(name)) return nullptr;
  auto it = m.find(name);
  if (it != m.end()) return it->second;
  auto asset = std::make_shared<T>();
  asset->name = name;
  m.emplace(name, asset);
  return asset;
}
}  // namespace

std::optional<std::string> UnsafeAssetName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  if (name.starts_with('/')) return "an absolute path leaves the asset folder";
  size_t start = 0;
  // Whole parts are compared, so "a..b" passes while "a/.." is refused at its second part. The
  // last part has no slash after it; the min below ends it at the end of the name.
  while (start <= name.size()) {
    const size_t slash = std::min(name.find('/', start), name.size());
    if (name.substr(start, slash - start) == "..") return "a \"..\" part leaves the asset folder";
    start = slash + 1;
  }
  return std::nullopt;
}

void AssetStore::AddSprite(Sprite sprite) {
  AddSprite(std::make_shared<const Sprite>(std::move(sprite)));
}

void AssetStore::AddSprite(SpriteRef sprite) {
  if (!sprite) return;
  // The name is copied out first because the next line moves the pointer it is read through.
  std::string name = sprite->name;
  sprites_[std::move(name)] = std::move(sprite);
}

SpriteRef AssetStore::GetSprite(const std::string& name) {
  return GetOrMake(sprites_, name);
}
TextureRef AssetStore::GetTexture(const std::string& name) {
  return GetOrMake(textures_, name);
}
ClipRef AssetStore::GetClip(const std::string& name) {
  return GetOrMake(clips_, name);
}

}  // namespace kestrel::platform
