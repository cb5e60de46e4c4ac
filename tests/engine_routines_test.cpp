// Timed routines: when each kind of wait resumes (seconds of scaled time, next frame, end
// of frame, an asynchronous operation), a routine started inside another, the statuses a
// starter can read, and every way a routine is stopped with its locals released.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/core/Log.h"

namespace kestrel::platform::engine_test {
namespace {

// Names each parameterised test after its row's `name`. gtest needs these names to be unique
// within a suite and made of letters and digits, so the rows carry a separate `sentence` for
// reading.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// What a routine sees at the moment it resumes. Tests read it afterwards, because by then the
// engine has moved on to a later phase or frame.
struct Resumed {
  uint64_t frame;
  double time;
  FramePhase phase;
};

enum class WaitKind { Seconds, NextFrame, EndOfFrame };

// Suspends exactly once, then records where it woke. An empty `resumed` therefore means still
// waiting, and a second entry would mean it was resumed twice. It keeps raw pointers, so the
// engine and the vector must outlive the wait.
Routine WaitOnce(Engine* engine, WaitKind kind, double seconds, std::vector<Resumed>* resumed) {
  switch (kind) {
    case WaitKind::Seconds:
      co_await WaitForSeconds{seconds};
      break;
    case WaitKind::NextFrame:
      co_await NextFrame{};
      break;
    case WaitKind::EndOfFrame:
      co_await EndOfFrame{};
      break;
  }
  // Read after the wait, so these are the values of the resuming frame, not of the frame that
  // issued the wait.
  resumed->push_back({engine->frameCount(), engine->time(), engine->phase()});
}

// Where the routine that waits is started.
enum class IssuedIn {
  SetUp,   // before the first frame, as a scene builder does
  Update,  // in a component's Update
  Input,   // in the input phase, as a tap's click listener does
};

// One wait and the frame it must end in. `resumeFrame` is an absolute frame number, not a distance
// from `issuedFrame`.
struct WaitCase {
  const char* name;
  const char* sentence;
  IssuedIn issuedIn;
  uint64_t issuedFrame;  // unused for SetUp
  WaitKind kind;
  double seconds;
  float timeScale;
  uint64_t resumeFrame;
};

// Must equal the step the fixture gives its FixedClock, since the rows below derive their frame
// numbers from it.
constexpr double kFrame = 1.0 / 60.0;

const WaitCase kWaits[] = {
    {"OneSecondFromTimeZero", "a 1 s wait issued at time 0 resumes at frame 60, time 1.0",
     IssuedIn::Update, 0, WaitKind::Seconds, 1.0, 1, 60},
    {"OneSecondFromFrame10", "a 1 s wait issued in frame 10 resumes at frame 70", IssuedIn::Update,
     10, WaitKind::Seconds, 1.0, 1, 70},
    {"HalfSecond", "a 0.5 s wait resumes 30 frames later", IssuedIn::Update, 10, WaitKind::Seconds,
     0.5, 1, 40},
    {"ZeroSeconds", "a 0 s wait resumes in the next frame, not the one it was issued in",
     IssuedIn::Update, 10, WaitKind::Seconds, 0.0, 1, 11},
    {"ShorterThanAFrame", "a wait shorter than a frame resumes in the next frame", IssuedIn::Update,
     10, WaitKind::Seconds, 0.001, 1, 11},
    {"ExactlyOneFrame", "a wait of one frame's length resumes in the next frame", IssuedIn::Update,
     10, WaitKind::Seconds, kFrame, 1, 11},
    {"OneAndAHalfFrames", "a wait of one and a half frames resumes two frames later",
     IssuedIn::Update, 10, WaitKind::Seconds, 1.5 * kFrame, 1, 12},
    {"NextFrame", "NextFrame resumes in the next frame", IssuedIn::Update, 10, WaitKind::NextFrame,
     0, 1, 11},
    {"EndOfFrame", "EndOfFrame resumes at the end of the same frame", IssuedIn::Update, 10,
     WaitKind::EndOfFrame, 0, 1, 10},
    {"HalfSpeed", "at time scale 0.5 a 1 s wait takes 120 frames", IssuedIn::Update, 10,
     WaitKind::Seconds, 1.0, 0.5f, 130},
    {"PausedZeroSeconds", "at time scale 0 a 0 s wait still resumes in the next frame",
     IssuedIn::Update, 10, WaitKind::Seconds, 0.0, 0, 11},
    {"TapNextFrame", "NextFrame from a tap resumes in the next frame", IssuedIn::Input, 10,
     WaitKind::NextFrame, 0, 1, 11},
    {"TapZeroSeconds", "a 0 s wait from a tap resumes in the next frame", IssuedIn::Input, 10,
     WaitKind::Seconds, 0.0, 1, 11},
    {"TapOneSecond", "a 1 s wait from a tap in frame 10 counts from that frame: frame 70",
     IssuedIn::Input, 10, WaitKind::Seconds, 1.0, 1, 70},
    {"TapHalfSpeed", "at time scale 0.5 a 1 s wait from a tap in frame 10 resumes at frame 130",
     IssuedIn::Input, 10, WaitKind::Seconds, 1.0, 0.5f, 130},
    {"TapEndOfFrame", "EndOfFrame from a tap resumes at the end of the tap's frame",
     IssuedIn::Input, 10, WaitKind::EndOfFrame, 0, 1, 10},
    {"SetUpNextFrame", "NextFrame from the set-up resumes in the first frame", IssuedIn::SetUp, 0,
     WaitKind::NextFrame, 0, 1, 0},
    {"SetUpOneSecond", "a 1 s wait from the set-up resumes at frame 60", IssuedIn::SetUp, 0,
     WaitKind::Seconds, 1.0, 1, 60},
    {"SetUpEndOfFrame", "EndOfFrame from the set-up resumes at the end of the first frame",
     IssuedIn::SetUp, 0, WaitKind::EndOfFrame, 0, 1, 0},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// WaitCase. Failures then show the sentence instead of raw bytes.
void PrintTo(const WaitCase& row, std::ostream* out) {
  *out << row.sentence;
}

// EngineFixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class EngineRoutineWaits : public EngineFixture, public ::testing::WithParamInterface<WaitCase> {};

// Checks the resume frame from both sides: nothing may have resumed before `resumeFrame`, and one
// further step must resume the routine exactly once.
TEST_P(EngineRoutineWaits, ResumeOnTheFirstFrameTheWaitAllows) {
  const WaitCase& c = GetParam();
  SCOPED_TRACE(c.sentence);
  engine->timeScale = c.timeScale;
  Probe& sleeper = AddProbe(Object("Sleeper"), "sleeper");
  std::vector<Resumed> resumed;
  double issuedAt = -1;
  // For Update and Input rows this runs later, from inside a step. It captures locals by
  // reference, which works because all the stepping happens before the test body returns.
  auto issue = [&] {
    issuedAt = engine->time();
    sleeper.StartCoroutine(WaitOnce(engine.get(), c.kind, c.seconds, &resumed));
  };
  switch (c.issuedIn) {
    case IssuedIn::SetUp:
      issue();
      break;
    case IssuedIn::Update:
      InUpdate(c.issuedFrame, issue);
      break;
    case IssuedIn::Input:
      // Step first, then queue: the action is taken in the input phase of the next frame to run,
      // which must be `issuedFrame`.
      StepUntilFrame(c.issuedFrame);
      engine->input().QueueAction(issue);
      break;
  }

  // When the wait is issued and resumed in the same frame, as in the EndOfFrame rows, nothing has
  // been issued yet at this point, and the single step below does both. For set-up rows that
  // resume in frame 0 the loop runs no step, so the check shows that starting alone did not resume
  // the routine.
  StepUntilFrame(c.resumeFrame);
  // The streamed message is evaluated only when the expectation fails, so `front()` is not called
  // on an empty vector.
  EXPECT_TRUE(resumed.empty()) << "resumed at frame " << resumed.front().frame;
  StepFrames(1);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].frame, c.resumeFrame);
  // Seconds and NextFrame waits both resume in the Routines phase; only EndOfFrame has a phase of
  // its own.
  EXPECT_EQ(resumed[0].phase,
            c.kind == WaitKind::EndOfFrame ? FramePhase::EndOfFrame : FramePhase::Routines);
  // The time must not fall short of the requested wait. The 1e-9 absorbs rounding from adding 1/60
  // many times.
  if (c.kind == WaitKind::Seconds) {
    EXPECT_GE(resumed[0].time, issuedAt + c.seconds - 1e-9);
  }
  // Three spare frames would reveal a wait left in the scheduler and resumed again.
  StepFrames(3);
  EXPECT_EQ(resumed.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRoutineWaits, ::testing::ValuesIn(kWaits),
                         RowName<WaitCase>);

using EngineRoutines = EngineFixture;

TEST_F(EngineRoutines, OneSecondWaitEndsAtTimeOne) {
  Probe& sleeper = AddProbe(Object("Sleeper"), "sleeper");
  std::vector<Resumed> resumed;
  InUpdate(
      0, [&] { sleeper.StartCoroutine(WaitOnce(engine.get(), WaitKind::Seconds, 1.0, &resumed)); });
  // 61 steps run frames 0 to 60, so frame 60 is the last one run.
  StepFrames(61);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].frame, 60u);
  EXPECT_NEAR(resumed[0].time, 1.0, 1e-9);
}

// Both waits start at 10/60 s, so their deadlines are about 1.17 s and 60.17 s. Without a stall
// they would end in frames 70 and 3610. A 61 s frame takes the time to about 61.17 s, past both,
// so both end in frame 11. This relies on the engine not capping a long delta.
TEST_F(EngineRoutines, StalledFrameEndsWaitsAtOnce) {
  Probe& sleeper = AddProbe(Object("Sleeper"), "sleeper");
  std::vector<Resumed> resumed;
  InUpdate(10, [&] {
    sleeper.StartCoroutine(WaitOnce(engine.get(), WaitKind::Seconds, 1.0, &resumed));
    sleeper.StartCoroutine(WaitOnce(engine.get(), WaitKind::Seconds, 60.0, &resumed));
  });
  // Frames 0 to 10 have run, so both waits exist and the stall falls on frame 11.
  StepUntilFrame(11);
  clock->StallNextFrame(61);
  StepFrames(1);
  ASSERT_EQ(resumed.size(), 2u);
  EXPECT_EQ(resumed[0].frame, 11u);
  EXPECT_EQ(resumed[1].frame, 11u);
  // The stalled delta replaces the usual step instead of adding to it: ten normal frames plus 61
  // s, with no extra 1/60.
  EXPECT_NEAR(engine->time(), 10 * kFrame + 61, 1e-9);
  EXPECT_DOUBLE_EQ(engine->deltaTime(), 61);
  StepFrames(1);
  EXPECT_DOUBLE_EQ(engine->deltaTime(), kFrame) << "a stall lasts one frame";
}

// Writes into the same list as the routine under test, so the order of the entries shows which of
// the two ran first in a frame.
class RecordingRenderer final : public FrameRenderer {
 public:
  explicit RecordingRenderer(Events& events) : events_(events) {}
  void Render(Engine& engine, const Overlay&) override {
    events_.push_back("render " + std::to_string(engine.frameCount()));
  }

 private:
  Events& events_;
};

// Has no end of its own and runs until it is stopped or the engine goes. Waiting again from within
// the EndOfFrame phase has to mean the next frame's end; otherwise the loop would repeat inside
// one frame.
Routine EveryEndOfFrame(Engine* engine, Events* events) {
  for (;;) {
    co_await EndOfFrame{};
    events->push_back("end of frame " + std::to_string(engine->frameCount()));
  }
}

TEST_F(EngineRoutines, EndOfFrameRunsAfterTheRendererOncePerFrame) {
  RecordingRenderer renderer(events);
  engine->SetRenderer(&renderer);
  Probe& sleeper = AddProbe(Object("Sleeper"), "sleeper");
  InUpdate(3, [&] { sleeper.StartCoroutine(EveryEndOfFrame(engine.get(), &events)); });
  StepUntilFrame(3);
  // Drops the sleeper's hook entries and the renders of frames 0 to 2, leaving only the frames
  // compared below.
  events.clear();
  StepFrames(3);
  EXPECT_EQ(events, (Events{"render 3", "end of frame 3", "render 4", "end of frame 4", "render 5",
                            "end of frame 5"}));
  // The renderer is a local and dies with the test body, while the engine lives until the fixture
  // is destroyed, so the engine must let go of it here.
  engine->SetRenderer(nullptr);
}

enum class Completion { Never, BeforeTheWait, BetweenFrames, InUpdate };

// `resumeFrame` counts from the frame in which the row began, because the rows share one engine
// whose frame count keeps growing.
struct OperationCase {
  const char* sentence;
  Completion completion;
  bool resumesInsideStart;
  uint64_t resumeFrame;  // for completions after the wait began
};

const OperationCase kOperations[] = {
    {"an operation that never completes keeps the routine waiting", Completion::Never, false, 0},
    {"an operation already done does not suspend the routine", Completion::BeforeTheWait, true, 0},
    {"completing between frames resumes in the next frame's routine phase",
     Completion::BetweenFrames, false, 6},
    {"completing in Update resumes in that frame's routine phase", Completion::InUpdate, false, 6},
};

// Runs the rows one after another on a single engine. The first takes frames 0 to 35, so the third
// starts at frame 36 and completes its operation before frame 42, recorded as 6. The second needs
// no step at all.
TEST_F(EngineRoutines, AwaitingAnOperationResumesAfterComplete) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.sentence);
    Probe& waiter = AddProbe(Object(c.sentence), "waiter");
    auto operation = std::make_shared<AsyncOperation>();
    if (c.completion == Completion::BeforeTheWait) operation->Complete();
    std::vector<Resumed> resumed;
    const uint64_t start = engine->frameCount();
    // The callback refers to this iteration's locals, so it must not run once the iteration is
    // over. The row that never completes keeps to this because its routine stays suspended.
    RoutineHandle handle = waiter.StartCoroutine(AfterOperation(operation, [&, e = engine.get()] {
      resumed.push_back({e->frameCount() - start, e->time(), e->phase()});
    }));
    // The callback already ran inside StartCoroutine, so the result is checked without a step.
    if (c.resumesInsideStart) {
      EXPECT_EQ(resumed.size(), 1u);
      EXPECT_EQ(handle.status(), RoutineStatus::Finished);
      continue;
    }
    // Scheduled before stepping, because InUpdate only works for a frame that has not run yet.
    if (c.completion == Completion::InUpdate) {
      InUpdate(start + 6, [operation] { operation->Complete(); });
    }
    // Frames up to `start + 5` pass with the operation still pending, so the routine has to keep
    // waiting through several frames.
    StepUntilFrame(start + 6);
    EXPECT_TRUE(resumed.empty());
    // Frame `start + 5` is over and `start + 6` has not begun. Completing here or in the Update of
    // `start + 6` leads to the same Routines phase, hence 6 in both rows.
    if (c.completion == Completion::BetweenFrames) operation->Complete();
    StepFrames(30);
    if (c.completion == Completion::Never) {
      EXPECT_TRUE(resumed.empty());
      EXPECT_EQ(handle.status(), RoutineStatus::Running);
      continue;
    }
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].frame, c.resumeFrame);
    EXPECT_EQ(resumed[0].phase, FramePhase::Routines);
    EXPECT_EQ(handle.status(), RoutineStatus::Finished);
  }
}

Routine Inner(Events* events, int index) {
  events->push_back("inner " + std::to_string(index) + " first step");
  co_await NextFrame{};
  events->push_back("inner " + std::to_string(index) + " second step");
}

// Each StartCoroutine returns only once the inner routine has reached its own co_await, so all
// inner first steps fall between the outer's two first entries. The outer issues its own wait
// last.
Routine Outer(Component* owner, Events* events, std::vector<RoutineHandle>* inners, int count) {
  events->push_back("outer first step");
  for (int i = 0; i < count; ++i) inners->push_back(owner->StartCoroutine(Inner(events, i)));
  events->push_back("outer after starting");
  co_await NextFrame{};
  events->push_back("outer second step");
}

// Covers nested starts: the scheduler is entered again while it is still running the outer
// routine's first step, and every handle must stay valid.
TEST_F(EngineRoutines, RoutineStartedInsideAnotherRunsItsFirstStepInsideTheCall) {
  Probe& owner = AddProbe(Object("Owner"), "owner");
  events.clear();
  std::vector<RoutineHandle> inners;
  // Enough inner routines to grow the scheduler's tables while the outer one runs.
  constexpr int kInner = 100;
  RoutineHandle outer = owner.StartCoroutine(Outer(&owner, &events, &inners, kInner));

  Events expected{"outer first step"};
  for (int i = 0; i < kInner; ++i) expected.push_back("inner " + std::to_string(i) + " first step");
  expected.push_back("outer after starting");
  // No frame has been stepped yet, so all these entries come from the one StartCoroutine call
  // above.
  EXPECT_EQ(events, expected);
  EXPECT_EQ(outer.status(), RoutineStatus::Running);
  ASSERT_EQ(inners.size(), size_t{kInner});
  auto countWith = [&](RoutineStatus status) {
    return std::count_if(inners.begin(), inners.end(),
                         [status](const RoutineHandle& h) { return h.status() == status; });
  };
  EXPECT_EQ(countWith(RoutineStatus::Running), kInner);

  events.clear();
  StepFrames(1);
  // Waits of one frame resume in the order they were issued: the inner ones first.
  expected = {"owner Start"};
  for (int i = 0; i < kInner; ++i)
    expected.push_back("inner " + std::to_string(i) + " second step");
  expected.push_back("outer second step");
  EXPECT_EQ(events, expected);
  EXPECT_EQ(outer.status(), RoutineStatus::Finished);
  EXPECT_EQ(countWith(RoutineStatus::Finished), kInner);
  EXPECT_EQ(engine->scheduler().RunningCount(), 0u);
}

// The co_return is what makes this a coroutine. It ends without suspending, so its handle is
// finished as soon as StartCoroutine returns.
Routine ReturnAtOnce() {
  co_return;
}

Routine WaitThenReturn() {
  co_await NextFrame{};
}

Routine ForeverWaiting() {
  for (;;) co_await NextFrame{};
}

// Waits first so that the exception is thrown while the engine resumes the routine during a step,
// not inside the StartCoroutine call.
Routine FailAfterAFrame() {
  co_await NextFrame{};
  throw std::runtime_error("the catalogue is empty");
}

// Walks one owner's routines through each status. A failure counts as Finished, while Stopped
// covers a routine that was stopped, one that was refused and an empty handle.
TEST_F(EngineRoutines, StatusesFollowTheRoutinesLife) {
  ScopedLogCapture log;
  Probe& owner = AddProbe(Object("Owner"), "owner");

  EXPECT_EQ(RoutineHandle{}.status(), RoutineStatus::Stopped) << "an empty handle";

  RoutineHandle instant = owner.StartCoroutine(ReturnAtOnce());
  EXPECT_EQ(instant.status(), RoutineStatus::Finished) << "finished in its first step";

  RoutineHandle waiting = owner.StartCoroutine(WaitThenReturn());
  RoutineHandle stopped = owner.StartCoroutine(ForeverWaiting());
  RoutineHandle failing = owner.StartCoroutine(FailAfterAFrame());
  EXPECT_TRUE(waiting.running());
  EXPECT_TRUE(stopped.running());
  owner.StopCoroutine(stopped);
  EXPECT_EQ(stopped.status(), RoutineStatus::Stopped);

  StepFrames(1);
  EXPECT_EQ(waiting.status(), RoutineStatus::Finished);
  EXPECT_EQ(failing.status(), RoutineStatus::Finished) << "a failure ends the routine";
  EXPECT_TRUE(log.sink().Contains(LogLevel::Error, "A routine failed: the catalogue is empty"));
  // Stopping after the end must not rewrite the result: a finished routine stays Finished.
  owner.StopCoroutine(waiting);
  EXPECT_EQ(waiting.status(), RoutineStatus::Finished) << "stopping a finished routine";

  GameObject& hidden = Object("Hidden");
  hidden.SetActive(false);
  Probe& asleep = AddProbe(hidden, "asleep");
  // A refused start still returns a handle, which reads Stopped from the beginning, and an error
  // is logged.
  RoutineHandle refused = asleep.StartCoroutine(ForeverWaiting());
  EXPECT_EQ(refused.status(), RoutineStatus::Stopped);
  EXPECT_TRUE(log.sink().Contains(LogLevel::Error,
                                  "A routine cannot start on \"Hidden\": the object is inactive"));
  // The refused routine must not be counted either, so nothing is left running.
  EXPECT_EQ(engine->scheduler().RunningCount(), 0u);
}

// The ways a running routine is stopped. `Spinner` (with the routine's owner) sits under
// `Panel`; `Shelf` is an inactive root.
struct StopScene {
  Engine& engine;
  GameObject& panel;
  GameObject& spinner;
  GameObject& shelf;
  Probe& owner;
  RoutineHandle& handle;
};

// When the routine's locals must be released, relative to the call that stops it.
enum class Stops { AtOnce, AtTheEndOfTheFrame, Never };

struct StopCase {
  const char* name;
  const char* sentence;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach everything
  // through the StopScene.
  void (*stop)(StopScene&);
  Stops stops;
};

// A routine depends on its object being active in the hierarchy, not on its component's `enabled`
// flag, hence the last row. Destroy takes effect in the Destruction phase, which follows Routines,
// so a routine on a destroyed object gets one more step.
const StopCase kStops[] = {
    {"DestroyObject", "destroying the object stops it at the end of the frame",
     [](StopScene& s) { s.engine.Destroy(s.spinner); }, Stops::AtTheEndOfTheFrame},
    {"DestroyAncestor", "destroying an ancestor stops it at the end of the frame",
     [](StopScene& s) { s.engine.Destroy(s.panel); }, Stops::AtTheEndOfTheFrame},
    {"DeactivateObject", "deactivating the object stops it at once",
     [](StopScene& s) { s.spinner.SetActive(false); }, Stops::AtOnce},
    {"DeactivateAncestor", "deactivating an ancestor stops it at once",
     [](StopScene& s) { s.panel.SetActive(false); }, Stops::AtOnce},
    {"MoveUnderInactive", "moving the object under an inactive parent stops it at once",
     [](StopScene& s) { s.spinner.SetParent(&s.shelf); }, Stops::AtOnce},
    {"UnloadScene", "loading another scene stops it at once",
     [](StopScene& s) { s.engine.LoadScene(1); }, Stops::AtOnce},
    {"StopCoroutine", "StopCoroutine stops it at once",
     [](StopScene& s) { s.owner.StopCoroutine(s.handle); }, Stops::AtOnce},
    {"StopAllCoroutines", "StopAllCoroutines stops it at once",
     [](StopScene& s) { s.owner.StopAllCoroutines(); }, Stops::AtOnce},
    {"DisableComponent", "disabling the component leaves it running",
     [](StopScene& s) { s.owner.enabled = false; }, Stops::Never},
};

// The guard lives in the coroutine frame, so `released` turns true exactly when that frame is
// destroyed. `lastStep` is first written inside StartCoroutine and then once per resume.
Routine SpinWithGuard(Engine* engine, bool* released, uint64_t* lastStep) {
  ReleaseGuard guard{released};
  for (;;) {
    *lastStep = engine->frameCount();
    co_await NextFrame{};
  }
}

void PrintTo(const StopCase& row, std::ostream* out) {
  *out << row.sentence;
}

// The flags are members, not test locals, because a routine may outlive the test body. Derived
// members are destroyed before the base's engine, which is why TearDown has to reset the engine
// early.
class EngineRoutineStops : public EngineFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  // The engine goes first: its teardown releases routines still running, which write here.
  void TearDown() override { engine.reset(); }
  bool released = false;
  uint64_t lastStep = 0;
};

TEST_P(EngineRoutineStops, StopReleasesTheRoutinesLocals) {
  const StopCase& c = GetParam();
  SCOPED_TRACE(c.sentence);
  engine->RegisterScene(0, [](Engine&) {});
  engine->RegisterScene(1, [](Engine&) {});
  // Load the scene before creating the objects, so that they belong to it and LoadScene(1) has
  // something to unload.
  engine->LoadScene(0);
  GameObject& panel = Object("Panel");
  GameObject& spinner = Object("Spinner", &panel);
  GameObject& shelf = Object("Shelf");
  shelf.SetActive(false);
  Probe& owner = AddProbe(spinner, "spinner");
  RoutineHandle handle = owner.StartCoroutine(SpinWithGuard(engine.get(), &released, &lastStep));
  StopScene scene{*engine, panel, spinner, shelf, owner, handle};
  // Some rows destroy these objects, which leaves the plain references dangling. After the stop
  // they are reached only through these refs, tested first.
  const ObjectRef panelRef(&panel);
  const ObjectRef spinnerRef(&spinner);

  // Starts true so that the rows expecting false also prove that the action ran.
  bool releasedAtOnce = true;
  // Update precedes Routines, so a routine stopped at once in frame 5 took its last step in frame
  // 4, while one stopped in the Destruction phase still steps in 5.
  InUpdate(5, [&] {
    c.stop(scene);
    releasedAtOnce = released;
  });
  StepUntilFrame(6);

  switch (c.stops) {
    case Stops::AtOnce:
      EXPECT_TRUE(releasedAtOnce);
      EXPECT_EQ(lastStep, 4u) << "no step after the stop";
      break;
    case Stops::AtTheEndOfTheFrame:
      EXPECT_FALSE(releasedAtOnce);
      EXPECT_EQ(lastStep, 5u) << "the routine still runs in the frame of the Destroy";
      break;
    // The routine is still running, so the checks for a stopped one do not apply; TearDown
    // releases it.
    case Stops::Never:
      EXPECT_FALSE(released);
      EXPECT_EQ(lastStep, 5u);
      EXPECT_EQ(handle.status(), RoutineStatus::Running);
      return;
  }
  EXPECT_TRUE(released);
  EXPECT_EQ(handle.status(), RoutineStatus::Stopped);
  // Coming back does not bring a stopped routine back.
  const uint64_t stoppedAt = lastStep;
  // Undoes whichever stop was used, as far as the objects still exist: reactivates them and moves
  // the spinner back from the shelf to the panel.
  if (panelRef) panelRef->SetActive(true);
  if (spinnerRef) {
    spinnerRef->SetActive(true);
    spinnerRef->SetParent(panelRef.get());
  }
  StepFrames(3);
  EXPECT_EQ(lastStep, stoppedAt);
  EXPECT_EQ(engine->scheduler().RunningCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRoutineStops, ::testing::ValuesIn(kStops),
                         RowName<StopCase>);

// A coroutine frame cannot be destroyed while its code is executing, so the stop takes hold when
// the step suspends at the second co_await. The last entry must therefore not appear.
Routine DeactivateOwnObjectMidStep(GameObject* self, Events* events, bool* released) {
  ReleaseGuard guard{released};
  co_await NextFrame{};
  events->push_back("before deactivating");
  self->SetActive(false);
  events->push_back("rest of the step");
  co_await NextFrame{};
  events->push_back("after the stop");
}

// As above, but the owner itself is destroyed during the call. The rest of the step may use only
// the pointers passed in, not the owner.
Routine LoadSceneMidStep(Engine* engine, Events* events, bool* released) {
  ReleaseGuard guard{released};
  co_await NextFrame{};
  events->push_back("loading");
  engine->LoadScene(1);  // unloads the object that owns this routine
  events->push_back("rest of the step");
  co_await NextFrame{};
  events->push_back("after the stop");
}

class RoutineStopFlags : public EngineFixture {
 protected:
  // The engine goes first: its teardown releases routines still running, which write here.
  void TearDown() override { engine.reset(); }
  bool released = false;
};
using EngineRoutineSelfStop = RoutineStopFlags;

TEST_F(EngineRoutineSelfStop, DeactivatingItsOwnObjectFinishesTheStepThenStops) {
  GameObject& spinner = Object("Spinner");
  Probe& owner = AddProbe(spinner, "spinner");
  RoutineHandle handle;
  InUpdate(3, [&] {
    handle = owner.StartCoroutine(DeactivateOwnObjectMidStep(&spinner, &events, &released));
  });
  // Frame 3 starts the routine, whose first step only creates the guard and waits. The step that
  // deactivates runs in frame 4, after the list is cleared.
  StepUntilFrame(4);
  events.clear();
  StepFrames(1);
  EXPECT_EQ(events, (Events{"before deactivating", "rest of the step"}));
  EXPECT_TRUE(released);
  EXPECT_EQ(handle.status(), RoutineStatus::Stopped);
  // Reactivating must not revive the routine; the count staying at 2 shows that "after the stop"
  // was not written.
  spinner.SetActive(true);
  StepFrames(2);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(EngineRoutineSelfStop, UnloadingItsOwnSceneFinishesTheStepThenStops) {
  engine->RegisterScene(0, [](Engine&) {});
  engine->RegisterScene(1, [](Engine&) {});
  engine->LoadScene(0);
  Probe& owner = AddProbe(Object("Spinner"), "spinner");
  RoutineHandle handle;
  InUpdate(3, [&] {
    handle = owner.StartCoroutine(LoadSceneMidStep(engine.get(), &events, &released));
  });
  StepUntilFrame(4);
  events.clear();
  StepFrames(1);
  // The OnDestroy entry falls between the routine's two, so LoadScene tears down the old scene
  // inside the call, while the routine that made the call still finishes its step.
  EXPECT_EQ(events, (Events{"loading", "spinner OnDestroy", "rest of the step"}));
  EXPECT_TRUE(released);
  EXPECT_EQ(handle.status(), RoutineStatus::Stopped);
  // Scene 1 builds nothing, so a Spinner found here could only be the old one.
  EXPECT_EQ(engine->FindPath("Spinner"), nullptr);
  StepFrames(2);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(engine->scheduler().RunningCount(), 0u);
}

}  // namespace
}  // namespace kestrel::platform::engine_test
