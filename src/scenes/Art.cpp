#include "scenes/Art.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fx/effects/Collection.h"
#include "scenes/parts/ScreenParts.h"

namespace kestrel {
namespace {

// The art is drawn on at most this many threads (the caller's among them).
constexpr size_t kMostDrawingThreads = 4;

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

// Draws pieces[i] into drawn[i] for every i of `wanted`, on a few threads at once: the
// pieces share nothing, and the app's first frame waits for them. Each thread takes the
// next piece not yet taken, the calling thread among them.
void DrawSideBySide(const std::vector<Piece>& pieces, const std::vector<size_t>& wanted,
                    std::vector<platform::SpriteRef>& drawn) {
  std::atomic<size_t> next = 0;
  std::mutex failing;
  std::exception_ptr failure;  // the first, thrown again on the calling thread
  const auto drawSome = [&] {
    try {
      for (size_t at = next++; at < wanted.size(); at = next++) {
        const size_t i = wanted[at];
        drawn[i] = std::make_shared<const platform::Sprite>(Draw(pieces[i]));
      }
    } catch (...) {
      std::lock_guard lock(failing);
      if (!failure) failure = std::current_exception();
    }
  };
  const size_t threads = std::min<size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), kMostDrawingThreads, wanted.size()});
  {
    std::vector<std::jthread> helpers;
    try {
      for (size_t t = 1; t < threads; ++t) helpers.emplace_back(drawSome);
    } catch (const std::system_error&) {
      // No thread to be had: the ones there are, and this one, draw the rest.
    }
    drawSome();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void AddKestrelArt(platform::AssetStore& assets, const std::set<std::string, std::less<>>& except) {
  // Each drawn once per process, when first wanted: sprites are read-only, so every store can
  // share them.
  static std::mutex mutex;
  const std::vector<Piece>& pieces = Pieces();
  static std::vector<platform::SpriteRef> drawn(pieces.size());
  std::lock_guard lock(mutex);
  std::vector<size_t> wanted;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!except.contains(pieces[i].name) && !drawn[i]) wanted.push_back(i);
  }
  DrawSideBySide(pieces, wanted, drawn);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!except.contains(pieces[i].name)) assets.AddSprite(drawn[i]);
  }
}

std::vector<platform::Sprite> DrawKestrelArt(const std::set<std::string, std::less<>>& except) {
  const std::vector<Piece>& pieces = Pieces();
  std::vector<size_t> wanted;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!except.contains(pieces[i].name)) wanted.push_back(i);
  }
  std::vector<platform::SpriteRef> drawn(pieces.size());
  DrawSideBySide(pieces, wanted, drawn);
  std::vector<platform::Sprite> sprites;
  for (const size_t i : wanted) sprites.push_back(*drawn[i]);
  return sprites;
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
