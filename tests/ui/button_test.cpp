// Buttons: which fingers make a click, click streams and their
// subscriptions, clicks bound to named operations, taps from a touch script,
// the pressed tint; and sliders under a finger.
#include "platform/input/fingers.h"
#include "ui_fixture.h"

namespace gb::test {
namespace {

// A window root with a close operation, as window templates carry one.
class TestPopup : public Component {
 public:
  // Counts calls, so a test can tell one run of the operation from two.
  int closes = 0;
  void OnClose() { ++closes; }
};
GB_COMPONENT(TestPopup, "TestPopup");
// Makes the method reachable by the name that onClickOperation gives in the JSON templates below.
GB_OPERATION(TestPopup, "OnClose", &TestPopup::OnClose);

struct ButtonWorld : UiWorld {
  FingerService& fingers() { return FingerService::of(engine); }
  // A 200 x 100 button with an image at the screen centre: (540,310)-(740,410).
  Button& button(const std::string& name = "OneButton", SceneObject* parent = nullptr) {
    RectTransform& rt = centred(name, {0, 0}, {200, 100}, parent);
    rt.sceneObject().addComponent<Image>();
    return *rt.sceneObject().addComponent<Button>();
  }
  // Runs a frame after the press and another after the release, so the UI handles them in separate
  // frames. The points may differ, which lets a case press in one place and let go in another.
  void tap(Vec2 down, Vec2 up) {
    fingers().queueDown(1, down);
    engine.runFrames(1);
    fingers().queueUp(1, up);
    engine.runFrames(1);
  }
  // Returns an index for count(), not a number of clicks. The handler shares ownership of the
  // counter because counters_ is destroyed before the engine in the base class, and the button may
  // still hold the handler then.
  int clicksOf(Button& b) {
    auto n = std::make_shared<int>(0);
    b.clicks().subscribe([n] { ++*n; });
    counters_.push_back(n);
    return int(counters_.size()) - 1;
  }
  int count(int counter) const { return *counters_[size_t(counter)]; }
  // Only ever appended to, so the indexes handed out by clicksOf stay valid.
  std::vector<std::shared_ptr<int>> counters_;
};

struct ButtonTest : ::testing::Test, ButtonWorld {};

TEST_F(ButtonTest, WhichFingersClick) {
  // The first two points lie inside the button's rectangle, the third far outside it.
  const Vec2 in{640, 360}, in2{700, 400}, out{100, 100};
  struct Case {
    const char* what;
    // Left empty when the button is to be tested as built; the loop checks for that, since calling
    // an empty std::function throws.
    std::function<void(ButtonWorld&, Button&)> setUp;
    Vec2 down, up;
    int clicks;
  } cases[] = {
      {"down and up inside", {}, in, in2, 1},
      {"up outside", {}, in, out, 0},
      {"down outside, up inside", {}, out, in, 0},
      {"component disabled", [](ButtonWorld&, Button& b) { b.setEnabled(false); }, in, in, 0},
      {"not interactable", [](ButtonWorld&, Button& b) { b.interactable = false; }, in, in, 0},
      {"object inactive", [](ButtonWorld&, Button& b) { b.sceneObject().setActive(false); }, in, in,
       0},
      {"group not interactable",
       [](ButtonWorld&, Button& b) {
         // The group goes on the panel, the button's parent, so this and the next two cases show
         // that a group acts on what lies beneath it in the tree.
         b.transform().parent()->sceneObject().addComponent<CanvasGroup>()->interactable = false;
       },
       in, in, 0},
      {"group does not block raycasts",
       [](ButtonWorld&, Button& b) {
         b.transform().parent()->sceneObject().addComponent<CanvasGroup>()->blocksRaycasts = false;
       },
       in, in, 0},
      {"group faded out",
       [](ButtonWorld&, Button& b) {
         b.transform().parent()->sceneObject().addComponent<CanvasGroup>()->setAlpha(0);
       },
       in, in, 0},
      {"covered by a later image",
       [](ButtonWorld& t, Button&) {
         // Made after the panel and under the same canvas, so it lies on top. At 400 x 400 it
         // spans (440,160)-(840,560) and hides the whole button.
         t.centred("cover", {0, 0}, {400, 400}).sceneObject().addComponent<Image>();
       },
       in, in, 0},
      {"covered by an image that takes no fingers",
       [](ButtonWorld& t, Button&) {
         auto* img = t.centred("cover", {0, 0}, {400, 400}).sceneObject().addComponent<Image>();
         img->raycastTarget = false;
       },
       in, in, 1},
      {"on a child image of the button",
       [](ButtonWorld& t, Button& b) {
         // The icon has no Button of its own, so a finger on it has to count for the button above
         // it in the tree.
         t.element("icon", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {50, 50}, &b.sceneObject())
             .sceneObject()
             .addComponent<Image>();
       },
       {550, 320},
       {560, 330},
       1},
      {"scaled to nothing",
       [](ButtonWorld&, Button& b) {
         // The object stays active and enabled, but its rectangle shrinks to a point and leaves no
         // area to hit.
         b.transform().setLocalScale({0, 0, 0});
       },
       in, in, 0},
  };
  for (const Case& c : cases) {
    // A new world for each case, so that covers, groups and finger state from one case cannot
    // reach the next.
    ButtonWorld t;
    SceneObject& panel = t.centred("panel", {0, 0}, {1280, 720}).sceneObject();
    Button& b = t.button("OneButton", &panel);
    int n = t.clicksOf(b);
    // Runs after the subscription, so the counter is in place whatever the case does to the
    // button.
    if (c.setUp) c.setUp(t, b);
    t.tap(c.down, c.up);
    EXPECT_EQ(t.count(n), c.clicks) << c.what;
  }
}

TEST_F(ButtonTest, SubscriptionsDisposeAndEndWithTheirOwner) {
  Button& b = button();
  std::vector<std::string> calls;
  Subscription first = b.clicks().subscribe([&] { calls.push_back("first"); });
  SceneObject& ownerObj = engine.scene().createObject("listener");
  auto* owner = ownerObj.addComponent<TestPopup>();
  // Tied to an owner: no handle is kept, and destroying the owner's object is what ends it.
  b.clicks().subscribe(*owner, [&] { calls.push_back("owned"); });
  // Placed before "last" on purpose: the list checked below holds only if the stream goes on after
  // a throw, in the order of subscribing.
  b.clicks().subscribe([&] { throw std::runtime_error("boom"); });
  b.clicks().subscribe([&] { calls.push_back("last"); });

  LogCapture log;
  tap({640, 360}, {640, 360});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "owned", "last"}));
  EXPECT_EQ(log.count(LogLevel::Error, "OneButton"), 1) << "the throw is logged with the button";

  calls.clear();
  first.dispose();
  first.dispose();  // harmless
  EXPECT_FALSE(first.active());
  engine.scene().destroy(&ownerObj);
  tap({640, 360}, {640, 360});
  EXPECT_EQ(calls, (std::vector<std::string>{"last"}));
  // The throwing handler and "last" remain; the disposed and the owned one are gone from the count
  // too.
  EXPECT_EQ(b.clicks().subscriberCount(), 2);

  // A subscription outliving its button is inert.
  Subscription orphan = b.clicks().subscribe([] {});
  // Ends the life of b, which must not be used below. The subscription handle is separate and has
  // to notice by itself.
  engine.scene().destroy(&b.sceneObject());
  engine.runFrames(1);
  EXPECT_FALSE(orphan.active());
  orphan.dispose();
}

TEST_F(ButtonTest, AHandlerThatDisablesTheButtonStopsLaterClicks) {
  Button& b = button();
  int paid = 0;
  // Disables the button from inside its own click: the running click still counts, the second tap
  // does not, and a direct click() reports false.
  b.clicks().subscribe([&] {
    b.setEnabled(false);
    ++paid;
  });
  tap({640, 360}, {640, 360});
  tap({640, 360}, {640, 360});
  EXPECT_EQ(paid, 1);
  EXPECT_FALSE(b.click());
}

TEST_F(ButtonTest, ClickBoundToANamedOperation) {
  // CloseBtn names only an operation and Other gives a target as well; both must end up at the
  // TestPopup on the window's root.
  SceneObject& win = build(R"({"name": "setup_ui", "components": [{"type": "TestPopup"}],
    "children": [{"name": "BackGround", "children": [
      {"name": "CloseBtn", "components": [
        {"type": "Image"}, {"type": "Button", "onClickOperation": "OnClose"},
        {"type": "RectTransform", "sizeDelta": [80, 80]}]},
      {"name": "Other", "components": [
        {"type": "Button", "onClickTarget": {"ref": ""}, "onClickOperation": "OnClose"},
        {"type": "RectTransform", "anchoredPosition": [300, 0]}]}]}]})");
  auto* popup = win.getComponent<TestPopup>();
  Button* close =
      win.transform().find("BackGround")->find("CloseBtn")->sceneObject().getComponent<Button>();
  Button* other =
      win.transform().find("BackGround")->find("Other")->sceneObject().getComponent<Button>();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->bindingProblem(), "");
  EXPECT_EQ(other->bindingProblem(), "");
  // CloseBtn is 80 x 80 at the centre, while Other sits 300 to the side, so this tap can raise the
  // count only through CloseBtn.
  tap({640, 360}, {640, 360});  // the close control lies on top at the centre
  EXPECT_EQ(popup->closes, 1);
  other->click();
  EXPECT_EQ(popup->closes, 2);

  // Content mistakes are named at start, with the object.
  LogCapture log;
  // No TestPopup exists in this tree. NoSuchOp uses a name that was never registered; NoTarget
  // uses a known one but has no component to receive it.
  SceneObject& bad = build(R"({"name": "bad", "children": [
      {"name": "NoSuchOp", "components": [{"type": "Button", "onClickOperation": "OnOpen"}]},
      {"name": "NoTarget", "components": [{"type": "Button", "onClickOperation": "OnClose"}]}]})");
  // The bindings are checked when the components start, which takes a frame.
  engine.runFrames(1);
  EXPECT_EQ(log.count(LogLevel::Error, "bad/NoSuchOp"), 1);
  EXPECT_TRUE(log.contains("\"OnOpen\" is no known operation"));
  EXPECT_EQ(log.count(LogLevel::Error, "bad/NoTarget"), 1);
  // Clicking one still runs its stream and harms nothing.
  Button* noTarget = bad.transform().find("NoTarget")->sceneObject().getComponent<Button>();
  int n = clicksOf(*noTarget);
  // A failed binding does not turn the button off: click() still reports true and subscribers are
  // called.
  EXPECT_TRUE(noTarget->click());
  EXPECT_EQ(count(n), 1);
}

TEST_F(ButtonTest, ScriptedTapsHitTheNamedObject) {
  Button& one = button("OneButton");
  // Both buttons are built at the centre and would overlap; moving them 300 to either side gives
  // each tap just one of them to hit.
  one.rectTransform().setAnchoredPosition({-300, 0});
  Button& again = button("AgainButton");
  again.rectTransform().setAnchoredPosition({300, 0});
  int n1 = clicksOf(one), n2 = clicksOf(again);

  // The centre of the moved button: 640 + 300 = 940 across, and 360 down the middle. An inactive
  // object has no such point.
  EXPECT_EQ(ui().tapPoint("AgainButton"), std::optional<Vec2>(Vec2(940, 360)));
  again.sceneObject().setActive(false);
  EXPECT_EQ(ui().tapPoint("AgainButton"), std::nullopt);
  again.sceneObject().setActive(true);

  // Each line holds a time, the word tap and an object's name. The last name matches no object,
  // which must be logged without disturbing the other taps.
  fingers().loadScriptText("0.0 tap AgainButton\n0.1 tap OneButton\n0.2 tap Nothing\n", "taps");
  LogCapture log;
  engine.simulate(0.5);
  EXPECT_EQ(count(n1), 1);
  EXPECT_EQ(count(n2), 1);
  EXPECT_TRUE(log.contains("Nothing"));
}

TEST_F(ButtonTest, PressedTintWhileHeldOverTheButton) {
  Button& b = button();
  Image& img = *b.sceneObject().getComponent<Image>();
  img.color = {1, 0, 0, 1};
  // Runs a frame first, so finger events queued before the call take effect, then reads the last
  // quad in the list. That is the button's image as long as nothing is drawn after it.
  auto colourOf = [&] {
    engine.runFrames(1);
    return quads().back().v[0].color;
  };
  EXPECT_EQ(colourOf(), Color(1, 0, 0, 1));
  fingers().queueDown(1, {640, 360});
  // The tint multiplies the image's own colour: red 1 becomes 0.78, and the zero channels stay
  // zero.
  EXPECT_EQ(colourOf(), Color(0.78f, 0, 0, 1));
  fingers().queueMove(1, {10, 10});  // slid off: no longer pressed
  EXPECT_EQ(colourOf(), Color(1, 0, 0, 1));
  // The finger was never lifted, so coming back over the button presses it again without a new
  // down event.
  fingers().queueMove(1, {650, 370});
  EXPECT_EQ(colourOf(), Color(0.78f, 0, 0, 1));
  fingers().queueUp(1);
  EXPECT_EQ(colourOf(), Color(1, 0, 0, 1));
  b.interactable = false;
  // The disabled look halves the alpha as well as darkening the colour.
  EXPECT_EQ(colourOf(), Color(0.78f, 0, 0, 0.5f));
}

TEST_F(ButtonTest, SliderValueFillHandleAndDrag) {
  // Fill and Handle sit in areas stretched over the whole slider, so their places on screen follow
  // directly from the value and the 200-wide track.
  SceneObject& s = build(R"({"name": "MusicSlider", "components": [
      {"type": "RectTransform", "sizeDelta": [200, 40]},
      {"type": "Slider", "value": 0.5, "fillRect": {"ref": "Fill Area/Fill"},
       "handleRect": {"ref": "Handle Area/Handle"}}],
    "children": [
      {"name": "Fill Area", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
       "children": [{"name": "Fill", "components": [{"type": "Image"}, {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}]}]},
      {"name": "Handle Area", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
       "children": [{"name": "Handle", "components": [{"type": "Image"}, {"type": "RectTransform", "sizeDelta": [20, 40]}]}]}]})");
  Slider& slider = *s.getComponent<Slider>();
  RectTransform& fill = *slider.fillRect;
  RectTransform& handle = *slider.handleRect;
  // The slider spans x 540..740.
  struct Case {
    // The value set, the value expected after clamping, and the two screen positions that result.
    // For 0.25 both are 540 + 0.25 * 200 = 590; 3 is held to 1 and gives 740.
    float set, value, fillRight, handleCentre;
  } cases[] = {
      {0.0f, 0.0f, 540, 540}, {1.0f, 1.0f, 740, 740},  {0.25f, 0.25f, 590, 590},
      {3.0f, 1.0f, 740, 740}, {-1.0f, 0.0f, 540, 540},  // held within the range
  };
  for (const Case& c : cases) {
    slider.setValue(c.set);
    EXPECT_FLOAT_EQ(slider.value, c.value) << c.set;
    EXPECT_NEAR(fill.screenRect().max.x, c.fillRight, 1e-3f) << c.set;
    EXPECT_NEAR(handle.screenRect().center().x, c.handleCentre, 1e-3f) << c.set;
  }
  // A stored value off the two switch positions shows as it is.
  slider.setValue(0.5f);
  EXPECT_FLOAT_EQ(slider.value, 0.5f);

  // A finger drags it along the track.
  fingers().queueDown(1, {560, 360});
  engine.runFrames(1);
  // The finger is 20 along a track of 200, so the value is 20 / 200 = 0.1.
  EXPECT_NEAR(slider.value, 0.1f, 1e-4f);
  // Far beyond the right end: the drag goes on outside the slider, and the value stops at its
  // maximum.
  fingers().queueMove(1, {1000, 360});
  engine.runFrames(1);
  EXPECT_FLOAT_EQ(slider.value, 1.0f);
  // Lifted before the next part, which puts the same finger down again.
  fingers().queueUp(1);
  engine.runFrames(1);

  slider.wholeNumbers = true;
  slider.maxValue = 4;
  // With whole numbers on and a range up to 4, 2.6 goes to the nearest step, 3.
  slider.setValue(2.6f);
  EXPECT_FLOAT_EQ(slider.value, 3.0f);

  slider.interactable = false;
  // The left end of the track, which would set the value to 0 if the slider took the finger;
  // staying at 3 shows that it did not.
  fingers().queueDown(1, {540, 360});
  engine.runFrames(1);
  EXPECT_FLOAT_EQ(slider.value, 3.0f);
  fingers().queueUp(1);
  engine.runFrames(1);

  // Nor under a canvas group that takes no input, as for buttons.
  slider.interactable = true;
  // The parent is the canvas itself, so the group reaches the slider from above while its own
  // interactable flag stays true.
  auto* group = s.transform().parent()->sceneObject().addComponent<CanvasGroup>();
  group->interactable = false;
  EXPECT_FALSE(slider.isInteractable());
  fingers().queueDown(1, {540, 360});
  engine.runFrames(1);
  EXPECT_FLOAT_EQ(slider.value, 3.0f);
  fingers().queueUp(1);
  engine.runFrames(1);
  group->interactable = true;
  EXPECT_TRUE(slider.isInteractable());
}

}  // namespace
}  // namespace gb::test
