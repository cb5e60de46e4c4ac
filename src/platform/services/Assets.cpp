#include "platform/services/Assets.h"

namespace kestrel::platform {

namespace {
template <class T>
std::shared_ptr<const T> GetOrMake(std::map<std::string, std::shared_ptr<const T>, std::less<>>& m,
                                   const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = m.find(name);
  if (it != m.end()) return it->second;
  auto asset = std::make_shared<T>();
  asset->name = name;
  m.emplace(name, asset);
  return asset;
}
}  // namespace

void AssetStore::AddSprite(Sprite sprite) {
  AddSprite(std::make_shared<const Sprite>(std::move(sprite)));
}

void AssetStore::AddSprite(SpriteRef sprite) {
  if (!sprite) return;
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
