// The engine's object model and frame loop: the order of the phases in one frame, when
// Awake, Start and OnDestroy run, Destroy at the end of the frame, single shared instances,
// cloning with references pointed into the copy, templates, scene loads that keep the
// objects marked to survive, and finding objects and components in the tree.
#include "platform/core/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/core/Fields.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform::engine_test {
namespace {

// Keeps the order of the input, so a comparison with its result checks the order of the objects as
// well as which ones are present. Each pointer must be non-null.
std::vector<std::string> Names(const std::vector<GameObject*>& objects) {
  std::vector<std::string> names;
  for (const GameObject* o : objects) names.push_back(o->name);
  return names;
}

// Counts exact matches over the whole log, for checks where an event has to happen a given number
// of times but its place among the others is left open.
long Count(const Events& events, const std::string& event) {
  return std::count(events.begin(), events.end(), event);
}

// --- Frame order -------------------------------------------------------------------------

class MarkingClock final : public Clock {
 public:
  explicit MarkingClock(std::function<void()> mark) : mark_(std::move(mark)) {}
  // Marks from inside the engine's own request for the next delta, so the mark lands wherever the
  // engine advances its clock. The fixed 1/60 keeps real time out of the test.
  double NextFrameDelta() override {
    mark_();
    return 1.0 / 60.0;
  }

 private:
  std::function<void()> mark_;
};

class MarkingRenderer final : public FrameRenderer {
 public:
  explicit MarkingRenderer(std::function<void()> mark) : mark_(std::move(mark)) {}
  void Render(Engine&, const Overlay&) override { mark_(); }

 private:
  std::function<void()> mark_;
};

TEST(EngineFrameOrder, EveryPhaseLeavesItsMarkInFrameOrder) {
  MemoryPreferences prefs;
  RecordingDevice device;
  AssetStore assets;
  Events events;
  // Two frames are needed: what is armed in frame 1 comes due in frame 2, and marks are taken in
  // frame 2 alone.
  constexpr uint64_t kArmFrame = 1;
  constexpr uint64_t kMarkFrame = 2;
  std::vector<FramePhase> marks;    // which hook left the mark
  std::vector<FramePhase> claimed;  // the phase the engine said it was in
  // The clock's marker is built before the engine exists, so the markers capture this pointer by
  // reference and read it when called. It has to be set before the first Step.
  Engine* running = nullptr;
  // Builds a hook for one phase. The hook ignores frames other than frame 2, then records both the
  // phase it stands for and the phase the engine reports. For all marks to be kept, frameCount()
  // must hold the same value from the first phase of a frame to the last.
  auto marker = [&](FramePhase phase) {
    return [&, phase] {
      if (running->frameCount() != kMarkFrame) return;
      marks.push_back(phase);
      claimed.push_back(running->phase());
    };
  };
  // The engine is declared after the services and the event log it points to, so it is destroyed
  // before them.
  Engine engine(Services{&prefs, &device, &assets},
                std::make_unique<MarkingClock>(marker(FramePhase::ClockAdvance)));
  running = &engine;

  engine.input().AddSource(marker(FramePhase::Input));
  engine.physics().AddStepper([mark = marker(FramePhase::Physics)](double) { mark(); });
  MarkingRenderer renderer(marker(FramePhase::Render));
  engine.SetRenderer(&renderer);
  engine.RegisterScene(0, [](Engine&) {});
  // Scene 1 is built in the middle of frame 2, so the direct call in this builder marks the scene
  // load itself. Arrival then shows that Start still runs in that frame, and Leaving is there to
  // be destroyed in it.
  engine.RegisterScene(1, [&](Engine& e) {
    marker(FramePhase::SceneLoads)();
    e.CreateObject("Arrival").AddComponent<Probe>(events, "arrival").onStart =
        [mark = marker(FramePhase::Start)](Probe&) { mark(); };
    e.CreateObject("Leaving").AddComponent<Probe>(events, "leaving").onDestroy =
        [mark = marker(FramePhase::Destruction)](Probe&) { mark(); };
  });
  engine.LoadScene(0);

  GameObject& conductor = engine.CreateObject("Conductor");
  // Without this, the load of scene 1 would take the conductor away before its Update in frame 2
  // could destroy Leaving and start the end-of-frame routine.
  engine.DontDestroyOnLoad(conductor);
  conductor.AddComponent<Probe>(events, "conductor").onUpdate = [&](Probe& self) {
    // Both of these take a frame to come due: the routine resumes and the scene arrives in frame
    // 2. Started in frame 2, they would leave their marks too late to be recorded.
    if (engine.frameCount() == kArmFrame) {
      self.StartCoroutine(AfterNextFrame(marker(FramePhase::Routines)));
      engine.LoadSceneAsync(1);
    }
    // An Update, a Destroy and an end-of-frame wait all have their effect within the current
    // frame, so they are set off in frame 2 itself. Leaving can be found here because the scene
    // load comes before Update.
    if (engine.frameCount() == kMarkFrame) {
      marker(FramePhase::Update)();
      engine.Destroy(*engine.FindPath("Leaving"));
      self.StartCoroutine(AtEndOfFrame(marker(FramePhase::EndOfFrame)));
    }
  };

  for (int i = 0; i < 4; ++i) engine.Step();

  const std::vector<FramePhase> order(kFrameOrder.begin(), kFrameOrder.end());
  // The first list proves where each hook ran, the second that phase() agreed at that moment.
  // Every entry of kFrameOrder needs exactly one mark, so a phase added there needs a marker in
  // this test too.
  EXPECT_EQ(marks, order);
  EXPECT_EQ(claimed, order);
  // The renderer is declared after the engine and so is destroyed first; clearing the pointer
  // keeps the engine from holding a dead one.
  engine.SetRenderer(nullptr);
}

// Four frames give three steps. The frame with simulation off records nothing, and its time is not
// made up later: the next step is 0.5/60, just the scaled delta of its own frame.
TEST(EngineFrameOrder, PhysicsStepsEachFrameOnlyWhileSimulating) {
  MemoryPreferences prefs;
  RecordingDevice device;
  AssetStore assets;
  Engine engine(Services{&prefs, &device, &assets}, std::make_unique<FixedClock>(1.0 / 60.0));
  std::vector<double> steps;
  engine.physics().AddStepper([&](double dt) { steps.push_back(dt); });
  engine.Step();
  engine.Step();
  engine.physics().autoSimulation = false;
  engine.Step();
  // Halving is exact in binary floating point, so the expected 0.5 / 60.0 can be compared with
  // plain equality.
  engine.timeScale = 0.5f;
  engine.physics().autoSimulation = true;
  engine.Step();
  EXPECT_EQ(steps, (std::vector<double>{1.0 / 60.0, 1.0 / 60.0, 0.5 / 60.0}));
}

TEST(EngineFrameOrder, AStepperRemovedByAnotherIsNotCalledAndOneAddedWaitsForTheNextFrame) {
  MemoryPreferences prefs;
  RecordingDevice device;
  AssetStore assets;
  Engine engine(Services{&prefs, &device, &assets}, std::make_unique<FixedClock>(1.0 / 60.0));
  std::vector<std::string> calls;
  // Zero means that there is nothing to remove. The first stepper captures this by reference
  // because the second one's id is known only after both lambdas exist.
  int second = 0;
  engine.physics().AddStepper([&](double) {
    calls.push_back("first");
    if (second != 0) {
      engine.physics().RemoveStepper(second);  // the world of an FX destroyed by another
      second = 0;
      // Added while the steppers are being run. Frame one therefore logs just "first"; in frame
      // two the id is already zero, so the log gains "first" and then "added".
      engine.physics().AddStepper([&](double) { calls.push_back("added"); });
    }
  });
  second = engine.physics().AddStepper([&](double) { calls.push_back("second"); });
  engine.Step();
  engine.Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "added"}));
}

// --- Awake and Start ---------------------------------------------------------------------

using EngineLifecycle = EngineFixture;

TEST_F(EngineLifecycle, AwakeAtCreationThenStartOnceBeforeTheFirstUpdate) {
  Probe& probe = AddProbe(Object("Menu"), "menu");
  EXPECT_EQ(events, (Events{"menu Awake"})) << "Awake runs inside AddComponent";
  int updatesAtStart = -1;
  // Reading the update count inside Start proves the order within the frame: it is still 0 there,
  // yet three frames give three updates, so the frame of the Start also has an Update.
  probe.onStart = [&](Probe& self) { updatesAtStart = self.updates; };
  StepFrames(3);
  EXPECT_EQ(events, (Events{"menu Awake", "menu Start"}));
  EXPECT_EQ(updatesAtStart, 0);
  EXPECT_EQ(probe.updates, 3);
}

TEST_F(EngineLifecycle, ComponentMadeDuringUpdateStartsInTheNextFrame) {
  Probe* late = nullptr;
  uint64_t startFrame = 0;
  // The probe is created in the middle of frame 3's Update. Its Awake runs at once, but it gets
  // neither a Start nor an Update until frame 4.
  InUpdate(3, [&] {
    late = &AddProbe(Object("Late"), "late");
    late->onStart = [&](Probe&) { startFrame = engine->frameCount(); };
  });
  // Stops with frame 3 done and frame 4 not yet run, which is the moment when the new component
  // must be awake but not started.
  StepUntilFrame(4);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(events, (Events{"late Awake"}));
  EXPECT_EQ(late->updates, 0);
  StepFrames(1);
  EXPECT_EQ(startFrame, 4u);
  EXPECT_EQ(late->updates, 1);
}

TEST_F(EngineLifecycle, InactiveObjectsAwakeWhenFirstActiveInTheHierarchy) {
  GameObject& popup = Object("Popup");
  popup.SetActive(false);
  AddProbe(popup, "popup");
  // The button is active itself and held back only by its parent, so this covers activity through
  // the hierarchy and not just an object's own flag.
  GameObject& button = Object("Button", &popup);
  AddProbe(button, "button");
  StepFrames(2);
  EXPECT_TRUE(events.empty()) << "neither Awake nor Start while inactive";

  // Awake runs inside SetActive, parent before child, while Start waits for the next frame.
  popup.SetActive(true);
  EXPECT_EQ(events, (Events{"popup Awake", "button Awake"}));
  StepFrames(1);
  EXPECT_EQ(events, (Events{"popup Awake", "button Awake", "popup Start", "button Start"}));

  popup.SetActive(false);
  popup.SetActive(true);
  StepFrames(1);
  EXPECT_EQ(events.size(), 4u) << "Awake and Start run once only";
}

TEST_F(EngineLifecycle, AwokenButDeactivatedBeforeStartStartsWhenBackUp) {
  GameObject& panel = Object("Panel");
  Probe& probe = AddProbe(panel, "panel");
  // Goes down after Awake but before any frame has run, so the Start is still owed. It must be
  // kept through the two inactive frames and then run once, in the same frame as the first Update.
  panel.SetActive(false);
  StepFrames(2);
  EXPECT_EQ(events, (Events{"panel Awake"}));
  panel.SetActive(true);
  StepFrames(1);
  EXPECT_EQ(events, (Events{"panel Awake", "panel Start"}));
  EXPECT_EQ(probe.updates, 1);
}

// The engine calls only the per-frame hooks a class has: a component without an Update
// costs a frame nothing, one that inherits its Update from a base is still called.
class Quiet : public ComponentOf<Quiet> {
 public:
  static constexpr std::string_view kTypeName = "Quiet";
};
// Derives from Component directly and leaves the type name to the class below it, which puts its
// own ComponentOf layer on top.
class Ticker : public Component {
 public:
  int ticks = 0;
  void Update() override { ++ticks; }
};
// Declares no Update of its own, so a check that looked just at this class would wrongly skip it.
class InheritedTicker : public ComponentOf<InheritedTicker, Ticker> {
 public:
  static constexpr std::string_view kTypeName = "InheritedTicker";
};
class Labeller : public ComponentOf<Labeller> {
 public:
  static constexpr std::string_view kTypeName = "Labeller";
  // The body is empty because having the override is what sets the gui flag, whatever the override
  // does.
  void OnGUI(Overlay&) override {}
};

TEST_F(EngineLifecycle, OnlyTheFrameHooksAClassHasAreCalled) {
  struct Case {
    const char* what;
    FrameHooks hooks;
    FrameHooks expected;
  };
  const Case cases[] = {
      {"neither hook", Quiet().Hooks(), {.update = false, .gui = false}},
      {"an Update of its base", InheritedTicker().Hooks(), {.update = true, .gui = false}},
      {"an OnGUI only", Labeller().Hooks(), {.update = false, .gui = true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hooks.update, c.expected.update) << c.what;
    EXPECT_EQ(c.hooks.gui, c.expected.gui) << c.what;
  }
  // The flags alone would not prove that the frame loop obeys them, so the inherited Update is
  // also counted over three real frames.
  auto& ticker = Object("Ticker").AddComponent<InheritedTicker>();
  StepFrames(3);
  EXPECT_EQ(ticker.ticks, 3);
}

TEST_F(EngineLifecycle, BuildHoldsAwakeBackUntilTheOutermostScopeEnds) {
  // Awake calls are queued in the order of creation, so when the outer scope closes the menu wakes
  // before Inner, although Inner's own scope ended first.
  engine->Build([&] {
    Probe& menu = AddProbe(Object("Menu"), "menu");
    // Set after AddComponent: Awake sees it only because it waits for the scope.
    menu.onAwake = [&](Probe&) { events.push_back("menu saw its set-up"); };
    engine->Build([&] { AddProbe(Object("Inner"), "inner"); });
    EXPECT_TRUE(events.empty()) << "the nested scope does not release Awake";
  });
  EXPECT_EQ(events, (Events{"menu Awake", "menu saw its set-up", "inner Awake"}));
}

// A single shared instance, claimed in Awake and released in OnDestroy.
class Jukebox : public ComponentOf<Jukebox> {
 public:
  static constexpr std::string_view kTypeName = "Jukebox";
  // Static, so it outlives the engine of any one test. A test that uses it has to clear it first
  // or it may see a pointer left by an earlier one.
  static inline Jukebox* Instance = nullptr;
  Jukebox(Events& events, std::string name) : label(std::move(name)), events_(&events) {}
  std::string label;
  void Awake() override {
    // A failed claim does more than return false: in the test below the duplicate's object is
    // destroyed without any Destroy call from the test.
    if (!ClaimInstance(Instance, this)) events_->push_back(label + " is a duplicate");
  }
  void Start() override { events_->push_back(label + " Start"); }
  // Runs for duplicates too, so the release must clear the slot only when this instance is the one
  // holding it.
  void OnDestroy() override {
    ReleaseInstance(Instance, this);
    events_->push_back(label + " OnDestroy");
  }

 private:
  // Not owned; the log has to outlive the component, since OnDestroy still writes to it.
  Events* events_;
};

TEST_F(EngineLifecycle, SingleInstanceIsClaimedOnceAndReleasedOnDestroy) {
  Jukebox::Instance = nullptr;
  GameObject& firstObject = Object("Jukebox");
  Jukebox& first = firstObject.AddComponent<Jukebox>(events, "first");
  GameObject& duplicateObject = Object("Jukebox (copy)");
  duplicateObject.AddComponent<Jukebox>(events, "duplicate");
  // Taken while the object is alive, because the plain reference must not be used once the frame
  // has destroyed it.
  const ObjectRef duplicate(&duplicateObject);
  EXPECT_EQ(Jukebox::Instance, &first);

  StepFrames(2);
  EXPECT_EQ(events, (Events{"duplicate is a duplicate", "first Start", "duplicate OnDestroy"}))
      << "the duplicate gets no Start and its OnDestroy leaves the slot alone";
  EXPECT_FALSE(duplicate);
  EXPECT_EQ(Jukebox::Instance, &first);

  // Destroying the holder empties the slot, which lets a later instance claim it and get its Start
  // as usual.
  engine->Destroy(firstObject);
  StepFrames(1);
  EXPECT_EQ(Jukebox::Instance, nullptr);
  Jukebox& later = Object("Jukebox").AddComponent<Jukebox>(events, "later");
  EXPECT_EQ(Jukebox::Instance, &later);
  StepFrames(1);
  EXPECT_EQ(events.back(), "later Start");
}

// --- Destroy -----------------------------------------------------------------------------

using EngineDestroy = EngineFixture;

TEST_F(EngineDestroy, TakesEffectAtTheEndOfTheFrame) {
  GameObject& popup = Object("Popup");
  Probe& popupProbe = AddProbe(popup, "popup");
  GameObject& label = Object("Label", &popup);
  Probe& labelProbe = AddProbe(label, "label");
  // These handles are what the test reads after the destruction, when the plain references no
  // longer point at live objects.
  const ObjectRef popupRef(&popup);
  const ObjectRef labelRef(&label);
  const Ref<Probe> labelProbeRef(&labelProbe);

  Events seen;
  uint64_t labelLastUpdate = 0;
  // The label updates after its parent, so a recorded 5 means that it was updated even though its
  // parent had already been marked in that same frame.
  labelProbe.onUpdate = [&](Probe&) { labelLastUpdate = engine->frameCount(); };
  popupProbe.onUpdate = [&](Probe& self) {
    if (engine->frameCount() != 5) return;
    engine->Destroy(self.gameObject());
    engine->Destroy(self.gameObject());  // a second call changes nothing
    auto look = [&](const std::string& when) {
      seen.push_back(when + (engine->FindPath("Popup/Label") && popupRef && labelProbeRef
                                 ? ": there"
                                 : ": gone"));
    };
    // The lambda copies look because the local one is gone once this Update returns. The routine
    // still runs although its owner is marked, which puts the end-of-frame phase before the
    // destruction.
    self.StartCoroutine(AtEndOfFrame([look] { look("end of frame"); }));
    look("Update");
  };
  // Frames before 5 have run and the log is cleared, so what follows holds only the events of the
  // destroying frame: OnDestroy for the parent, then for the child.
  StepUntilFrame(5);
  events.clear();
  StepFrames(1);

  EXPECT_EQ(seen, (Events{"Update: there", "end of frame: there"}));
  EXPECT_EQ(labelLastUpdate, 5u) << "the child still updates in the frame of the Destroy";
  EXPECT_FALSE(popupRef);
  EXPECT_FALSE(labelRef) << "children go with their parent";
  EXPECT_FALSE(labelProbeRef);
  EXPECT_EQ(engine->FindPath("Popup"), nullptr);
  EXPECT_EQ(events, (Events{"popup OnDestroy", "label OnDestroy"}));
  StepFrames(2);
  EXPECT_EQ(events.size(), 2u) << "OnDestroy runs once";
}

TEST_F(EngineDestroy, BetweenFramesItWaitsForTheEndOfTheNextFrame) {
  GameObject& toast = Object("Toast");
  AddProbe(toast, "toast");
  const ObjectRef toastRef(&toast);
  // The mark is set at once while the object stays reachable. In the next frame it loses its
  // Start, but OnDestroy still runs.
  engine->Destroy(toast);
  EXPECT_TRUE(toastRef);
  EXPECT_TRUE(toast.markedForDestroy());
  StepFrames(1);
  EXPECT_FALSE(toastRef);
  EXPECT_EQ(events, (Events{"toast Awake", "toast OnDestroy"})) << "no Start once marked";
}

TEST_F(EngineDestroy, OnDestroyThatDestroysAnotherTakesItInTheSameFrame) {
  GameObject& owner = Object("Owner");
  GameObject& companion = Object("Companion");
  AddProbe(companion, "companion");
  const ObjectRef companionRef(&companion);
  // The owner's OnDestroy runs while the engine is already destroying objects, so a Destroy made
  // there must join the work in progress and not wait a frame. The handle is captured by value and
  // tested first, so a companion that has already gone is left alone.
  AddProbe(owner, "owner").onDestroy = [&, companionRef](Probe&) {
    if (companionRef) engine->Destroy(*companionRef);
  };
  engine->Destroy(owner);
  StepFrames(1);
  EXPECT_FALSE(companionRef);
  EXPECT_EQ(Count(events, "companion OnDestroy"), 1);
}

// An old handle must never come to life as a newer object. Comparing it with handles to the new
// object and probe catches a check that looks at the slot alone.
TEST_F(EngineDestroy, StaleReferenceStaysEmptyWhenItsSlotIsReused) {
  GameObject& old = Object("Old");
  Probe& oldProbe = AddProbe(old, "old");
  const ObjectRef oldRef(&old);
  const Ref<Probe> oldProbeRef(&oldProbe);
  engine->Destroy(old);
  StepFrames(1);
  GameObject& fresh = Object("Fresh");
  Probe& freshProbe = AddProbe(fresh, "fresh");
  EXPECT_FALSE(oldRef);
  EXPECT_FALSE(oldProbeRef);
  EXPECT_FALSE(oldRef == ObjectRef(&fresh));
  EXPECT_FALSE(oldProbeRef == Ref<Probe>(&freshProbe));
  EXPECT_EQ(oldRef.get(), nullptr);
}

// --- Instantiate and templates -----------------------------------------------------------

// A component with references, the way the scene set-up wires a gallery.
class Panelled : public ComponentOf<Panelled> {
 public:
  static constexpr std::string_view kTypeName = "Panelled";
  Ref<GameObject> contentPanel;
  Ref<Probe> contentProbe;
  Ref<GameObject> header;  // outside the cloned tree
  int closes = 0;
  // What Awake saw: it runs once the copy is in place.
  std::string parentAtAwake;
  bool panelIsOwnAtAwake = false;

  // Counting on the instance shows whether a click reached the copy or the template.
  void CloseGallery() { ++closes; }
  void Awake() override {
    parentAtAwake = gameObject().parent() ? gameObject().parent()->name : "";
    // True only if the reference already points at this object's own Content. In a copy whose
    // references had not been remapped yet it would still name the original's child.
    panelIsOwnAtAwake = contentPanel.get() == gameObject().Find("Content");
  }
  // Shows a visitor the three references. A new reference has to be added here as well to be
  // visible to it; the click count and the Awake results are left out.
  void Fields(FieldVisitor& v) override {
    v.Field("contentPanel", contentPanel);
    v.Field("contentProbe", contentProbe);
    v.Field("header", header);
  }
};

class EngineInstantiate : public EngineFixture {
 protected:
  // Canvas (a scene object with a Header) and the Gallery template:
  //   Gallery [Panelled]  -> Content [Probe "content"], Hidden (inactive) [Probe "hidden"],
  //                          Close [Button bound to CloseGallery and to showing Hidden]
  EngineInstantiate()
      : canvas(Object("Canvas")),
        header(Object("Header", &canvas)),
        gallery(engine->CreateTemplate("Gallery")) {
    gallery.tag = "Shop";
    // The values differ from one another and from a plain centred layout, so a field that is
    // skipped or swapped in the copy shows up.
    gallery.EditRect().anchorMin = {0, 0};
    gallery.EditRect().anchorMax = {1, 0.5f};
    gallery.EditRect().pivot = {0.5f, 0};
    gallery.EditRect().anchoredPosition = {12, -40};
    gallery.EditRect().sizeDelta = {-24, 300};
    // Everything below the template is inactive in the hierarchy, so adding probes here logs no
    // Awake and the tests begin with an empty event log.
    GameObject& content = Object("Content", &gallery);
    content.tag = "Panel";
    Probe& contentProbe = AddProbe(content, "content");
    GameObject& hidden = Object("Hidden", &gallery);
    hidden.SetActive(false);
    AddProbe(hidden, "hidden");
    GameObject& close = Object("Close", &gallery);
    panelled = &gallery.AddComponent<Panelled>();
    panelled->contentPanel = &content;
    panelled->contentProbe = &contentProbe;
    panelled->header = &header;
    Button& button = close.AddComponent<Button>();
    // Two kinds of listener on one event: the bound ones name their target, so a copy can be
    // pointed at its own objects, while the added lambda is opaque and must stay behind. Its
    // counter catches a copy that carried it along.
    button.onClick.Bind(*panelled, &Panelled::CloseGallery);
    button.onClick.BindSetActive(hidden, true);
    button.onClick.AddListener([this] { ++runTimeClicks; });
    Text& title = close.AddComponent<Text>();
    title.SetText("Close");
    // Switched off so that the copy has a component flag to preserve.
    title.enabled = false;
  }

  // Members are initialised in the order declared here, and the header takes the canvas as its
  // parent, so the canvas must stay first.
  GameObject& canvas;
  GameObject& header;
  GameObject& gallery;
  Panelled* panelled = nullptr;
  int runTimeClicks = 0;
};

TEST_F(EngineInstantiate, CopyKeepsLayoutNamesTagsFlagsAndComponents) {
  GameObject& copy = engine->Instantiate(gallery, &canvas);

  EXPECT_EQ(copy.parent(), &canvas);
  // The header made by the fixture is child 0, so the clone lands at index 1.
  EXPECT_EQ(canvas.GetChild(1), &copy) << "the clone is the parent's last child";
  EXPECT_EQ(copy.name, "Gallery");
  EXPECT_EQ(copy.tag, "Shop");
  EXPECT_EQ(copy.rect().anchorMin, gallery.rect().anchorMin);
  EXPECT_EQ(copy.rect().anchorMax, gallery.rect().anchorMax);
  EXPECT_EQ(copy.rect().pivot, gallery.rect().pivot);
  EXPECT_EQ(copy.rect().anchoredPosition, (Vector2{12, -40})) << "local layout, not world";
  EXPECT_EQ(copy.rect().sizeDelta, (Vector2{-24, 300}));
  EXPECT_TRUE(copy.activeInHierarchy());

  ASSERT_EQ(copy.childCount(), 3u);
  const char* childNames[] = {"Content", "Hidden", "Close"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.GetChild(i)->name, childNames[i]);
    EXPECT_EQ(copy.GetChild(i)->tag, gallery.GetChild(i)->tag);
    // Compares each object's own flag, because in the hierarchy the template's children are
    // inactive whatever their flag says.
    EXPECT_EQ(copy.GetChild(i)->activeSelf(), gallery.GetChild(i)->activeSelf());
    ASSERT_EQ(copy.GetChild(i)->components().size(), gallery.GetChild(i)->components().size());
  }
  EXPECT_FALSE(copy.Find("Hidden")->activeInHierarchy());
  EXPECT_EQ(copy.Find("Content")->GetComponent<Probe>()->label, "content");
  EXPECT_EQ(copy.Find("Close")->GetComponent<Text>()->text(), "Close");
  EXPECT_FALSE(copy.Find("Close")->GetComponent<Text>()->enabled);
  EXPECT_NE(copy.GetComponent<Panelled>(), panelled);
}

TEST_F(EngineInstantiate, ReferencesIntoTheTreePointAtTheCopyAndOutsideOnesStay) {
  GameObject& copy = engine->Instantiate(gallery, &canvas);
  const Panelled* cloned = copy.GetComponent<Panelled>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->contentPanel.get(), copy.Find("Content"));
  EXPECT_EQ(cloned->contentProbe.get(), copy.Find("Content")->GetComponent<Probe>());
  // The header lies outside the cloned tree, so original and copy share it; only references into
  // the tree are moved.
  EXPECT_EQ(cloned->header.get(), &header);
  EXPECT_EQ(panelled->contentPanel.get(), gallery.Find("Content")) << "the template is untouched";

  EXPECT_EQ(cloned->parentAtAwake, "Canvas") << "Awake runs after placement";
  EXPECT_TRUE(cloned->panelIsOwnAtAwake) << "and after the references are remapped";
  EXPECT_EQ(events, (Events{"content Awake"})) << "only active copies awake; the template never";
}

TEST_F(EngineInstantiate, BoundListenersAreRemappedAndRunTimeListenersAreNotCopied) {
  GameObject& copy = engine->Instantiate(gallery, &canvas);
  const Button* button = copy.Find("Close")->GetComponent<Button>();
  EXPECT_EQ(button->onClick.boundCount(), 2u);
  EXPECT_EQ(button->onClick.addedCount(), 0u);

  // One click runs both bound listeners on the copy: its closes goes from 0 to 1, and its Hidden
  // is switched on, which wakes the probe there inside the click.
  button->Click();
  EXPECT_EQ(copy.GetComponent<Panelled>()->closes, 1) << "the clone's CloseGallery";
  EXPECT_EQ(panelled->closes, 0);
  EXPECT_TRUE(copy.Find("Hidden")->activeSelf()) << "the clone's own Hidden is shown";
  EXPECT_FALSE(gallery.Find("Hidden")->activeSelf());
  EXPECT_EQ(runTimeClicks, 0);
  EXPECT_EQ(Count(events, "hidden Awake"), 1) << "the clone's Hidden wakes when shown";
}

TEST_F(EngineInstantiate, TemplatesAreNeverActiveAndNeverUpdated) {
  Probe& templateProbe = *gallery.Find("Content")->GetComponent<Probe>();
  // Switching the template off and on again must not let it into the scene: its own flag ends up
  // true while it stays inactive in the hierarchy.
  gallery.SetActive(false);
  gallery.SetActive(true);
  StepFrames(3);
  EXPECT_FALSE(gallery.activeInHierarchy());
  EXPECT_TRUE(gallery.activeSelf());
  EXPECT_FALSE(gallery.Find("Content")->activeInHierarchy());
  EXPECT_EQ(templateProbe.updates, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(engine->FindGameObjectsWithTag("Shop").empty());
  EXPECT_EQ(engine->FindPath("Gallery"), nullptr);
  // The probe exists and a direct GetComponent finds it, but this search covers active objects
  // only and so returns null for a template.
  EXPECT_EQ(gallery.GetComponentInChildren<Probe>(), nullptr);

  GameObject& copy = engine->Instantiate(gallery, nullptr);
  EXPECT_EQ(engine->Roots().back(), &copy) << "a null parent makes the copy the last root";
  StepFrames(2);
  EXPECT_EQ(copy.Find("Content")->GetComponent<Probe>()->updates, 2);
  EXPECT_EQ(templateProbe.updates, 0);
}

TEST_F(EngineInstantiate, CopyOfALiveObjectStartsWithoutItsRoutines) {
  GameObject& live = Object("Live");
  Probe& original = AddProbe(live, "live");
  original.StartCoroutine(AfterNextFrame([] {}));
  // The original's waiting routine is already counted here, so an equal count after the copy means
  // that no second routine came with it.
  const size_t running = engine->scheduler().RunningCount();
  GameObject& copy = engine->Instantiate(live, nullptr);
  EXPECT_EQ(engine->scheduler().RunningCount(), running);
  // Canvas comes from the fixture. The Gallery template is missing from the list because templates
  // are not roots of the scene.
  EXPECT_EQ(Names(engine->Roots()), (std::vector<std::string>{"Canvas", "Live", "Live"}));
  EXPECT_EQ(events, (Events{"live Awake", "live Awake"}));
  StepFrames(1);
  EXPECT_EQ(copy.GetComponent<Probe>()->updates, 1);
}

// --- Scenes ------------------------------------------------------------------------------

using EngineScenes = EngineFixture;

// Never ends by itself: it counts once before its first wait and once at each resumption. The
// counter has to stay valid for as long as the routine can be resumed.
Routine Tick(int* ticks) {
  for (;;) {
    ++*ticks;
    co_await NextFrame{};
  }
}

TEST_F(EngineScenes, BackgroundLoadReplacesTheSceneAndKeepsSurvivors) {
  engine->RegisterScene(0, [this](Engine& e) {
    AddProbe(e.CreateObject("Title"), "title");
    AddProbe(e.CreateObject("Logo", e.FindPath("Title")), "logo");
  });
  engine->RegisterScene(1, [this](Engine& e) { AddProbe(e.CreateObject("Gallery"), "gallery"); });
  engine->LoadScene(0);
  // Made after the scene was built, yet it belongs to the scene and must be destroyed along with
  // it.
  AddProbe(Object("Spawned"), "spawned");

  GameObject& keeper = Object("Keeper");
  GameObject& stat = Object("Stat", &keeper);
  engine->DontDestroyOnLoad(stat);  // keeps its whole root
  Probe& keeperProbe = AddProbe(keeper, "keeper");
  int ticks = 0;
  keeperProbe.StartCoroutine(Tick(&ticks));
  std::shared_ptr<AsyncOperation> load;
  uint64_t awaitedAt = 0;
  bool galleryThereWhenAwaited = false;
  keeperProbe.onUpdate = [&](Probe& self) {
    if (engine->frameCount() != 3) return;
    // Asked for in frame 3, so the load completes in frame 4. The waiting routine belongs to the
    // survivor; one on a scene object would be lost with the old scene.
    load = engine->LoadSceneAsync(1);
    self.StartCoroutine(AfterOperation(load, [&] {
      awaitedAt = engine->frameCount();
      galleryThereWhenAwaited = engine->FindPath("Gallery") != nullptr;
    }));
  };
  // Frame 3 has run and frame 4 has not: the load is pending, and the old scene must still be
  // whole.
  StepUntilFrame(4);
  ASSERT_NE(load, nullptr);
  EXPECT_FALSE(load->isDone());
  EXPECT_NE(engine->FindPath("Title"), nullptr);
  events.clear();
  const int updatesBefore = keeperProbe.updates;
  const int ticksBefore = ticks;

  StepFrames(1);
  EXPECT_TRUE(load->isDone());
  EXPECT_EQ(engine->activeScene(), 1);
  EXPECT_EQ(awaitedAt, 4u);
  EXPECT_TRUE(galleryThereWhenAwaited);
  // Keeper was created before Gallery but comes after it, since survivors are listed behind the
  // roots of the scene.
  EXPECT_EQ(Names(engine->Roots()), (std::vector<std::string>{"Gallery", "Keeper"}));
  EXPECT_EQ(Count(events, "title OnDestroy"), 1);
  EXPECT_EQ(Count(events, "logo OnDestroy"), 1);
  EXPECT_EQ(Count(events, "spawned OnDestroy"), 1);
  EXPECT_EQ(Count(events, "gallery Awake"), 1);
  EXPECT_EQ(Count(events, "gallery Start"), 1)
      << "new scene objects start in the frame of the load";
  // A survivor is neither destroyed nor woken again; the load leaves it and its child as they
  // were.
  EXPECT_EQ(Count(events, "keeper OnDestroy") + Count(events, "keeper Awake"), 0);
  EXPECT_EQ(keeper.Find("Stat"), &stat);
  EXPECT_EQ(keeperProbe.updates, updatesBefore + 1) << "the survivor went on updating";
  EXPECT_EQ(ticks, ticksBefore + 1) << "and its routine went on running";
}

// --- Finding -----------------------------------------------------------------------------

using EngineFind = EngineFixture;

TEST_F(EngineFind, TaggedObjectsAreTheActiveOnesInTreeOrder) {
  // The return type is spelled out because a plain lambda would return the object by value instead
  // of a reference to it.
  auto card = [&](const char* name, GameObject* parent = nullptr) -> GameObject& {
    GameObject& o = Object(name, parent);
    o.tag = "Card";
    return o;
  };
  GameObject& a = card("A");
  // A1 is off and drops out by itself; A2 and A2a stay in, parent before child. B1 is active
  // itself but drops out because B above it is off.
  card("A1", &a).SetActive(false);
  card("A2a", &card("A2", &a));
  GameObject& b = card("B");
  b.SetActive(false);
  card("B1", &b);
  Object("C").tag = "Other";
  // D is made before E but expected after it, which tells the order of scene roots and survivors
  // apart from the order of creation.
  engine->DontDestroyOnLoad(card("D"));
  card("E");
  EXPECT_EQ(Names(engine->FindGameObjectsWithTag("Card")),
            (std::vector<std::string>{"A", "A2", "A2a", "E", "D"}))
      << "scene roots first, then the survivors";
}

TEST_F(EngineFind, ComponentInChildrenIsDepthFirstOverActiveObjects) {
  GameObject& root = Object("Root");
  GameObject& off = Object("Off", &root);
  AddProbe(off, "inactive");
  // The first child holds a probe but is off, so the search must pass over it and go on to Deep.
  off.SetActive(false);
  GameObject& deep = Object("Deep", &root);
  GameObject& deeper = Object("Deeper", &deep);
  AddProbe(Object("Deepest", &deeper), "deepest");
  AddProbe(Object("Shallow", &root), "shallow");

  ASSERT_NE(root.GetComponentInChildren<Probe>(), nullptr);
  // The probe three levels down under Deep is found before the one directly under the root,
  // because a whole branch is searched before the next child. A search level by level would return
  // "shallow".
  EXPECT_EQ(root.GetComponentInChildren<Probe>()->label, "deepest");
  deeper.SetActive(false);
  EXPECT_EQ(root.GetComponentInChildren<Probe>()->label, "shallow");
  // The object itself is searched before its children, and switching it off hides its own
  // component as well.
  AddProbe(root, "own");
  EXPECT_EQ(root.GetComponentInChildren<Probe>()->label, "own");
  root.SetActive(false);
  EXPECT_EQ(root.GetComponentInChildren<Probe>(), nullptr);
}

TEST_F(EngineFind, ComponentInParentIsTheNearest) {
  GameObject& outer = Object("Outer");
  AddProbe(outer, "outer");
  GameObject& middle = Object("Middle", &outer);
  AddProbe(middle, "middle");
  GameObject& inner = Object("Inner", &middle);
  GameObject& leaf = Object("Leaf", &inner);
  // The search climbs past Inner, which has no probe, and stops at Middle without going on to
  // Outer. It begins at the object itself, as the checks on outer and later on leaf show.
  EXPECT_EQ(leaf.GetComponentInParent<Probe>()->label, "middle");
  EXPECT_EQ(outer.GetComponentInParent<Probe>()->label, "outer");
  AddProbe(leaf, "leaf");
  EXPECT_EQ(leaf.GetComponentInParent<Probe>()->label, "leaf");
  EXPECT_EQ(Object("Alone").GetComponentInParent<Probe>(), nullptr);
  EXPECT_EQ(engine->FindPath("Outer/Middle/Inner/Leaf"), &leaf);
  // Inner does exist below Outer, but a path must name each level, so leaving out Middle finds
  // nothing.
  EXPECT_EQ(engine->FindPath("Outer/Inner"), nullptr);
}

}  // namespace
}  // namespace kestrel::platform::engine_test
