#include "fx/effects/Collection.h"

#include "platform/core/GameObject.h"

#include <algorithm>
#include <array>

// One include per FX, in the order of the table below (the FX screen's order).
#include "fx/effects/Plasma.h"
#include "fx/effects/Starfield.h"
#include "fx/effects/Tunnel.h"
#include "fx/effects/Kaleidoscope.h"
#include "fx/effects/LavaLamp.h"
#include "fx/effects/RainOnGlass.h"
#include "fx/effects/Fireworks.h"
#include "fx/effects/Aurora.h"
#include "fx/effects/Spiral.h"
#include "fx/effects/Ripples.h"
#include "fx/effects/Bubbles.h"
#include "fx/effects/WaveStrip.h"
#include "fx/effects/Metaballs.h"
#include "fx/effects/Vortex.h"
#include "fx/effects/Confetti.h"
#include "fx/effects/Nebula.h"

namespace kestrel {

namespace {

constexpr FxEntry kCollection[] = {
    {"Plasma", BuildPlasma},
    {"Starfield", BuildStarfield},
    {"Tunnel", BuildTunnel},
    {"Kaleidoscope", BuildKaleidoscope},
    {"Lava Lamp", BuildLavaLamp},
    {"Rain on Glass", BuildRainOnGlass},
    {"Fireworks", BuildFireworks},
    {"Aurora", BuildAurora},
    {"Spiral", BuildSpiral},
    {"Ripples", BuildRipples},
    {"Bubbles", BuildBubbles},
    {"Wave Strip", BuildWaveStrip},
    {"Metaballs", BuildMetaballs},
    {"Vortex", BuildVortex},
    {"Confetti", BuildConfetti},
    {"Nebula", BuildNebula},
};

}  // namespace

std::span<const FxEntry> FxCollection() { return kCollection; }

void FxContent::Awake() {
  if (built_ || !build) return;
  built_ = true;
  build(engine(), gameObject());
}

const FxEntry* FindFX(std::string_view name) {
  const auto it = std::ranges::find(kCollection, name, &FxEntry::name);
  return it == std::end(kCollection) ? nullptr : &*it;
}

int FxButtonId(std::string_view name) {
  const FxEntry* entry = FindFX(name);
  return entry ? static_cast<int>(entry - std::begin(kCollection)) + 1 : 0;
}

}  // namespace kestrel
