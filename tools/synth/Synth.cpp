// The app's sounds and tracks as scores over the voices in Dsp.h, the level finishing
// (loudness, soft ceiling) and the WAV writer.
#include "synth/Synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "synth/Dsp.h"

namespace kestrel::synth {
namespace {

using dsp::Canvas;
using dsp::Edges;
using dsp::Hz;
using dsp::Random;
using dsp::Room;

// Tracks are made to one loudness; quiet passages stay quiet inside a track.
constexpr double kTrackLoudnessLufs = -20.0;
// Nothing goes above this (-1.5 dBFS), leaving room below the -1 dBFS limit after rounding.
constexpr double kCeiling = 0.8414;
// Level at which SoftCeiling starts to bend. It must stay below kCeiling, because the gap between
// the two is the divisor there.
constexpr double kKnee = 0.6;

// RenderTrack picks the composer by the same index, number - 1, so the rows must stay in the order
// of kComposers. The tempos divide 2,880,000 frames a minute evenly (64 gives 45,000 a beat, 75
// gives 38,400); a tempo that doesn't would be cut to whole frames in FramesPerBeat while
// Score::Seconds kept the exact value. Raising the bar count of tracks 2, 3 or 6 also needs more
// entries in their chord tables, which are indexed by bar without wrapping.
constexpr std::array<TrackInfo, kTrackCount> kTracks{{
    {"D major", "soft pad chords", 64, 4, 8},
    {"A minor", "plucked arpeggio", 90, 4, 12},
    {"F major", "mellow FM electric piano", 80, 4, 12},
    {"G major", "marimba-like mallets", 100, 4, 16},
    {"B-flat major", "warm bass and bell melody", 72, 4, 12},
    {"E minor", "airy flute with vibrato", 60, 4, 8},
    {"C minor", "gentle lo-fi beat with chords", 75, 4, 12},
}};

// One track being written: beats to frames on a wrapping canvas.
class Score {
 public:
  // With Edges::Wrap, what rings past the last frame goes on at the first, so composers may place
  // notes right up to the end.
  explicit Score(const TrackInfo& info) : info_(info), canvas_(info.Frames(), Edges::Wrap) {}
  // Voices and echoes take their lengths in seconds, so composers convert beats here; start times
  // go to Put as beats.
  double Seconds(double beats) const { return beats * 60.0 / info_.beatsPerMinute; }
  // The beat counts from the start of the track, not of the bar, and may be fractional: 2.5 at 90
  // beats a minute is frame 80,000.
  void Put(double beat, const dsp::Voice& voice, double gain, double pan) {
    canvas_.Place(std::llround(beat * info_.FramesPerBeat()), voice, gain, pan);
  }
  int Bars() const { return info_.bars; }
  int BeatsPerBar() const { return info_.beatsPerBar; }
  Canvas& canvas() { return canvas_; }

 private:
  TrackInfo info_;
  Canvas canvas_;
};

// The composers index tones directly, so patterns must stay within 0 to 4. The root is kept apart
// because NextMelodyNote compares with tones alone: a root missing from the voicing does not count
// as a chord tone.
struct Chord {
  int root;                  // MIDI note of the bass
  std::array<int, 5> tones;  // voicing, low to high
};

// A step of a melody: move by at most two places along the scale, landing on a chord tone
// on strong beats, and stay within the range.
int NextMelodyNote(int current, const std::vector<int>& scale, const std::array<int, 5>& chord,
                   bool strongBeat, int low, int high, Random& random) {
  // Candidates lie within five semitones of the current note, which may itself be chosen again. In
  // the first bar of MellowElectricPiano, from 77 over tones 57, 60, 64, 67, 72 on a strong beat,
  // they are 72, 76, 79 and 81; 77 drops out because no tone of the voicing is an F.
  std::vector<int> choices;
  for (const int note : scale) {
    if (note < low || note > high || std::abs(note - current) > 5) continue;
    // Compares pitch regardless of octave. A negative difference works too, since -24 % 12 is 0.
    const bool chordTone =
        std::any_of(chord.begin(), chord.end(), [&](int tone) { return (tone - note) % 12 == 0; });
    if (strongBeat && !chordTone) continue;
    choices.push_back(note);
  }
  // With no candidate the melody holds its note, even if that is not a chord tone, and nothing is
  // drawn from random.
  if (choices.empty()) return current;
  return choices[random.Below(static_cast<int>(choices.size()))];
}

// Semitones above the tonic. The static is set up once, and C++ makes that step thread-safe, which
// matters because tracks that share it are rendered on threads of their own.
const std::vector<int>& MajorSteps() {
  static const std::vector<int> steps{0, 2, 4, 5, 7, 9, 11};
  return steps;
}

// Lays the steps over seven octaves, from two below the tonic to four above: tonic 65 with the
// major steps gives 41 to 124. That is wider than a melody needs; the low and high arguments of
// NextMelodyNote cut it down.
std::vector<int> Scale(int tonic, const std::vector<int>& steps) {
  std::vector<int> notes;
  for (int octave = -24; octave <= 48; octave += 12) {
    for (const int step : steps) notes.push_back(tonic + octave + step);
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// --- the seven tracks -------------------------------------------------------------------

void SoftPadChords(Score& score) {
  const std::array<Chord, 4> chords{{{38, {50, 54, 57, 61, 64}},
                                     {35, {47, 50, 54, 57, 64}},
                                     {31, {50, 55, 59, 62, 66}},
                                     {33, {52, 57, 62, 64, 66}}}};
  // A generator per composer, with a fixed seed, keeps the track repeatable whichever thread
  // renders it. Draws come from one stream in order, so adding, removing or moving one shifts the
  // later random choices in the track.
  Random random(0x5EED0001);
  const double chordBeats = 8.0;
  // A chord lasts two bars of four beats, hence half as many chords as bars: the 8 bars give
  // chords at beats 0, 8, 16 and 24.
  for (int c = 0; c < score.Bars() / 2; ++c) {
    const Chord& chord = chords[c % 4];
    const double beat = c * chordBeats;
    // Half a beat short of the chord's span: 7.5 beats at 64 a minute, about 7.03 s.
    const double gate = score.Seconds(chordBeats - 0.5);
    for (std::size_t t = 0; t < chord.tones.size(); ++t) {
      // The five tones spread from -0.5 to 0.5. Both pads of a tone sit 0.35 to either side of its
      // place, so the pans run from -0.85 to 0.85 and stay within -1 to 1.
      const double spread = -0.5 + 0.25 * static_cast<double>(t);
      score.Put(beat, dsp::Pad(Hz(chord.tones[t]), gate, 7.0, 1100.0), 0.16, spread - 0.35);
      score.Put(beat, dsp::Pad(Hz(chord.tones[t]), gate, 4.0, 900.0), 0.16, spread + 0.35);
    }
    // Here the bass sounds an octave above the root in the table, so 31 is played as 43.
    score.Put(beat, dsp::SubBass(Hz(chord.root + 12), gate), 0.35, 0.0);
    // Glassy notes high above, two to a bar.
    for (int n = 0; n < 4; ++n) {
      // Skips the lowest tone and lifts one of the other four by two octaves.
      const int tone = chord.tones[1 + random.Below(4)] + 24;
      // The odd notes come half a beat late, so the four fall 0, 2.5, 4 and 6.5 beats into the
      // chord.
      const double when = beat + n * 2.0 + (n % 2 == 1 ? 0.5 : 0.0);
      score.Put(when, dsp::Bell(Hz(tone), 0.8, 0.7, 1.2), 0.07, random.Signed() * 0.6);
    }
  }
  // The room comes after the last Put because it works on the canvas as mixed so far; a voice
  // placed later would stay dry.
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 4.5, .reverbMix = 0.45, .dampingHz = 4500});
}

void PluckedArpeggio(Score& score) {
  const Chord am{45, {57, 64, 69, 72, 76}}, f{41, {53, 60, 65, 69, 72}},
      c{36, {48, 55, 64, 67, 72}}, g{43, {55, 62, 67, 71, 74}}, dm{38, {50, 57, 62, 65, 69}},
      e{40, {52, 59, 64, 68, 71}};
  // One chord per bar, read without wrapping, so the table must have at least as many entries as
  // the track has bars.
  const std::array<Chord, 12> bars{am, f, c, g, am, f, c, g, dm, am, f, e};
  // Indices into Chord::tones, one per half beat. The same index sets the pan, from -0.45 for the
  // lowest tone to 0.45 for the highest.
  constexpr std::array<int, 8> kPattern{0, 2, 1, 3, 2, 4, 3, 1};
  Random random(0x5EED0002);
  for (int bar = 0; bar < score.Bars(); ++bar) {
    const Chord& chord = bars[bar];
    const double start = bar * 4.0;
    for (int step = 0; step < 8; ++step) {
      const int index = kPattern[step];
      // The accent drives both the third Pluck argument and the gain: on the beat 0.575 and 0.378,
      // off the beat 0.525 and 0.294.
      const double accent = step % 2 == 0 ? 0.9 : 0.7;
      score.Put(start + step * 0.5,
                dsp::Pluck(Hz(chord.tones[index]), 2.6, 0.35 + 0.25 * accent, random),
                0.42 * accent, -0.45 + 0.225 * index);
    }
    score.Put(start, dsp::Pluck(Hz(chord.root), 3.0, 0.15, random), 0.55, 0.0);
    // The fifth above the root, half a beat after the third beat.
    score.Put(start + 2.5, dsp::Pluck(Hz(chord.root + 7), 2.0, 0.15, random), 0.35, 0.1);
    for (int t = 0; t < 3; ++t) {
      score.Put(start, dsp::Pad(Hz(chord.tones[t]), score.Seconds(3.5), 5.0, 700.0), 0.05,
                t % 2 == 0 ? -0.6 : 0.6);
    }
  }
  // The echo is tied to the tempo: 0.75 beats at 90 a minute is 0.5 s.
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 2.2,
                                  .reverbMix = 0.28,
                                  .dampingHz = 5000,
                                  .echoSeconds = score.Seconds(0.75),
                                  .echoFeedback = 0.35,
                                  .echoMix = 0.28});
}

void MellowElectricPiano(Score& score) {
  const Chord fmaj7{41, {57, 60, 64, 67, 72}}, am7{45, {55, 60, 64, 69, 72}},
      dm7{38, {53, 57, 60, 64, 69}}, bbmaj7{46, {53, 57, 62, 65, 69}},
      gm7{43, {53, 58, 62, 65, 70}}, c9sus{36, {55, 58, 62, 65, 70}};
  const std::array<Chord, 12> bars{fmaj7, am7, dm7,    bbmaj7, gm7, c9sus,
                                   fmaj7, dm7, bbmaj7, am7,    gm7, c9sus};
  const std::vector<int> scale = Scale(65, MajorSteps());
  Random random(0x5EED0003);
  // Carried from bar to bar, so the line goes on from its last note instead of starting over with
  // each chord.
  int melody = 77;
  for (int bar = 0; bar < score.Bars(); ++bar) {
    const Chord& chord = bars[bar];
    const double start = bar * 4.0;
    // The lowest four tones are played; the fifth serves only as a target for the melody.
    for (int t = 0; t < 4; ++t) {
      // In beats, not seconds: at 80 a minute a step is about 11 ms, so the top tone enters about
      // 34 ms after the lowest.
      const double strum = 0.015 * t;
      const double pan = -0.3 + 0.2 * t;
      score.Put(start + strum, dsp::ElectricPiano(Hz(chord.tones[t]), score.Seconds(1.7), 0.7), 0.2,
                pan);
      score.Put(start + 2.5 + strum,
                dsp::ElectricPiano(Hz(chord.tones[t]), score.Seconds(1.2), 0.5), 0.16, pan);
    }
    score.Put(start, dsp::SubBass(Hz(chord.root), score.Seconds(1.8)), 0.38, 0.0);
    // The second bass note alternates between the fifth in even bars and the octave in odd ones.
    score.Put(start + 2.0,
              dsp::SubBass(Hz(chord.root + (bar % 2 == 0 ? 7 : 12)), score.Seconds(1.6)), 0.32,
              0.0);
    // A few melody notes a bar, in the upper register.
    constexpr std::array<std::array<double, 3>, 2> kRhythms{{{0.0, 1.5, 3.0}, {0.5, 2.0, 3.0}}};
    const auto& rhythm = kRhythms[bar % 2];
    for (std::size_t n = 0; n < rhythm.size(); ++n) {
      // The first note of a bar must land on a chord tone, even in odd bars, where it comes half a
      // beat in.
      melody = NextMelodyNote(melody, scale, chord.tones, n == 0, 70, 84, random);
      // A note lasts until the next one starts, and the last gets one beat. Playing 0.9 of that
      // leaves a small gap: 1.5 beats become 1.35, about 1.01 s.
      const double length = n + 1 < rhythm.size() ? rhythm[n + 1] - rhythm[n] : 1.0;
      score.Put(start + rhythm[n], dsp::ElectricPiano(Hz(melody), score.Seconds(length * 0.9), 0.8),
                0.22, 0.15);
    }
  }
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 2.5,
                                  .reverbMix = 0.25,
                                  .dampingHz = 5000,
                                  .echoSeconds = score.Seconds(1.0),
                                  .echoFeedback = 0.2,
                                  .echoMix = 0.12});
}

void MarimbaMallets(Score& score) {
  const Chord g{43, {55, 59, 62, 67, 71}}, em{40, {52, 55, 59, 64, 67}},
      c{36, {48, 55, 60, 64, 67}}, d{38, {50, 57, 62, 66, 69}};
  const std::array<Chord, 4> cycle{g, em, c, d};
  const std::vector<int> pentatonic = Scale(67, {0, 2, 4, 7, 9});
  constexpr std::array<int, 8> kOstinato{0, 2, 1, 3, 2, 1, 3, 2};
  // The rows have a fixed width, so -1 marks the end of a shorter rhythm. It must come after the
  // real beats, because the loop stops at the first negative value.
  constexpr std::array<std::array<double, 5>, 4> kRhythms{{{0.0, 1.0, 2.0, 3.0, -1.0},
                                                           {0.0, 1.5, 2.0, 3.0, 3.5},
                                                           {0.0, 0.5, 1.0, 2.0, -1.0},
                                                           {0.0, 2.0, 3.0, -1.0, -1.0}}};
  Random random(0x5EED0004);
  int melody = 79;
  for (int bar = 0; bar < score.Bars(); ++bar) {
    const Chord& chord = cycle[bar % 4];
    const double start = bar * 4.0;
    for (int step = 0; step < 8; ++step) {
      const int index = kOstinato[step];
      const double velocity = step % 2 == 0 ? 0.8 : 0.6;
      score.Put(start + step * 0.5, dsp::Mallet(Hz(chord.tones[index]), velocity), 0.42,
                step % 2 == 0 ? -0.35 : 0.35);
    }
    score.Put(start, dsp::Mallet(Hz(chord.root), 0.9), 0.6, 0.0);
    score.Put(start + 2.0, dsp::Mallet(Hz(chord.root + 7), 0.7), 0.45, 0.0);
    // The melody rests in the last bar of every phrase but one.
    if (bar % 4 == 3 && bar != score.Bars() - 1) continue;
    // The melody comes last in the bar loop because the rest above skips whatever follows it.
    // Adding the phrase number shifts the rhythms by one row per phrase: bars 0 to 2 use rows 0,
    // 1, 2 and bars 4 to 6 use rows 1, 2, 3.
    for (const double when : kRhythms[(bar / 4 + bar) % 4]) {
      if (when < 0) break;
      // Beats 0 and 2 count as strong. Comparing doubles with == works here because the values are
      // exact literals from the table.
      melody = NextMelodyNote(melody, pentatonic, chord.tones, when == 0.0 || when == 2.0, 74, 88,
                              random);
      score.Put(start + when, dsp::Mallet(Hz(melody), 0.85), 0.4, 0.15 * random.Signed());
    }
  }
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 1.8, .reverbMix = 0.22, .dampingHz = 6000});
}

void WarmBassAndBells(Score& score) {
  const Chord bb{34, {58, 62, 65, 70, 74}}, gm{31, {55, 58, 62, 67, 70}},
      eb{39, {55, 58, 63, 67, 70}}, f{41, {57, 60, 65, 69, 72}};
  const std::array<Chord, 4> cycle{bb, gm, eb, f};
  const std::vector<int> scale = Scale(70, MajorSteps());
  constexpr std::array<std::array<double, 4>, 3> kRhythms{
      {{0.0, 2.0, -1.0, -1.0}, {0.0, 1.0, 2.0, 3.5}, {0.0, 1.5, 2.0, -1.0}}};
  Random random(0x5EED0005);
  int melody = 77;
  for (int bar = 0; bar < score.Bars(); ++bar) {
    const Chord& chord = cycle[bar % 4];
    const double start = bar * 4.0;
    // Root, fifth and octave on beats 0, 2 and 3. The lengths stop a little short of the next
    // note, so the bass notes are not held into one another.
    score.Put(start, dsp::WarmBass(Hz(chord.root), score.Seconds(1.8)), 0.5, 0.0);
    score.Put(start + 2.0, dsp::WarmBass(Hz(chord.root + 7), score.Seconds(0.9)), 0.4, 0.0);
    score.Put(start + 3.0, dsp::WarmBass(Hz(chord.root + 12), score.Seconds(0.9)), 0.36, 0.0);
    for (int t = 0; t < 3; ++t) {
      score.Put(start, dsp::Pad(Hz(chord.tones[t]), score.Seconds(3.6), 6.0, 800.0), 0.07,
                -0.6 + 0.6 * t);
    }
    // Three rhythms run against a cycle of four chords, so the pairing repeats after 12 bars,
    // exactly the track's length, and a chord gets a different rhythm each time it returns.
    for (const double when : kRhythms[bar % 3]) {
      if (when < 0) break;
      melody = NextMelodyNote(melody, scale, chord.tones, when == 0.0, 72, 86, random);
      score.Put(start + when, dsp::Bell(Hz(melody), 0.8, 1.8, 1.3), 0.3, 0.4 * random.Signed());
    }
  }
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 3.2,
                                  .reverbMix = 0.32,
                                  .dampingHz = 4500,
                                  .echoSeconds = score.Seconds(1.5),
                                  .echoFeedback = 0.3,
                                  .echoMix = 0.18});
}

void AiryFlute(Score& score) {
  const Chord em{40, {52, 59, 62, 66, 67}}, c{36, {52, 55, 59, 64, 67}},
      d{38, {50, 57, 62, 64, 66}}, am{45, {52, 57, 60, 64, 67}}, bm{47, {50, 54, 59, 62, 66}};
  const std::array<Chord, 8> bars{em, c, d, em, am, c, d, bm};
  struct Note {
    double beat;
    int midi;
    double beats;
  };
  // Beats count from the start of the track. The order of entries does not affect where notes
  // fall, only which random draws they get: the last entry, at 15.5, fills the gap after the note
  // at 12. The size is fixed, so dropping an entry without lowering 24 would leave a zeroed note,
  // MIDI 0 at beat 0.
  constexpr std::array<Note, 24> kMelody{{
      {0, 71, 2.0},  {2, 74, 1.0},  {3, 76, 1.0},  {4, 79, 2.5},  {6.5, 76, 0.5}, {7, 74, 1.0},
      {8, 78, 2.0},  {10, 74, 1.0}, {11, 69, 1.0}, {12, 71, 3.5}, {16, 72, 1.5},  {17.5, 71, 0.5},
      {18, 69, 2.0}, {20, 67, 1.0}, {21, 69, 1.0}, {22, 72, 2.0}, {24, 74, 1.5},  {25.5, 72, 0.5},
      {26, 71, 1.0}, {27, 69, 1.0}, {28, 66, 2.0}, {30, 67, 1.0}, {31, 69, 0.9},  {15.5, 69, 0.5},
  }};
  Random random(0x5EED0006);
  for (const Note& note : kMelody) {
    // Sounding 0.92 of the written length separates the notes: two beats at 60 a minute become
    // 1.84 s.
    score.Put(note.beat, dsp::Flute(Hz(note.midi), score.Seconds(note.beats * 0.92), random), 0.3,
              0.1);
  }
  for (int bar = 0; bar < score.Bars(); ++bar) {
    const Chord& chord = bars[bar];
    const double start = bar * 4.0;
    for (int t = 0; t < 4; ++t) {
      score.Put(start, dsp::Pad(Hz(chord.tones[t]), score.Seconds(3.7), 6.0, 600.0), 0.09,
                t % 2 == 0 ? -0.55 : 0.55);
    }
    score.Put(start, dsp::SubBass(Hz(chord.root), score.Seconds(3.7)), 0.3, 0.0);
  }
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 5.0,
                                  .reverbMix = 0.45,
                                  .dampingHz = 6000,
                                  .echoSeconds = score.Seconds(1.0),
                                  .echoFeedback = 0.3,
                                  .echoMix = 0.2});
}

void LoFiBeat(Score& score) {
  const Chord cm9{36, {55, 58, 62, 63, 67}}, abmaj7{44, {56, 60, 63, 67, 72}},
      ebmaj7{39, {58, 62, 63, 67, 70}}, bb6{46, {53, 58, 62, 67, 70}};
  const std::array<Chord, 4> cycle{cm9, abmaj7, ebmaj7, bb6};
  const std::vector<int> pentatonic = Scale(60, {0, 3, 5, 7, 10});
  Random random(0x5EED0007);
  int melody = 75;
  // In beats: at 75 a minute the swung notes come 64 ms late. Keys, bass and kick share the same
  // 2.5 + kSwing, so they still hit together; change them as a group.
  constexpr double kSwing = 0.08;
  for (int bar = 0; bar < score.Bars(); ++bar) {
    const Chord& chord = cycle[bar % 4];
    const double start = bar * 4.0;
    // Handed to SoftKeys and different in each bar, so a chord that comes round again is not
    // rendered with the same arguments.
    const double wobble = 0.37 * bar;
    for (int t = 0; t < 4; ++t) {
      const double pan = -0.35 + 0.23 * t;
      score.Put(start + 0.01 * t, dsp::SoftKeys(Hz(chord.tones[t]), score.Seconds(1.8), wobble),
                0.2, pan);
      score.Put(start + 2.5 + kSwing + 0.01 * t,
                dsp::SoftKeys(Hz(chord.tones[t]), score.Seconds(1.2), wobble + 0.3), 0.15, pan);
    }
    score.Put(start, dsp::SubBass(Hz(chord.root), score.Seconds(1.5)), 0.4, 0.0);
    score.Put(start + 2.5 + kSwing, dsp::SubBass(Hz(chord.root), score.Seconds(1.0)), 0.32, 0.0);
    // Drums: kick on one and the and of three, soft snare on two and four, swung hats.
    score.Put(start, dsp::Kick(), 0.45, 0.0);
    score.Put(start + 2.5 + kSwing, dsp::Kick(), 0.34, 0.0);
    if (bar % 2 == 1) score.Put(start + 1.5 + kSwing, dsp::Kick(), 0.3, 0.0);
    score.Put(start + 1.0, dsp::Snare(random), 0.2, 0.05);
    score.Put(start + 3.0, dsp::Snare(random), 0.2, 0.05);
    for (int step = 0; step < 8; ++step) {
      const double when = start + step * 0.5 + (step % 2 == 1 ? kSwing : 0.0);
      // Hats on the beat are louder than those between, and a random factor varies the level from
      // hit to hit.
      const double level = (step % 2 == 0 ? 0.09 : 0.06) * (0.8 + 0.2 * random.Uniform());
      score.Put(when, dsp::HiHat(random, step % 2 == 0 ? 0.03 : 0.02), level, 0.3);
    }
    // A soft answering phrase every other bar.
    if (bar % 2 == 1) {
      for (const double when : {2.0, 2.5, 3.0 + kSwing}) {
        // Only the first note of the phrase, on beat 2, is tied to the chord; the other two may
        // take any nearby note of the scale.
        melody = NextMelodyNote(melody, pentatonic, chord.tones, when == 2.0, 70, 82, random);
        score.Put(start + when, dsp::SoftKeys(Hz(melody), score.Seconds(0.45), wobble), 0.22, -0.2);
      }
    }
  }
  // Vinyl dust: a few faint clicks a second.
  const double seconds = score.Seconds(score.Bars() * score.BeatsPerBar());
  // 48 beats at 75 a minute last 38.4 s, which gives 192 clicks.
  const int clicks = static_cast<int>(seconds * 5.0);
  for (int i = 0; i < clicks; ++i) {
    // At least 48 samples, so a click lasts from about one to two milliseconds and is never empty
    // when back() is used below.
    dsp::Voice click(48 + random.Below(48));
    for (std::size_t k = 0; k < click.size(); ++k) {
      // Noise that falls by a factor of e every 10 samples, to under 1 % by sample 48. Zeroing the
      // last sample then ends the click without a step.
      click[k] = static_cast<float>(random.Signed() * std::exp(-static_cast<double>(k) / 10.0));
    }
    click.back() = 0.0F;
    const double when = random.Uniform() * score.Bars() * score.BeatsPerBar();
    score.Put(when, click, 0.02 + 0.04 * random.Uniform(), random.Signed() * 0.8);
  }
  dsp::ApplyRoom(score.canvas(), {.reverbSeconds = 1.6, .reverbMix = 0.2, .dampingHz = 4000});
  // Runs after the room, so it dulls the whole mix, reverb and dust included.
  dsp::LowPass(score.canvas(), 5000.0);
}

// --- finishing --------------------------------------------------------------------------

// K-weighting at 48 kHz (a high shelf, then a high-pass), as used for loudness meters.
class KWeighting {
 public:
  // The stages remember earlier samples, so an instance serves one channel and must get its
  // samples in order.
  double Filter(double input) { return stage2_.Run(stage1_.Run(input)); }

 private:
  // A second-order filter scaled so that the leading feedback coefficient is 1. The five
  // coefficients are given in braces and the four history values start at zero, as if silence came
  // before.
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Run(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      // The older value must be saved before the newer one overwrites it; swapping these lines
      // would lose the sample two steps back.
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      return y;
    }
  };
  // These values hold for 48 kHz only, so a change of kSampleRate needs new ones for both stages.
  Biquad stage1_{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585};
  // The feed-forward values add up to 0, so a constant offset does not count towards loudness.
  Biquad stage2_{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
};

double LoudnessOf(const std::vector<float>& left, const std::vector<float>& right) {
  KWeighting weightLeft, weightRight;
  double power = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const double l = weightLeft.Filter(left[i]);
    const double r = weightRight.Filter(right[i]);
    power += l * l + r * r;
  }
  power /= static_cast<double>(std::max<std::size_t>(1, left.size()));
  return -0.691 + 10.0 * std::log10(std::max(power, 1e-20));
}

// Unity below the knee, then a smooth bend that never reaches the ceiling. Static, so it
// cannot put a seam into a loop.
float SoftCeiling(float sample) {
  const double magnitude = std::abs(sample);
  if (magnitude <= kKnee) return sample;
  // Dividing by room and multiplying back gives the curve slope 1 at the knee, so there is no
  // corner where it takes over. An input of 0.9 comes out at about 0.80.
  const double room = kCeiling - kKnee;
  const double bent = kKnee + room * std::tanh((magnitude - kKnee) / room);
  return static_cast<float>(sample < 0 ? -bent : bent);
}

// The gain goes on before the ceiling; the other way round, the gain could lift samples above it
// again.
StereoSamples Interleave(const Canvas& canvas, double gain) {
  StereoSamples samples(canvas.left.size() * 2);
  for (std::size_t i = 0; i < canvas.left.size(); ++i) {
    samples[2 * i] = SoftCeiling(static_cast<float>(canvas.left[i] * gain));
    samples[2 * i + 1] = SoftCeiling(static_cast<float>(canvas.right[i] * gain));
  }
  return samples;
}

// Turns the distance from the target into a gain: a mix at -26 LUFS needs 6 dB, a factor of about
// 2. Loudness is measured before the ceiling, so a track with bent peaks can end slightly under
// the target.
StereoSamples FinishTrack(const Canvas& canvas) {
  const double loudness = LoudnessOf(canvas.left, canvas.right);
  return Interleave(canvas, std::pow(10.0, (kTrackLoudnessLufs - loudness) / 20.0));
}

// Scales a short clip by its peak, not its loudness. The fade changes the canvas itself, so a
// second call would fade the end twice.
StereoSamples FinishEffect(Canvas& canvas, double peakDbfs) {
  // The room's ringing is cut at the clip's length; a short fade makes that end silent.
  const std::size_t frames = canvas.left.size();
  // 480 frames are 10 ms; a shorter clip is faded over its whole length.
  const std::size_t fade = std::min<std::size_t>(frames, 480);
  for (std::size_t i = 0; i < fade; ++i) {
    const float level = static_cast<float>(i) / static_cast<float>(fade);
    // Counts back from the end: level is 0 for the last frame and rises towards 1 further in.
    canvas.left[frames - 1 - i] *= level;
    canvas.right[frames - 1 - i] *= level;
  }
  // Measured after the fade, so a peak in the faded end does not hold the rest of the clip down.
  float peak = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    peak = std::max({peak, std::abs(canvas.left[i]), std::abs(canvas.right[i])});
  }
  // Silence gets gain 0 instead of a division by zero. A target of -6 dBFS is about 0.50, below
  // kKnee, so SoftCeiling leaves the clip unchanged; a target above about -4.4 would be bent.
  const double gain = peak > 0 ? std::pow(10.0, peakDbfs / 20.0) / peak : 0.0;
  return Interleave(canvas, gain);
}

// Rounds to the nearest frame, so a product that lands just under a whole number does not lose
// one.
std::int64_t FramesOf(double seconds) {
  return std::llround(seconds * kSampleRate);
}

// A bubble: a round sine whose pitch rises quickly as it fades.
dsp::Voice BubbleVoice(double seconds) {
  dsp::Voice voice(static_cast<std::size_t>(FramesOf(seconds)));
  double phase = 0, level = 1;
  const double rise = std::exp(-1.0 / (0.022 * kSampleRate));
  const double fall = std::exp(-1.0 / (0.028 * kSampleRate));
  for (std::size_t i = 0; i < voice.size(); ++i) {
    // Starts at 390 Hz and nears 950 with a time constant of 22 ms, so it is at about 744 Hz after
    // that time.
    const double hz = 950.0 - 560.0 * std::pow(rise, static_cast<double>(i));
    const double attack = std::min(1.0, static_cast<double>(i) / (0.003 * kSampleRate));
    voice[i] =
        static_cast<float>(attack * level * (std::sin(phase) + 0.12 * std::sin(2.0 * phase)));
    // The phase is summed step by step because the pitch keeps changing; computing it as frequency
    // times elapsed time would bend the pitch wrongly.
    phase += 2.0 * 3.14159265358979323846 * hz / kSampleRate;
    level *= fall;
  }
  return voice;
}

// A tick: a very short high sine over a softer body, both gone within a few milliseconds.
dsp::Voice TickVoice(double seconds) {
  dsp::Voice voice(static_cast<std::size_t>(FramesOf(seconds)));
  const double fast = std::exp(-1.0 / (0.004 * kSampleRate));
  const double slow = std::exp(-1.0 / (0.007 * kSampleRate));
  double high = 1.0, body = 0.8;
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    // A ramp of 0.6 ms, about 29 samples, keeps the start from jumping. The pitches are fixed
    // here, so the sines can be taken straight from the time.
    const double attack = std::min(1.0, t / 0.0006);
    voice[i] =
        static_cast<float>(attack * (high * std::sin(2.0 * 3.14159265358979323846 * 2100.0 * t) +
                                     body * std::sin(2.0 * 3.14159265358979323846 * 980.0 * t)));
    high *= fast;
    body *= slow;
  }
  return voice;
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run. A value outside the
// enum gives an empty name.
std::string_view EffectName(Effect effect) {
  switch (effect) {
    case Effect::Pop:
      return "pop";
    case Effect::Tick:
      return "tick";
    case Effect::ClockSet:
      return "clockset";
  }
  return "";
}

// Each clip gets a canvas of fixed length with Edges::Clip, since effects do not loop. Voices come
// first, then the room if there is one, then FinishEffect, which has to see the final mix.
StereoSamples RenderEffect(Effect effect) {
  switch (effect) {
    case Effect::Pop: {
      Canvas canvas(FramesOf(0.12), Edges::Clip);
      canvas.Place(0, BubbleVoice(0.12), 1.0, 0.0);
      dsp::ApplyRoom(canvas, {.reverbSeconds = 0.5, .reverbMix = 0.08, .dampingHz = 5000});
      return FinishEffect(canvas, -6.0);
    }
    case Effect::Tick: {
      Canvas canvas(FramesOf(0.04), Edges::Clip);
      canvas.Place(0, TickVoice(0.04), 1.0, 0.0);
      return FinishEffect(canvas, -9.0);
    }
    case Effect::ClockSet: {
      Canvas canvas(FramesOf(0.25), Edges::Clip);
      canvas.Place(0, dsp::Bell(Hz(84), 0.9, 0.6, 0.07), 1.0, -0.15);               // C6
      // Enters at frame 4,080 of 12,000, over the first bell, and sits on the other side of the
      // centre.
      canvas.Place(FramesOf(0.085), dsp::Bell(Hz(91), 1.0, 0.6, 0.08), 1.0, 0.15);  // G6
      dsp::ApplyRoom(canvas, {.reverbSeconds = 0.6, .reverbMix = 0.12, .dampingHz = 6000});
      return FinishEffect(canvas, -6.0);
    }
  }
  return {};
}

// The range check comes first because tracks count from 1 while the table counts from 0.
std::optional<TrackInfo> TrackInfoOf(int number) {
  if (number < 1 || number > kTrackCount) return std::nullopt;
  return kTracks[number - 1];
}

std::string TrackName(int number) {
  return "music" + std::to_string(number);
}

StereoSamples RenderTrack(int number) {
  const std::optional<TrackInfo> info = TrackInfoOf(number);
  // Also guards the kComposers lookup below, which uses the same number.
  if (!info) return {};
  Score score(*info);
  using Composer = void (*)(Score&);
  constexpr std::array<Composer, kTrackCount> kComposers{
      SoftPadChords, PluckedArpeggio, MellowElectricPiano, MarimbaMallets, WarmBassAndBells,
      AiryFlute,     LoFiBeat};
  kComposers[number - 1](score);
  return FinishTrack(score.canvas());
}

// Splits the interleaved samples back into channels so that LoudnessOf measures the finished clip,
// ceiling included. Silence or an empty clip reads -200 dBFS, thanks to the floor under the
// logarithm.
Levels MeasureLevels(const StereoSamples& samples) {
  std::vector<float> left(samples.size() / 2), right(samples.size() / 2);
  float peak = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = samples[2 * i];
    right[i] = samples[2 * i + 1];
    peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  }
  return {.peakDbfs = 20.0 * std::log10(std::max(peak, 1e-10F)),
          .loudnessLufs = LoudnessOf(left, right),
          .seconds = static_cast<double>(left.size()) / kSampleRate};
}

std::vector<std::uint8_t> EncodeWav(const StereoSamples& samples) {
  constexpr std::size_t kHeaderBytes = 44;
  // Two bytes a sample. WAV sizes are 32-bit, so a clip must stay below 4 GiB; the longest track,
  // 1,920,000 frames, takes 7.68 MB.
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> file(kHeaderBytes + dataBytes);
  // Both helpers write at this shared position, so the order of the calls below is the layout of
  // the file, and their header bytes must add up to kHeaderBytes.
  std::size_t at = 0;
  const auto text = [&](std::string_view fourCharacters) {
    for (const char character : fourCharacters) file[at++] = static_cast<std::uint8_t>(character);
  };
  // Writes the lowest byte first, as WAV requires, whatever the byte order of the machine.
  const auto little = [&](std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) file[at++] = static_cast<std::uint8_t>(value >> (8 * b));
  };
  text("RIFF");
  // This size leaves out the first eight bytes of the file: 44 - 8 = 36, plus the data.
  little(36 + dataBytes, 4);
  text("WAVE");
  text("fmt ");
  little(16, 4);
  little(1, 2);  // PCM
  little(kChannels, 2);
  little(kSampleRate, 4);
  // Bytes per second, 192,000, followed by the bytes per stereo frame, 4.
  little(kSampleRate * kChannels * 2, 4);
  little(kChannels * 2, 2);
  little(16, 2);
  text("data");
  little(dataBytes, 4);
  for (const float sample : samples) {
    const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    // Scaling by 32767 keeps both ends in range: 1.0 gives 32767 and -1.0 gives -32767, whereas
    // 32768 would overflow at 1.0.
    const auto value = static_cast<std::int16_t>(std::lround(clamped * 32767.0));
    little(static_cast<std::uint16_t>(value), 2);
  }
  return file;
}

std::optional<std::string> WriteWav(const std::filesystem::path& path,
                                    const StereoSamples& samples) {
  const std::vector<std::uint8_t> bytes = EncodeWav(samples);
  std::filesystem::path temporary = path;
  // Added to the full name, as in pop.wav.tmp, so the temporary lies in the same folder and the
  // rename does not cross file systems.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot create " + temporary.string();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed by hand before the check, because buffered bytes may reach the disk only now and a
    // full disk would show up here. The file also has to be closed before it is removed or renamed
    // on Windows.
    out.close();
    if (!out) {
      // A failed clean-up is ignored so that the caller hears about the write error itself.
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return "cannot write " + temporary.string();
    }
  }
  std::error_code error;
  // Replaces an existing file of that name; until this succeeds, the earlier one is left as it
  // was.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return "cannot rename " + temporary.string() + " to " + path.string() + ": " + error.message();
  }
  return std::nullopt;
}

}  // namespace kestrel::synth
