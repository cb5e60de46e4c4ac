// The synthesizer's building blocks: a seeded random source, the instrument voices (each
// renders one note to a mono buffer that ends at exactly zero), a canvas that notes are
// placed on (wrapping round for loops) and the room (reverb and echo). Nothing here keeps
// state between calls or reads the clock, so renders repeat exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::synth::dsp {

inline constexpr double kRate = 48000.0;

double Hz(double midiNote);

// splitmix64: the only source of randomness; each part seeds its own.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double Uniform();  // [0, 1)
  double Signed() { return Uniform() * 2.0 - 1.0; }
  int Below(int count) { return static_cast<int>(Uniform() * count); }

 private:
  std::uint64_t state_;
};

using Voice = std::vector<float>;

// Soft saw-pad: two detuned band-limited saws through a slowly moving low-pass.
Voice Pad(double hz, double gateSeconds, double detuneCents, double cutoffHz);
// Karplus-Strong string; brightness 0..1 shapes the pluck.
Voice Pluck(double hz, double seconds, double brightness, Random& random);
// Two-operator FM with a falling index and a small tine: a mellow electric piano.
Voice ElectricPiano(double hz, double gateSeconds, double velocity);
// Sine with the 4:1 and 10:1 partials of a tuned bar, fast decays.
Voice Mallet(double hz, double velocity);
// Saw and sub-sine under a low-pass that opens a little at the start of the note.
Voice WarmBass(double hz, double gateSeconds);
// Inharmonic FM (1:3.5) with a long ring; index sets how glassy it is.
Voice Bell(double hz, double velocity, double index, double ringSeconds);
// Sine with a little 2nd and 3rd harmonic, delayed vibrato and breath noise.
Voice Flute(double hz, double gateSeconds, Random& random);
// Rounded triangle-like keys with tape wobble.
Voice SoftKeys(double hz, double gateSeconds, double wobblePhase);
// Plain sine bass with a soft attack.
Voice SubBass(double hz, double gateSeconds);
Voice Kick();
Voice Snare(Random& random);
Voice HiHat(Random& random, double seconds);

enum class Edges { Wrap, Clip };

// Where notes are placed. A wrapping canvas is a loop: a note that rings past the end goes
// on at the start.
class Canvas {
 public:
  Canvas(std::int64_t frames, Edges edges);
  void Place(std::int64_t frame, const Voice& voice, double gain, double pan);
  std::int64_t Frames() const { return static_cast<std::int64_t>(left.size()); }
  Edges edges;
  std::vector<float> left, right;
};

struct Room {
  double reverbSeconds = 2.0;  // time to fall by 60 dB
  double reverbMix = 0.2;
  double dampingHz = 6000;
  double echoSeconds = 0;  // no echo when 0
  double echoFeedback = 0.3;
  double echoMix = 0;
};

// Adds reverb and echo to the canvas. A wrapping canvas is run through twice and the second
// pass kept, so the room's ringing at the end carries on into the start.
void ApplyRoom(Canvas& canvas, const Room& room);

// One-pole low-pass over the whole canvas (twice round for a loop).
void LowPass(Canvas& canvas, double cutoffHz);

}  // namespace kestrel::synth::dsp
