// Instrument voices, the canvas and the room. Voices use a sine table and recursive
// envelopes because thousands of notes are rendered per run and it must stay quick.
#include "synth/Dsp.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrel::synth::dsp {
namespace {

// Renders notes to mono buffers, mixes them onto a stereo canvas and then filters or reverberates
// that canvas as a whole. A voice sizes its buffer with FramesOf, advances a phase counted in
// cycles through the shared sine table, multiplies its levels by constant per-frame factors, and
// ends in SoftenEdges. Canvas::Place adds such buffers into left and right with gain and pan.
// ApplyRoom and LowPass replace the canvas contents, so they act only on notes already placed.
// Voices that take a Random advance the caller's generator, so the order in which they are called
// changes the sound.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

class SineTable {
 public:
  // One extra entry at index kSize repeats the start of the cycle, so interpolation can read index
  // + 1 from the last step without a wrap test.
  static constexpr int kSize = 8192;
  SineTable() {
    for (int i = 0; i <= kSize; ++i) values_[i] = static_cast<float>(std::sin(kTwoPi * i / kSize));
  }
  // The phase is in cycles, any value.
  float operator()(double cycles) const {
    // A cast instead of std::floor: this is the innermost call of every voice.
    double wrapped = cycles - static_cast<double>(static_cast<std::int64_t>(cycles));
    // The cast truncates toward zero, so negative phases leave a negative remainder: -1.25 gives
    // -0.25, which becomes 0.75 here.
    if (wrapped < 0.0) wrapped += 1.0;
    const double position = wrapped * kSize;
    // A tiny negative remainder plus 1 can round to exactly 1.0, which makes position 8192. The
    // clamp then gives index 8191 with fraction 1, which reads the extra entry and stays inside
    // the table.
    const int index = std::min(static_cast<int>(position), kSize - 1);
    const float fraction = static_cast<float>(position - index);
    return values_[index] + fraction * (values_[index + 1] - values_[index]);
  }

 private:
  std::array<float, kSize + 1> values_{};
};

// The table is built on the first call and shared by all voices from then on.
const SineTable& Sine() {
  static const SineTable table;
  return table;
}

// The minimum of one frame keeps buffers and delay lines from being empty and ramp lengths from
// being zero. At 48000 frames a second, 0.005 s gives 240.
int FramesOf(double seconds) {
  return std::max(1, static_cast<int>(std::lround(seconds * kRate)));
}

// Per-frame factor of an exponential fall with time constant tau.
double DecayFactor(double tauSeconds) {
  // Multiplying by this once a frame leaves 1/e (about 0.37) after tau seconds, and -60 dB after
  // about 6.9 tau. tauSeconds must be above zero.
  return std::exp(-1.0 / (tauSeconds * kRate));
}

// A linear ramp from 0 at the start and to 0 at the end keeps every note click-free and
// makes its last sample exactly zero.
void SoftenEdges(Voice& voice, double attackSeconds, double endSeconds) {
  const int frames = static_cast<int>(voice.size());
  // Both ramps are cut to the voice's length. In a very short note they overlap and multiply, and
  // the first and last samples are still zero.
  const int attack = std::min(frames, FramesOf(attackSeconds));
  for (int i = 0; i < attack; ++i) voice[i] *= static_cast<float>(i) / attack;
  const int end = std::min(frames, FramesOf(endSeconds));
  for (int i = 0; i < end; ++i) voice[frames - 1 - i] *= static_cast<float>(i) / end;
}

// Held at 1 after the attack, then a release that reaches zero along a quarter sine.
double GateEnvelope(double t, double attack, double gate, double release) {
  double level = t < attack ? t / attack : 1.0;
  // The release multiplies the attack level instead of replacing it, so a gate shorter than the
  // attack still gives no jump. With gate 3 and release 2, t = 4 gives r = 0.5, a phase of 0.375
  // and a factor of about 0.71.
  if (t > gate) {
    const double r = std::min(1.0, (t - gate) / release);
    level *= Sine()(0.25 + 0.25 * r);  // cos(r * pi / 2)
  }
  return level;
}

// Correction for the jump in a saw, nonzero only within one step of the wrap; callers subtract it
// from 2 * phase - 1. At phase 0 it is -1, lifting the saw from -1 to 0, and just before the wrap
// it nears 1, pulling the saw from 1 to 0. The two sides therefore meet in the middle, which
// reduces aliasing. The step has to be well below half a cycle.
double PolyBlep(double phase, double step) {
  if (phase < step) {
    const double t = phase / step;
    return t + t - t * t - 1.0;
  }
  if (phase > 1.0 - step) {
    const double t = (phase - 1.0) / step;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Topology-preserving state-variable low-pass; the cutoff may move every sample.
class LowPassFilter {
 public:
  // Must run before the first sample, because the coefficients start at zero and the filter would
  // output silence. It leaves the integrator state alone, so the cutoff can change mid-note
  // without a reset.
  void SetCutoff(double hz, double resonance) {
    // The cap at 0.45 of the rate (21600 Hz) keeps the tangent away from its pole at half the
    // rate.
    const double g = std::tan(kPi * std::min(hz, kRate * 0.45) / kRate);
    const double k = 1.0 / resonance;
    a1_ = 1.0 / (1.0 + g * (g + k));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  // Low, Band and High each advance the filter by one sample, so call just one of them per input
  // sample.
  double Low(double input) { return Run(input).low; }
  double Band(double input) { return Run(input).band; }
  // The high-pass is what remains after the low and the damped band are taken away. The resonance
  // must equal the one given to SetCutoff, or the parts no longer add up to the input.
  double High(double input, double resonance) {
    const Outputs o = Run(input);
    return input - o.band / resonance - o.low;
  }

 private:
  struct Outputs {
    double low, band;
  };
  Outputs Run(double input) {
    const double v3 = input - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    // The two states are trapezoidal integrators. Each is updated from the new output and its own
    // old value, so v1 and v2 must both be computed before either state changes.
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    return {v2, v1};
  }
  double a1_ = 0, a2_ = 0, a3_ = 0, ic1_ = 0, ic2_ = 0;
};

}  // namespace

// Equal temperament with note 69 at 440 Hz; 57 gives 220. Fractional notes give pitches in
// between.
double Hz(double midiNote) {
  return 440.0 * std::exp2((midiNote - 69.0) / 12.0);
}

double Random::Uniform() {
  // The state moves by a fixed odd step and only the copy in z is scrambled, so one call always
  // advances the sequence by exactly one place.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // Dropping 11 bits leaves 53, which a double holds exactly. The largest result is therefore 1 -
  // 2^-53 and never rounds up to 1.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

Voice Pad(double hz, double gateSeconds, double detuneCents, double cutoffHz) {
  const double attack = 1.4;
  const double release = 2.0;
  Voice voice(FramesOf(gateSeconds + release));
  // The saws are detuned by the same number of cents up and down, so the pitch stays centred: 10
  // cents gives ratios of about 1.0058 and 0.9942.
  const std::array<double, 2> steps{hz * std::exp2(detuneCents / 1200.0) / kRate,
                                    hz * std::exp2(-detuneCents / 1200.0) / kRate};
  // Unequal starting phases keep the two saws' jumps from coinciding at the start of the note.
  std::array<double, 2> phases{0.13, 0.61};
  LowPassFilter filter;
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The tangent in SetCutoff is costly, so the cutoff moves every 32 frames, about 0.7 ms. Frame
    // 0 is included, which sets the filter up before its first use. The quarter-cycle offset
    // starts the sweep at its peak, 1.35 times cutoffHz, and it swings down to 0.65 times.
    if (i % 32 == 0) {
      filter.SetCutoff(cutoffHz * (1.0 + 0.35 * Sine()(t * 0.11 + 0.25)), 0.8);
    }
    double saw = 0;
    for (int o = 0; o < 2; ++o) {
      saw += 2.0 * phases[o] - 1.0 - PolyBlep(phases[o], steps[o]);
      phases[o] += steps[o];
      // One subtraction is enough while the step is below 1, that is, while hz is below the sample
      // rate.
      if (phases[o] >= 1.0) phases[o] -= 1.0;
    }
    voice[i] =
        static_cast<float>(0.5 * filter.Low(saw) * GateEnvelope(t, attack, gateSeconds, release));
  }
  SoftenEdges(voice, 0.005, 0.005);
  return voice;
}

Voice Pluck(double hz, double seconds, double brightness, Random& random) {
  Voice voice(FramesOf(seconds));
  // Loop delay = buffer + half a sample (the averaging filter) + the all-pass's fraction.
  const double period = kRate / hz - 0.5;
  // Taking off 0.1 before rounding down keeps the all-pass fraction between about 0.1 and 1.1,
  // away from zero, where its coefficient would approach 1 and ring. At 440 Hz the period is
  // 108.59, the length 108, the fraction 0.59 and the coefficient about 0.257. Very high notes are
  // held at two slots.
  const int length = std::max(2, static_cast<int>(std::floor(period - 0.1)));
  const double fraction = period - length;
  const double allpass = (1.0 - fraction) / (1.0 + fraction);
  std::vector<double> line(length);
  // A soft pluck: noise smoothed by a one-pole low-pass, DC removed.
  const double smoothing = 0.15 + 0.8 * brightness;
  double smooth = 0;
  double mean = 0;
  // One random draw per slot, so the pitch decides how many numbers the note takes from the
  // generator.
  for (double& value : line) {
    smooth += smoothing * (random.Signed() - smooth);
    value = smooth;
    mean += smooth;
  }
  mean /= length;
  // The averaging filter passes a constant offset unchanged, so only the small loss would wear it
  // down and it would linger under the note.
  for (double& value : line) value -= mean;
  // Lower strings ring longer; the loss per round keeps the ring near three seconds.
  const double loss = std::pow(0.001, 1.0 / (hz * 2.6));
  double previous = 0, apIn = 0, apOut = 0;
  int index = 0;
  for (float& sample : voice) {
    const double delayed = line[index];
    const double averaged = loss * 0.5 * (delayed + previous);
    previous = delayed;
    // First-order all-pass: it delays by the fraction of a sample that the whole-numbered buffer
    // cannot, without changing the level, and so tunes the string.
    const double out = allpass * averaged + apIn - allpass * apOut;
    apIn = averaged;
    apOut = out;
    // The slot just read is overwritten, so the new value returns after exactly length frames.
    line[index] = out;
    index = index + 1 == length ? 0 : index + 1;
    sample = static_cast<float>(delayed);
  }
  SoftenEdges(voice, 0.002, 0.05);
  return voice;
}

Voice ElectricPiano(double hz, double gateSeconds, double velocity) {
  const double release = 0.45;
  Voice voice(FramesOf(gateSeconds + release));
  const double step = hz / kRate;
  const double indexFall = DecayFactor(0.35);
  // Higher notes die sooner: the time constant is 1.6 s at 220 Hz and 0.8 s at 880 Hz.
  const double bodyFall = DecayFactor(1.6 * std::sqrt(220.0 / hz));
  const double tineFall = DecayFactor(0.06);
  double phase = 0, index = 0.9 + 1.3 * velocity, body = 1.0, tine = 0.22 * velocity;
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double modulator = Sine()(phase);
    // The index is in radians and the table takes cycles, hence the division by kTwoPi.
    const double carrier = Sine()(phase + index * modulator / kTwoPi);
    // Seven is a whole multiple, so the tine stays continuous when phase drops by 1. Once its
    // level is negligible the lookup is skipped.
    const double bell = tine > 1e-5 ? tine * Sine()(phase * 7.0) : 0.0;
    voice[i] = static_cast<float>((carrier * (0.35 + 0.65 * body) + bell) * velocity *
                                  GateEnvelope(t, 0.002, gateSeconds, release));
    phase += step;
    if (phase >= 1.0) phase -= 1.0;
    // The index falls toward 0.25, not zero, so a little modulation remains in a held note. At
    // velocity 1 it starts at 2.2.
    index = 0.25 + (index - 0.25) * indexFall;
    body *= bodyFall;
    tine *= tineFall;
  }
  SoftenEdges(voice, 0.002, 0.005);
  return voice;
}

Voice Mallet(double hz, double velocity) {
  // The ring is 0.7 s at 300 Hz and shortens with pitch. It stays at 1.4 s below 75 Hz and at 0.25
  // s above about 2350 Hz.
  const double ring = std::clamp(0.7 * std::sqrt(300.0 / hz), 0.25, 1.4);
  Voice voice(FramesOf(ring * 4.5));
  const double step = hz / kRate;
  const double fundamentalFall = DecayFactor(ring);
  const double overtoneFall = DecayFactor(ring * 0.12);
  const double highFall = DecayFactor(0.015);
  double phase = 0, fundamental = 1.0, overtone = 0.28 * velocity, high = 0.06 * velocity;
  for (float& sample : voice) {
    double value = fundamental * Sine()(phase);
    // The partials die within a fraction of the note; skip them once inaudible.
    if (overtone > 1e-5) value += overtone * Sine()(phase * 3.99);
    if (high > 1e-5) value += high * Sine()(phase * 9.9);
    sample = static_cast<float>(velocity * value);
    phase += step;
    // 3.99 x 100 = 399 and 9.9 x 100 = 990, so neither partial jumps at the wrap. Wrapping at 1
    // would click.
    if (phase >= 100.0) phase -= 100.0;  // keeps the partials' phases whole
    fundamental *= fundamentalFall;
    overtone *= overtoneFall;
    high *= highFall;
  }
  // The last stretch (below -30 dB) fades out gently rather than ringing on unheard.
  SoftenEdges(voice, 0.003, ring * 1.5);
  return voice;
}

Voice WarmBass(double hz, double gateSeconds) {
  const double release = 0.35;
  Voice voice(FramesOf(gateSeconds + release));
  const double step = hz / kRate;
  const double openFall = DecayFactor(0.25);
  // The sub runs at half the step, an octave below the saw. It starts at its peak, so the zero
  // start comes from the envelope.
  double phase = 0, subPhase = 0.25, open = 1.0;
  LowPassFilter filter;
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The opening adds 500 Hz and fades with a 0.25 s time constant: a 55 Hz note starts at 637.5
    // Hz and settles toward 137.5 Hz.
    if (i % 32 == 0) filter.SetCutoff(hz * 2.5 + 500.0 * open, 0.9);
    const double saw = 2.0 * phase - 1.0 - PolyBlep(phase, step);
    const double sub = Sine()(subPhase);
    voice[i] = static_cast<float>((0.55 * filter.Low(saw) + 0.5 * sub) *
                                  GateEnvelope(t, 0.025, gateSeconds, release));
    phase += step;
    if (phase >= 1.0) phase -= 1.0;
    subPhase += step * 0.5;
    if (subPhase >= 1.0) subPhase -= 1.0;
    open *= openFall;
  }
  SoftenEdges(voice, 0.004, 0.005);
  return voice;
}

Voice Bell(double hz, double velocity, double index, double ringSeconds) {
  Voice voice(FramesOf(ringSeconds * 5.0));
  const double step = hz / kRate;
  const double ringFall = DecayFactor(ringSeconds);
  // The modulation fades 2.5 times as fast as the level, so the bell turns to a plain sine while
  // it is still ringing.
  const double indexFall = DecayFactor(ringSeconds * 0.4);
  double phase = 0, level = 1.0, currentIndex = index;
  for (float& sample : voice) {
    const double modulator = Sine()(phase * 3.5);
    sample =
        static_cast<float>(velocity * level * Sine()(phase + currentIndex * modulator / kTwoPi));
    phase += step;
    if (phase >= 2.0) phase -= 2.0;  // 3.5 x 2 is whole
    level *= ringFall;
    currentIndex *= indexFall;
  }
  SoftenEdges(voice, 0.002, 0.05);
  return voice;
}

Voice Flute(double hz, double gateSeconds, Random& random) {
  const double release = 0.35;
  Voice voice(FramesOf(gateSeconds + release));
  const double step = hz / kRate;
  LowPassFilter breath;
  breath.SetCutoff(std::min(hz * 3.0, 9000.0), 0.7);
  double phase = 0;
  // This draw comes before the breath noise takes one per frame; swapping the order would change
  // every later number.
  const double vibratoRate = 4.8 + 0.6 * random.Uniform();
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Vibrato is absent for the first 0.35 s and full at 0.95 s, where it bends the pitch by 0.45
    // percent, about 8 cents. The clamps hold it at zero before and at full depth after.
    const double vibratoDepth = 0.0045 * std::min(1.0, std::max(0.0, (t - 0.35) / 0.6));
    const double bend = 1.0 + vibratoDepth * Sine()(t * vibratoRate);
    const double envelope = GateEnvelope(t, 0.12, gateSeconds, release);
    const double tone =
        Sine()(phase) + 0.22 * Sine()(phase * 2.0 + 0.1) + 0.06 * Sine()(phase * 3.0 + 0.3);
    // The breath starts at 0.75 and falls to 0.35, which gives the attack more air than the held
    // tone.
    const double air = breath.Low(random.Signed()) * (0.35 + 0.4 * std::exp(-t * 8.0));
    voice[i] = static_cast<float>(envelope * (tone + air) * 0.8);
    phase += step * bend;
    if (phase >= 1.0) phase -= 1.0;
  }
  SoftenEdges(voice, 0.004, 0.005);
  return voice;
}

Voice SoftKeys(double hz, double gateSeconds, double wobblePhase) {
  const double release = 0.5;
  Voice voice(FramesOf(gateSeconds + release));
  const double fall = DecayFactor(0.9);
  double phase = 0, level = 1.0;
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Tape wobble: a slow, shallow pitch drift shared by all notes in a bar.
    const double wobble = 1.0 + 0.0025 * Sine()(wobblePhase + t * 0.55);
    const double tone = Sine()(phase) + 0.11 * Sine()(phase * 3.0) + 0.04 * Sine()(phase * 5.0);
    voice[i] = static_cast<float>(tone * (0.55 + 0.45 * level) *
                                  GateEnvelope(t, 0.008, gateSeconds, release));
    phase += hz * wobble / kRate;
    if (phase >= 1.0) phase -= 1.0;
    level *= fall;
  }
  SoftenEdges(voice, 0.002, 0.005);
  return voice;
}

Voice SubBass(double hz, double gateSeconds) {
  const double release = 0.4;
  Voice voice(FramesOf(gateSeconds + release));
  const double step = hz / kRate;
  double phase = 0;
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double tone = Sine()(phase) + 0.12 * Sine()(phase * 2.0);
    voice[i] = static_cast<float>(tone * GateEnvelope(t, 0.06, gateSeconds, release));
    phase += step;
    if (phase >= 1.0) phase -= 1.0;
  }
  SoftenEdges(voice, 0.004, 0.005);
  return voice;
}

Voice Kick() {
  Voice voice(FramesOf(0.45));
  const double pitchFall = DecayFactor(0.035);
  const double levelFall = DecayFactor(0.12);
  double phase = 0, sweep = 1.0, level = 1.0;
  for (float& sample : voice) {
    sample = static_cast<float>(level * Sine()(phase));
    // The pitch drops from 128 Hz toward 48 Hz with a 35 ms time constant. The phase is left
    // unwrapped, since the table accepts any value and the voice covers only some 24 cycles.
    phase += (48.0 + 80.0 * sweep) / kRate;
    sweep *= pitchFall;
    level *= levelFall;
  }
  SoftenEdges(voice, 0.0015, 0.03);
  return voice;
}

Voice Snare(Random& random) {
  Voice voice(FramesOf(0.3));
  LowPassFilter band;
  band.SetCutoff(1700.0, 0.9);
  const double noiseFall = DecayFactor(0.07);
  const double toneFall = DecayFactor(0.04);
  double phase = 0, noise = 1.0, tone = 0.6;
  for (float& sample : voice) {
    // The noise outlasts the 185 Hz body, with time constants of 70 ms against 40 ms.
    sample = static_cast<float>(noise * band.Band(random.Signed()) * 1.6 + tone * Sine()(phase));
    phase += 185.0 / kRate;
    noise *= noiseFall;
    tone *= toneFall;
  }
  SoftenEdges(voice, 0.002, 0.03);
  return voice;
}

Voice HiHat(Random& random, double seconds) {
  // Four time constants bring the level to about -35 dB, and the closing ramp removes the rest.
  Voice voice(FramesOf(seconds * 4.0));
  LowPassFilter filter;
  filter.SetCutoff(7500.0, 0.7);
  const double fall = DecayFactor(seconds);
  double level = 1.0;
  for (float& sample : voice) {
    sample = static_cast<float>(level * filter.High(random.Signed(), 0.7));
    level *= fall;
  }
  SoftenEdges(voice, 0.001, 0.01);
  return voice;
}

// Both channels start silent and must stay equally long, because Frames reads the length from left
// alone.
Canvas::Canvas(std::int64_t frames, Edges edgesIn)
    : edges(edgesIn),
      left(static_cast<std::size_t>(frames)),
      right(static_cast<std::size_t>(frames)) {}

void Canvas::Place(std::int64_t frame, const Voice& voice, double gain, double pan) {
  // Equal-power pan, -1 (left) to 1 (right).
  const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi * 0.25;
  const float gainLeft = static_cast<float>(gain * std::cos(angle));
  const float gainRight = static_cast<float>(gain * std::sin(angle));
  const std::int64_t frames = Frames();
  std::int64_t position = frame;
  // The remainder of a negative number is negative, so the length is added and the remainder taken
  // again: frame -5 on 100 frames gives 95. The canvas must have at least one frame.
  if (edges == Edges::Wrap) position = ((position % frames) + frames) % frames;
  for (const float sample : voice) {
    // A wrapped voice longer than the canvas goes round again and adds onto itself. A clipped one
    // stops here, and if it began before frame 0, its early samples are skipped while position
    // still counts up.
    if (position >= frames) {
      if (edges == Edges::Clip) return;
      position = 0;
    }
    if (position >= 0) {
      left[position] += sample * gainLeft;
      right[position] += sample * gainRight;
    }
    ++position;
  }
}

namespace {

// A feedback delay network of eight damped lines after two diffusing all-passes.
class Reverb {
 public:
  explicit Reverb(const Room& room) {
    // The lengths, about 30 to 58 ms, share no common factor, so repeats from different lines
    // seldom coincide and the tail sounds less like a pitch.
    static constexpr std::array<int, 8> kLengths{1433, 1601, 1867, 2053, 2251, 2399, 2617, 2797};
    for (int i = 0; i < 8; ++i) {
      lines_[i].assign(kLengths[i], 0.0);
      // A longer line loses more per pass, so all eight fall by 60 dB in reverbSeconds. For 2 s,
      // 1433 frames give about 0.902 and 2797 give about 0.818. reverbSeconds must be above zero.
      gains_[i] = std::pow(10.0, -3.0 * kLengths[i] / (room.reverbSeconds * kRate));
    }
    damping_ = 1.0 - std::exp(-kTwoPi * room.dampingHz / kRate);
    diffusers_[0].assign(229, 0.0);
    diffusers_[1].assign(557, 0.0);
  }

  void Process(double left, double right, double& outLeft, double& outRight) {
    double input = 0.5 * (left + right);
    for (int d = 0; d < 2; ++d) {
      std::vector<double>& line = diffusers_[d];
      int& index = diffuserIndex_[d];
      const double delayed = line[index];
      // Each diffuser smears a click into a train of smaller ones without favouring any frequency.
      // The second one takes the first one's output.
      const double written = input + 0.6 * delayed;
      line[index] = written;
      input = delayed - 0.6 * written;
      index = index + 1 == static_cast<int>(line.size()) ? 0 : index + 1;
    }
    // All eight taps are read before any line is written, because the mix needs values from the
    // same moment.
    std::array<double, 8> taps{};
    for (int i = 0; i < 8; ++i) {
      const double delayed = lines_[i][indices_[i]];
      // The damping sits inside the loop, so highs lose a little more on each round and fade
      // before the lows.
      lowState_[i] += damping_ * (delayed - lowState_[i]);
      taps[i] = lowState_[i];
    }
    // The left and right sign patterns are orthogonal, which makes the two channels differ
    // although the input is mono.
    outLeft =
        (taps[0] - taps[1] + taps[2] - taps[3] + taps[4] + taps[5] - taps[6] + taps[7]) * 0.35;
    outRight =
        (taps[0] + taps[1] - taps[2] - taps[3] + taps[4] - taps[5] + taps[6] + taps[7]) * 0.35;
    // Fast Hadamard mix: energy-preserving, so the gains alone set the decay.
    std::array<double, 8> mixed = taps;
    // Three passes, at widths 1, 2 and 4, combine each line with all the others in 24 additions
    // and subtractions.
    for (int width = 1; width < 8; width *= 2) {
      for (int i = 0; i < 8; i += 2 * width) {
        for (int j = i; j < i + width; ++j) {
          const double a = mixed[j];
          const double b = mixed[j + width];
          mixed[j] = a + b;
          mixed[j + width] = a - b;
        }
      }
    }
    for (int i = 0; i < 8; ++i) {
      // The passes raise the amplitude by the square root of 8, and 0.3535... is its inverse.
      // Without it the loop would grow instead of decaying.
      const double feed =
          mixed[i] * 0.35355339059327373 * gains_[i] + input * ((i & 1) ? -1.0 : 1.0);
      lines_[i][indices_[i]] = feed;
      indices_[i] = indices_[i] + 1 == static_cast<int>(lines_[i].size()) ? 0 : indices_[i] + 1;
    }
  }

 private:
  std::array<std::vector<double>, 8> lines_;
  std::array<int, 8> indices_{};
  std::array<double, 8> gains_{};
  std::array<double, 8> lowState_{};
  double damping_ = 1.0;
  std::array<std::vector<double>, 2> diffusers_;
  std::array<int, 2> diffuserIndex_{};
};

// Ping-pong echo with a darkening feedback path.
class Echo {
 public:
  explicit Echo(const Room& room)
      : left_(FramesOf(room.echoSeconds), 0.0),
        right_(left_.size(), 0.0),
        feedback_(room.echoFeedback) {}

  void Process(double left, double right, double& outLeft, double& outRight) {
    outLeft = left_[index_];
    outRight = right_[index_];
    // Each side is filtered from the other side's output. New sound enters only the left line, so
    // with a 0.25 s echo the repeats come left at 0.25 s, right at 0.5 s and left again at 0.75 s,
    // each scaled by the feedback and duller than the one before.
    toneLeft_ += 0.35 * (outRight - toneLeft_);
    toneRight_ += 0.35 * (outLeft - toneRight_);
    left_[index_] = 0.5 * (left + right) + feedback_ * toneLeft_;
    right_[index_] = feedback_ * toneRight_;
    index_ = index_ + 1 == left_.size() ? 0 : index_ + 1;
  }

 private:
  std::vector<double> left_, right_;
  double feedback_;
  double toneLeft_ = 0, toneRight_ = 0;
  std::size_t index_ = 0;
};

// A loop's processing first runs over its last stretch, so that the state reached at the end
// carries into the start; 12 s is long enough for every room and filter here to forget
// what came before (a 5 s reverb has fallen by over 140 dB).
std::size_t WarmUpStart(const Canvas& canvas) {
  const auto frames = static_cast<std::size_t>(canvas.Frames());
  const auto warmUp = static_cast<std::size_t>(12.0 * kRate);
  // Callers run from the returned step up to twice the length, so returning frames means a single
  // pass that starts from silence.
  if (canvas.edges == Edges::Clip) return frames;
  // A 20 s loop has 960000 frames and starts at 384000, so its last 12 s run first. A loop of 12 s
  // or less is run through twice in full.
  return frames > warmUp ? frames - warmUp : 0;
}

}  // namespace

void ApplyRoom(Canvas& canvas, const Room& room) {
  const std::size_t frames = canvas.left.size();
  // The output needs its own buffers: the warm-up reads frames that the kept pass reads again, and
  // writing in place would put reverb on reverb.
  std::vector<float> wetLeft(frames), wetRight(frames);
  Reverb reverb(room);
  const bool echoes = room.echoSeconds > 0.0 && room.echoMix > 0.0;
  // With the echo off, a 10 ms stand-by line is built and never run.
  Echo echo(echoes ? room : Room{.echoSeconds = 0.01});
  for (std::size_t step = WarmUpStart(canvas); step < 2 * frames; ++step) {
    const std::size_t i = step % frames;
    double left = canvas.left[i], right = canvas.right[i];
    if (echoes) {
      double echoLeft = 0, echoRight = 0;
      echo.Process(left, right, echoLeft, echoRight);
      // The echo is added before the reverb, so the repeats ring in the room too.
      left += room.echoMix * echoLeft;
      right += room.echoMix * echoRight;
    }
    double reverbLeft = 0, reverbRight = 0;
    reverb.Process(left, right, reverbLeft, reverbRight);
    // Warm-up frames are written as well, then overwritten when the kept pass reaches them.
    wetLeft[i] = static_cast<float>(left + room.reverbMix * reverbLeft);
    wetRight[i] = static_cast<float>(right + room.reverbMix * reverbRight);
  }
  canvas.left = std::move(wetLeft);
  canvas.right = std::move(wetRight);
}

void LowPass(Canvas& canvas, double cutoffHz) {
  // Share of the distance to the input covered in each frame: about 0.12 at 1000 Hz, nearer 1 for
  // higher cutoffs.
  const double a = 1.0 - std::exp(-kTwoPi * cutoffHz / kRate);
  for (std::vector<float>* channel : {&canvas.left, &canvas.right}) {
    const std::size_t frames = channel->size();
    std::vector<float> out(frames);
    // Each channel starts from zero state, so nothing leaks from left to right.
    double state = 0;
    for (std::size_t step = WarmUpStart(canvas); step < 2 * frames; ++step) {
      const std::size_t i = step % frames;
      state += a * ((*channel)[i] - state);
      out[i] = static_cast<float>(state);
    }
    *channel = std::move(out);
  }
}

}  // namespace kestrel::synth::dsp
