// The SDL2 renderer backend: draws the user-interface tree and the overlay, either into a
// portrait window (logical 1080 x 1920 letterboxed into the window) or into an offscreen
// software surface of that size (headless runs, tests, screenshots).
// Each frame its DrawListBuilder (platform/ui) lays the tree out and makes the frame's draw
// list; this backend only executes it: it owns the SDL textures that the list names by
// engine keys (sprites, text rasters from SDL2_ttf, live textures, sprites made at the size
// they are shown), and enlarges live textures straight into the headless surface. A frame
// whose draw list equals the previous one is not drawn again; on SDL's software renderer
// (headless at the logical size, a window drawn into its surface) a frame is drawn, and
// shown, only where its list differs from the last one drawn, with the same pixels a whole
// redraw would give. All SDL state lives in one
// backend struct in SdlRenderer.cpp: this header never includes SDL, and nothing outside
// the Sdl*.cpp files may.
// Missing font and sprite files are logged once each; the app keeps running without them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Overlay.h"

namespace kestrel::platform {

struct RendererSettings {
  // `fontPath` in settings.json. The bold face is the file beside it with "-Bold" before
  // the extension (DejaVuSans-Bold.ttf); without one, the regular face is emboldened.
  std::filesystem::path fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // Sprites that the app did not make in code are read from ASSETS/sprites/NAME.png.
  std::filesystem::path assetsDir;
  Color background = Color::Black();
  // The width of the offscreen surface; its height keeps the screen's 9:16. The logical
  // screen stays 1080 x 1920 and is scaled into it (a 270-wide surface for the flash check
  // and the thumbnails draws a sixteenth of the pixels).
  int headlessWidth = 1080;
  std::string windowTitle = "Kestrel";
  // The window's size when it opens (it may then be resized).
  int windowWidth = 540;
  int windowHeight = 960;
};

// Why a window is to be drawn in software without trying the GPU's renderer, whose OpenGL
// would be loaded just to be found a software one (some 50 MB of the process): `forced` is
// KESTREL_RENDER_PATH ("software"), or there is no GPU device, no render node ("renderD*")
// in `dri` (/dev/dri). None when the GPU's renderer is to be tried (KESTREL_RENDER_PATH=gpu
// tries it whatever the devices).
std::optional<std::string> SoftwareWithoutTryingTheGpu(std::string_view forced,
                                                       const std::filesystem::path& dri);

// Counters since the renderer was made: what the caches saved, for tests and benchmarks.
struct RenderStats {
  uint64_t framesDrawn = 0;
  uint64_t framesSkipped = 0;      // the draw list equalled the previous frame's
  uint64_t framesDrawnInPart = 0;  // of those drawn, the ones drawn only where they changed
  uint64_t meshBuilds = 0;
  uint64_t textRasterizations = 0;
  uint64_t textureUploads = 0;  // sprites, and sprites scaled to the size they are shown
};

class SdlRenderer final : public FrameRenderer {
 public:
  // An offscreen surface (1080 x 1920 unless the settings say) on SDL's software renderer;
  // needs no display.
  // Null (with the reason in the log) when SDL cannot make one.
  static std::unique_ptr<SdlRenderer> CreateHeadless(const RendererSettings& settings);
  // A resizable 540 x 960 window showing the logical screen letterboxed, accelerated when
  // the machine allows and synchronised to the display. Null (with the reason in the log)
  // when there is no display.
  static std::unique_ptr<SdlRenderer> CreateWindowed(const RendererSettings& settings);

  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;
  ~SdlRenderer() override;

  // Lays the tree out and draws the frame, unless it would look exactly like the last one.
  void Render(Engine& engine, const Overlay& overlay) override;
  // Whether the last Render drew (false: nothing had changed).
  bool lastFrameDrawn() const;
  // Makes the next Render draw even if nothing changed (the window was exposed).
  void Invalidate();
  // Draws the last frame's list again, whole: what a frame drawn in parts must equal.
  void RedrawWhole();
  // Shows the last drawn frame in the window; false when there was nothing new to show or
  // when headless. Whether it waits for the display's refresh is the driver's affair: the
  // caller paces its loop itself.
  bool Present();
  bool windowed() const;

  // Writes the last frame as a PNG: the 1080 x 1920 surface headless, the window's pixels
  // in a window. False, with the reason in the log, when it cannot.
  bool Screenshot(const std::filesystem::path& path);
  // The headless surface's pixel at (x, y) from the top-left, as 0xAARRGGBB; 0 outside it
  // or in a window.
  uint32_t PixelAt(int x, int y) const;
  // The size of the surface drawn into (the headless one, or a window's own when it is
  // drawn in software), and its pixels row by row from the top as the bytes R, G, B, A
  // (alpha 255); 0 and false through a GPU.
  int surfaceWidth() const;
  int surfaceHeight() const;
  bool ReadFrame(std::vector<uint32_t>& rgba) const;

  const RenderStats& stats() const;

  struct Backend;  // every SDL handle and cache, defined in SdlRenderer.cpp

 private:
  explicit SdlRenderer(std::unique_ptr<Backend> backend);
  std::unique_ptr<Backend> sdl_;
};

}  // namespace kestrel::platform
