// Layout and input: where things land on the logical screen, which button a tap reaches,
// and how scroll views follow drags, flings and the wheel.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Pointer.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform::engine_test {
namespace {

// Places `o` by its top-left corner in screen terms (y down), in a parent that fills the
// screen.
GameObject& Box(GameObject& o, float x, float y, float w, float h) {
  RectTransform& t = o.EditRect();
  // Anchor and pivot both sit at the top-left corner, and layout's y axis points up, hence the
  // minus sign. With y = 200 on the 1920 high screen, the box's top edge lies at world y 1720. In
  // a nested parent, x and y count from that parent's corner.
  t.anchorMin = t.anchorMax = {0, 1};
  t.pivot = {0, 1};
  t.anchoredPosition = {x, -y};
  t.sizeDelta = {w, h};
  return o;
}

// With the anchors on opposite corners and a zero sizeDelta, the object takes exactly its parent's
// size. The anchored position is not touched, so this is meant for freshly made objects.
void Stretch(GameObject& o) {
  RectTransform& t = o.EditRect();
  t.anchorMin = {0, 0};
  t.anchorMax = {1, 1};
  t.sizeDelta = {0, 0};
}

// Gives each test one full-screen canvas and helpers that build on it in screen coordinates, 1920
// px high with y down. ScrollTest extends it with a scroll view.
class LayoutTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    screen = &Object("Screen");
    Stretch(*screen);
    screen->AddComponent<Canvas>();
  }
  Button& ButtonAt(const std::string& name, GameObject* parent, float x, float y, float w,
                   float h) {
    GameObject& o = Box(Object(name, parent), x, y, w, h);
    o.AddComponent<Image>();
    return o.AddComponent<Button>();
  }
  // The group fills the screen so that its children can still be placed in plain screen
  // coordinates.
  GameObject& Group(const std::string& name, float alpha, bool interactable, bool blocks) {
    GameObject& o = Object(name, screen);
    Stretch(o);
    auto& group = o.AddComponent<CanvasGroup>();
    group.alpha = alpha;
    group.interactable = interactable;
    group.blocksRaycasts = blocks;
    return o;
  }
  // Layout runs first because the hit test needs current rectangles; a test may have moved or
  // hidden something since the last pass. It only looks the button up and clicks nothing.
  // "nothing" means either that the spot is empty or that something there swallowed the tap.
  std::string TapName(float x, float y) {
    LayoutPass::Run(*engine);
    Button* b = HitTest(*engine, {x, y});
    return b ? b->gameObject().name : "nothing";
  }
  GameObject* screen = nullptr;
};

// Creation order matters: a later sibling lies above an earlier one. Back spans x 100 to 500 and
// Cover spans 300 to 500, so a tap at x 200 reaches Back and one at x 400 stops at Cover.
TEST_F(LayoutTest, ATapReachesTheTopmostInteractableButtonUnderIt) {
  ButtonAt("Back", screen, 100, 100, 400, 400);
  Box(Object("Cover", screen), 300, 100, 200, 400).AddComponent<Image>();
  GameObject& hidden = Box(Object("Hidden", screen), 600, 100, 400, 400);
  ButtonAt("HiddenButton", &hidden, 0, 0, 400, 400);
  hidden.SetActive(false);
  ButtonAt("Locked", screen, 100, 600, 400, 200).interactable = false;
  ButtonAt("UnderGhost", screen, 600, 600, 400, 200);
  // Same rectangle as UnderGhost and created after it, so it would win the tap if its group's zero
  // alpha did not take it out of hit testing.
  ButtonAt("GhostButton", &Group("Ghost", 0, true, true), 600, 600, 400, 200);
  ButtonAt("Disabled", &Group("NoInput", 1, false, true), 100, 900, 400, 200);
  ButtonAt("Below", screen, 600, 900, 400, 200);
  Box(Object("Overlay", &Group("PassThrough", 1, true, false)), 600, 900, 400, 200)
      .AddComponent<Image>();

  struct {
    float x, y;
    const char* receiver;
    const char* why;
  } const taps[] = {
      {200, 300, "Back", "the uncovered half of a button"},
      {400, 300, "nothing", "a graphic on top covers the button and takes the tap"},
      {800, 300, "nothing", "a button under an inactive parent is not there"},
      {300, 700, "nothing", "a button that is not interactable takes the tap and does nothing"},
      {800, 700, "UnderGhost", "a group at zero opacity takes no taps"},
      {300, 1000, "nothing", "a group that takes no input disables its buttons"},
      {800, 1000, "Below", "a group that lets taps through does not block"},
      {50, 50, "nothing", "empty screen"},
  };
  for (const auto& t : taps) EXPECT_EQ(TapName(t.x, t.y), t.receiver) << t.why;
}

// A 400 px high view at y 1200 over ten rows of 200 px. The content is 2000 px high, which leaves
// 1600 px of travel; the tests below divide by that. Position 1 is the top and 0 the bottom.
class ScrollTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    GameObject& view = Box(Object("Scroll", screen), 100, 1200, 600, 400);
    view.AddComponent<Image>();
    view.AddComponent<RectMask>();
    scroll = &view.AddComponent<ScrollRect>();
    GameObject& viewport = Object("Viewport", &view);
    Stretch(viewport);
    GameObject& content = Object("Content", &viewport);
    content.AddComponent<VerticalLayoutGroup>();
    content.AddComponent<ContentSizeFitter>();
    for (int i = 0; i < 10; ++i) {
      GameObject& row = Object("Row" + std::to_string(i), &content);
      // Only the height is given. The layout group stretches each row to the content's width,
      // which is why taps at x 300 land on rows.
      row.EditRect().sizeDelta = {0, 200};
      row.AddComponent<Image>();
      row.AddComponent<Button>();
    }
    scroll->content = &content;
    // Test bodies read world rectangles straight away, so a first layout pass must already have
    // run.
    LayoutPass::Run(*engine);
  }
  ScrollRect* scroll = nullptr;
};

TEST_F(ScrollTest, ContentStacksInOrderAndIsClippedToTheView) {
  const Rect content = scroll->content->worldRect();
  EXPECT_FLOAT_EQ(content.height, 2000) << "sized to its rows";
  EXPECT_FLOAT_EQ(content.width, 600);
  EXPECT_FLOAT_EQ(content.y + content.height, 1920 - 1200) << "top at the view's top";
  EXPECT_EQ(TapName(300, 1300), "Row0");
  EXPECT_EQ(TapName(300, 1500), "Row1");
  // Row2 would span y 1600 to 1800, but the view ends at 1600, so the mask must cut off hits as
  // well as drawing.
  EXPECT_EQ(TapName(300, 1650), "nothing") << "Row2 lies there, but outside the view";
  EXPECT_EQ(TapName(750, 1300), "nothing") << "beside the view";

  scroll->SetVerticalNormalizedPosition(0);
  EXPECT_EQ(TapName(300, 1300), "Row8") << "scrolled to the bottom, the last two rows show";
  EXPECT_EQ(TapName(300, 1500), "Row9");
  // Half of 1600 is 800 px, exactly four rows, so Row4 now begins at the view's top edge, y 1200.
  scroll->SetVerticalNormalizedPosition(0.5f);
  EXPECT_EQ(TapName(300, 1210), "Row4");
}

TEST_F(ScrollTest, DragsFlingsAndTheWheelMoveTheContentAndStopAtTheEnds) {
  PointerInput pointer(*engine);
  pointer.Down({300, 1500});
  pointer.Move({300, 1450});
  pointer.Move({300, 1300});  // 200 px up
  EXPECT_TRUE(scroll->dragging);
  LayoutPass::Run(*engine);
  // The drag counts in full from the press, including the first 50 px: 200 of 1600 is 0.125,
  // leaving 0.875. No distance is lost to the check that tells a drag from a tap.
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1 - 200.0f / 1600, 1e-4);
  pointer.Up({300, 1300});
  EXPECT_FALSE(scroll->dragging);
  EXPECT_EQ(TapName(300, 1300), "Row1") << "the drag tapped nothing and moved the rows";

  // Set by hand so that the fling does not depend on whatever speed the drag left. Positive y
  // moves the content up, which lowers the normalized position.
  scroll->velocity = {0, 3000};  // a fling towards the bottom of the content
  float last = scroll->verticalNormalizedPosition();
  for (int i = 0; i < 30; ++i) {
    StepFrames(1);
    LayoutPass::Run(*engine);
    EXPECT_LE(scroll->verticalNormalizedPosition(), last);
    last = scroll->verticalNormalizedPosition();
  }
  EXPECT_LT(last, 1 - 200.0f / 1600) << "it coasted";
  StepFrames(600);
  // An exact comparison: the speed has to be brought to zero, not merely shrink towards it.
  EXPECT_EQ(scroll->velocity.y, 0) << "and came to rest";
  EXPECT_GE(scroll->verticalNormalizedPosition(), 0);

  scroll->SetVerticalNormalizedPosition(0.0f);
  scroll->velocity = {0, 3000};
  StepFrames(2);
  EXPECT_EQ(scroll->verticalNormalizedPosition(), 0) << "held at the end";
  EXPECT_EQ(scroll->velocity.y, 0) << "coasting stops at an end";

  // The content was just moved to the bottom, so layout is brought up to date before the wheel
  // acts on it.
  LayoutPass::Run(*engine);
  pointer.Wheel({300, 1300}, 1);
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), PointerInput::kWheelLine / 1600, 1e-4)
      << "the wheel turned away from the user shows earlier content";
}

TEST_F(ScrollTest, ATapIsAPressAndReleaseOnTheSameButtonWithoutADrag) {
  int clicks = 0;
  engine->FindPath("Screen/Scroll/Viewport/Content/Row0")
      ->GetComponent<Button>()
      ->onClick.AddListener([&] { ++clicks; });
  PointerInput pointer(*engine);
  pointer.Down({300, 1300});
  // Released 10 px off in both directions, yet still over Row0, so small slips must not cost the
  // user the tap.
  pointer.Up({310, 1310});
  EXPECT_EQ(clicks, 1);
  pointer.Down({300, 1300});
  pointer.Move({300, 1250});
  // The release is back at the exact point of the press. Where the pointer ends does not matter
  // once the 50 px move has turned the press into a drag.
  pointer.Up({300, 1300});
  EXPECT_EQ(clicks, 1) << "a press that became a drag is no tap";
}

// LayoutPass::Run returns whether it laid anything out, which the second half relies on. The
// grid's zero height is replaced by the size fitter: 300 + 40 + 300 = 640.
TEST_F(LayoutTest, AGridPlacesCellsRowByRowCentredAndOnlyChangedBranchesAreLaidOut) {
  GameObject& grid = Box(Object("Grid", screen), 40, 200, 1000, 0);
  auto& cells = grid.AddComponent<GridLayoutGroup>();
  cells.cellSize = {300, 300};
  cells.spacing = {40, 40};
  cells.columns = 3;
  grid.AddComponent<ContentSizeFitter>();
  for (int i = 0; i < 5; ++i) Object("Cell" + std::to_string(i), &grid);
  EXPECT_TRUE(LayoutPass::Run(*engine));
  EXPECT_FLOAT_EQ(grid.worldRect().height, 640) << "two rows and one gap";
  // Three 300 px cells and two 40 px gaps take 980 of the 1000 px: 10 px each side.

  struct {
    int cell;
    // Columns start 340 px apart (300 + 40) from x 50, and the second row starts at 200 + 340 =
    // 540. The last row has only two cells and keeps the columns of the row above; it is not
    // centred on its own.
    float x, top;
  } const expected[] = {{0, 50, 200}, {1, 390, 200}, {2, 730, 200}, {3, 50, 540}, {4, 390, 540}};
  for (const auto& e : expected) {
    const Rect r = grid.GetChild(static_cast<size_t>(e.cell))->worldRect();
    EXPECT_FLOAT_EQ(r.x, e.x) << "cell " << e.cell;
    EXPECT_FLOAT_EQ(1920 - (r.y + r.height), e.top) << "cell " << e.cell;
  }

  EXPECT_FALSE(LayoutPass::Run(*engine)) << "nothing changed, nothing laid out";
  // Four cells still need two rows of three columns, so the height stays at 640 although a pass
  // was needed. Hiding one more leaves a single row.
  grid.GetChild(4)->SetActive(false);
  EXPECT_TRUE(LayoutPass::Run(*engine));
  EXPECT_FLOAT_EQ(grid.worldRect().height, 640);
  grid.GetChild(3)->SetActive(false);
  LayoutPass::Run(*engine);
  EXPECT_FLOAT_EQ(grid.worldRect().height, 300) << "inactive cells take no room";
}

// A stack of a heading, a panel holding a title and a grid, and a footer: cells added to the
// grid (or destroyed) in a later frame move the footer and resize the fitted stack.
TEST_F(LayoutTest, AGridThatGainsOrLosesRowsLaterMovesWhatFollowsItInEveryStackAbove) {
  GameObject& stack = Box(Object("Stack", screen), 0, 0, 1080, 0);
  auto& column = stack.AddComponent<VerticalLayoutGroup>();
  column.spacing = 20;
  stack.AddComponent<ContentSizeFitter>();
  Object("Heading", &stack).EditRect().sizeDelta = {0, 100};
  GameObject& panel = Object("Panel", &stack);
  // The panel has no size fitter of its own: the stack's layout group sizes it from its contents,
  // so a change in the grid has to pass through the panel to reach the stack.
  panel.AddComponent<VerticalLayoutGroup>();
  Object("Title", &panel).EditRect().sizeDelta = {0, 50};
  GameObject& grid = Object("Grid", &panel);
  auto& cells = grid.AddComponent<GridLayoutGroup>();
  cells.cellSize = {200, 200};
  cells.columns = 4;
  grid.AddComponent<ContentSizeFitter>();
  GameObject& footer = Object("Footer", &stack);
  footer.EditRect().sizeDelta = {0, 100};
  LayoutPass::Run(*engine);
  // Turns the footer's y-up rectangle into a distance from the screen's top, read anew at each
  // call.
  auto footerTop = [&] { return 1920 - (footer.worldRect().y + footer.worldRect().height); };
  EXPECT_FLOAT_EQ(footerTop(), 100 + 20 + 50 + 20) << "an empty grid takes no room";

  struct Step {
    const char* what;
    int cells;  // in the grid after the step
    float gridHeight;
  };
  const Step steps[] = {{"one cell makes a row", 1, 200},
                        {"five cells make two rows", 5, 400},
                        {"back to four, one row", 4, 200}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    while (static_cast<int>(grid.childCount()) < step.cells) Object("Cell", &grid);
    // Destroy only marks a cell, so childCount and the indices hold still during this loop. Going
    // from five to four marks index 4 alone.
    for (int i = step.cells; i < static_cast<int>(grid.childCount()); ++i) {
      engine->Destroy(*grid.GetChild(static_cast<size_t>(i)));
    }
    // Marked cells leave in this frame; laying out before it would still count them.
    StepFrames(1);
    LayoutPass::Run(*engine);
    EXPECT_FLOAT_EQ(grid.worldRect().height, step.gridHeight);
    EXPECT_FLOAT_EQ(panel.worldRect().height, 50 + step.gridHeight);
    // With five cells the footer starts at 100 + 20 + 50 + 400 + 20 = 590 and the stack is 690 px
    // high.
    EXPECT_FLOAT_EQ(footerTop(), 100 + 20 + 50 + step.gridHeight + 20);
    EXPECT_FLOAT_EQ(stack.worldRect().height, 100 + 20 + 50 + step.gridHeight + 20 + 100);
  }
  EXPECT_FALSE(LayoutPass::Run(*engine)) << "settled: nothing left to lay out";
}

}  // namespace
}  // namespace kestrel::platform::engine_test
