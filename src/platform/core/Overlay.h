// The immediate-mode overlay: labels drawn above the user interface, rebuilt every frame
// by the components' OnGUI hooks. Rectangles are in screen pixels from the top-left.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace kestrel::platform {

struct TextStyle {
  int fontSize = 14;
  Color color = Color::White();
};

struct OverlayLabel {
  Rect rect;
  std::string text;
  TextStyle style;
  int depth = 0;  // lower depths are drawn above higher ones
};

class Overlay {
 public:
  // The depth that the labels of the component being drawn get.
  int depth = 0;
  void Label(Rect rect, std::string_view text, const TextStyle& style) {
    labels_.push_back({rect, std::string(text), style, depth});
  }
  const std::vector<OverlayLabel>& labels() const { return labels_; }
  void Clear() {
    labels_.clear();
    depth = 0;
  }

 private:
  std::vector<OverlayLabel> labels_;
};

}  // namespace kestrel::platform
