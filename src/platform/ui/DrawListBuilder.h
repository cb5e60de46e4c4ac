// Makes each frame's DrawList from the object tree: lays the tree out, walks it in drawing
// order (canvases by sorting order), builds every graphic's vertex list only when the
// graphic changed (and hands it to the object's mesh modifiers then), applies group
// opacity, leaves out what cannot be seen (off the screen, outside its RectMasks, fully
// transparent, or beneath a later opaque graphic that covers the whole screen) and adds
// the overlay's labels. It knows pictures only by engine-level keys; what only a backend
// can tell (a sprite file's size, a text's rasterized size) it asks a PictureSource.
// It never draws and never includes a backend's headers.
//
// Shown objects. While it builds a frame's list the builder calls GameObject::MarkShown
// on every object one of whose enabled graphics is in the finished list: the object is
// active in the hierarchy, its graphic has a picture to show (a text without a font has
// none), its group opacity and some of its vertex colours are above zero, some of it lies
// on the screen and inside its masks, and no opaque full-screen graphic drawn after it
// hides it. The list is built every frame, also when the backend then skips drawing it
// because it equals the last one, so a frame that left the screen as it was still counts
// as showing what the screen shows.
// The number marked is Engine::framesBegun(): the frame whose render phase built the list,
// or, for a list built between frames (a headless screenshot), the frame just run. So an
// object is on screen exactly when
//   object.lastShownFrame() != 0 && object.lastShownFrame() == engine.framesBegun()
// (0 means never shown; it is also what a list built before the first frame would mark).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/core/Overlay.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Mesh.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

class Engine;
class GameObject;
class Graphic;

struct PictureInfo {
  int width = 0;
  int height = 0;
  bool opaque = false;  // every pixel's alpha is 255
  // For a picture that is opaque but for its four corners (a rounded card): the side of
  // the corner squares that hold every see-through pixel; 0 when there is no such core.
  int opaqueInset = 0;
};

// What a text looks like once rasterized: white, wrapped at `wrapWidth` pixels (0: only
// at line breaks), tinted by the vertex colours when drawn.
struct TextRaster {
  std::string text = {};
  int fontSize = 0;
  bool bold = false;
  int wrapWidth = 0;
  TextAlign align = TextAlign::Center;
  // A text with a caret is laid out line by line by the backend, which draws the caret.
  TextCaret caret = {};
};

// A sprite made at the size it is shown, with its tint (0xAARRGGBB) multiplied in.
struct SpriteSize {
  int width = 0;
  int height = 0;
  uint32_t tint = 0xFFFFFFFFu;
};

enum class Making { FindOnly, MakeIfMissing };

// The backend's side of pictures, asked while a list is built.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The sprite's picture, loaded on first use; nothing when it has none (it is then drawn
  // as its image's colour).
  virtual std::optional<PictureInfo> SpritePicture(const SpriteRef& sprite) = 0;
  // The sprite made at `size`, made now only when `making` allows; nothing when there is
  // none. A copy that no list asked for in a while may be let go.
  virtual std::optional<PictureInfo> SpriteCopy(const SpriteRef& sprite, const SpriteSize& size,
                                                Making making) = 0;
  // Rasterizes the text, kept under `number` (never used for another raster) until
  // ReleaseText(number); nothing when it cannot be drawn (no font).
  virtual std::optional<PictureInfo> TextPicture(uint64_t number, const TextRaster& raster) = 0;
  virtual void ReleaseText(uint64_t number) = 0;
};

// Pictures drawn as copies made at the size they are shown, rather than stretched as they
// are drawn: at their size in logical pixels, worth it where output pixels are logical
// pixels (a headless surface); or at their size in output pixels, in an output of the
// screen's proportions that SDL scales the logical screen into (a window drawn in
// software), so that each is copied pixel for pixel.
enum class SpriteCopies : uint8_t { Off, AtShownSize, AtOutputSize };
// Opaque live textures shown a whole number of times their size in output pixels, untinted
// and unclipped, as one enlargement straight into the output (of the logical screen's
// proportions: a headless surface, a window drawn in software).
enum class LiveEnlarging : uint8_t { Off, IntoOutput };

struct DrawListSettings {
  SpriteCopies spriteCopies = SpriteCopies::Off;
  LiveEnlarging liveEnlarging = LiveEnlarging::Off;
};

struct OutputSize {
  int width = 0;
  int height = 0;
};

class DrawListBuilder {
 public:
  explicit DrawListBuilder(DrawListSettings settings = {});
  DrawListBuilder(const DrawListBuilder&) = delete;
  DrawListBuilder& operator=(const DrawListBuilder&) = delete;
  ~DrawListBuilder();

  // Lays the tree out and builds this frame's list (then `list()`), marking what it shows;
  // true when the list differs from the one built before it.
  bool Build(Engine& engine, const Overlay& overlay, PictureSource& pictures, OutputSize output);

  // The list the last Build made.
  const DrawList& list() const { return last_; }
  // Vertex lists built since the builder was made.
  uint64_t meshBuilds() const { return meshBuilds_; }

 private:
  // What the builder keeps of a graphic between frames (held by value: every graphic's
  // entry is looked up every frame).
  struct GraphicEntry {
    uint64_t lastSeen = 0;
    bool built = false;
    Rect localRect;
    Rect uvRect;
    Vector2 textureOffset;  // of a material renderer's main texture
    TextureKey content;     // the picture the vertex list was built for
    std::vector<HandleId> modifiers;
    Mesh mesh;
    bool valid = true;          // the indices stay inside the vertex list
    bool opaqueColours = true;  // every vertex alpha is 255
    bool anyVisible = true;     // some vertex alpha is above 0
    Rect bounds;                // of the vertices, local
    int shownWidth = 0;         // the pixel size its sprite was shown at last frame
    int shownHeight = 0;
    // The text raster it shows, numbered for the picture source.
    bool textKeyed = false;
    TextRaster text;
    uint64_t textNumber = 0;
    std::optional<PictureInfo> textPicture;

    void Measure();
  };
  struct OverlayText {
    uint64_t number = 0;
    std::optional<PictureInfo> picture;
    uint64_t lastUsed = 0;
  };

  void AddObject(const GameObject& object, const DrawState& state, PictureSource& pictures);
  void AddGraphic(Graphic& graphic, const GameObject& object, const DrawState& state,
                  PictureSource& pictures);
  void AddOverlay(const Overlay& overlay, PictureSource& pictures);
  std::optional<PictureInfo> TextPicture(GraphicEntry& entry, const Text& text, float width,
                                         PictureSource& pictures);
  void Evict(PictureSource& pictures);

  DrawListSettings settings_;
  std::unordered_map<uint64_t, GraphicEntry> graphics_;  // by the graphic's handle
  std::map<std::tuple<std::string, int, int>, OverlayText> overlayTexts_;
  DrawList next_;
  DrawList last_;
  std::vector<GameObject*> shown_;  // by the list being built, marked once it is done
  uint64_t frame_ = 0;
  uint64_t textNumbers_ = 0;
  uint64_t meshBuilds_ = 0;
};

}  // namespace kestrel::platform
