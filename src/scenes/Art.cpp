#include "scenes/Art.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fx/effects/Collection.h"
#include "scenes/parts/ScreenParts.h"

namespace kestrel {
namespace {

struct Piece {
  std::string name;
  platform::Sprite (*draw)();
};

// Every piece of art by name, in drawing order: the shapes, the icons, the app icon, then
// the picture of every FX of the table that draws one, named as its catalogue entry's icon.
const std::vector<Piece>& Pieces() {
  static const std::vector<Piece> pieces = [] {
    std::vector<Piece> all;
    for (const auto art : {ShapeArt(), IconArt(), AppIconArt()}) {
      for (const ArtPiece& piece : art) all.push_back({std::string(piece.name), piece.draw});
    }
    for (const FxEntry& fx : FxCollection()) {
      if (fx.picture) all.push_back({FxPictureName(fx.name), fx.picture});
    }
    return all;
  }();
  return pieces;
}

platform::Sprite Draw(const Piece& piece) {
  platform::Sprite sprite = piece.draw();
  sprite.name = piece.name;
  return sprite;
}

}  // namespace

void AddKestrelArt(platform::AssetStore& assets, const std::set<std::string, std::less<>>& except) {
  // Each drawn once per process, when first wanted: sprites are read-only, so every store can
  // share them.
  static std::mutex mutex;
  const std::vector<Piece>& pieces = Pieces();
  static std::vector<platform::SpriteRef> drawn(pieces.size());
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (except.contains(pieces[i].name)) continue;
    if (!drawn[i]) drawn[i] = std::make_shared<const platform::Sprite>(Draw(pieces[i]));
    assets.AddSprite(drawn[i]);
  }
}

std::vector<std::string> KestrelArtNames() {
  std::vector<std::string> names;
  for (const Piece& piece : Pieces()) names.push_back(piece.name);
  return names;
}

std::optional<platform::Sprite> MakeKestrelSprite(std::string_view name) {
  for (const Piece& piece : Pieces()) {
    if (piece.name == name) return Draw(piece);
  }
  return std::nullopt;
}

}  // namespace kestrel
