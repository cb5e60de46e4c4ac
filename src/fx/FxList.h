// The FX that the FX screen holds, in order: the button with ID n plays the n-th.
#pragma once

#include <array>
#include <string_view>

namespace kestrel {

inline constexpr std::array<std::string_view, 16> kFxNames = {
    "Plasma",   "Starfield", "Tunnel", "Kaleidoscope", "Lava Lamp",  "Rain on Glass",
    "Fireworks", "Aurora",   "Spiral", "Ripples",      "Bubbles",    "Wave Strip",
    "Metaballs", "Vortex",   "Confetti", "Nebula",
};

}  // namespace kestrel
