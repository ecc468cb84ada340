// The race made visible: opponents' dots on the level bar, the player's live
// place, edge markers for close opponents out of view, and the praise for a
// clean landing.
#include <gtest/gtest.h>

#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_renderer.h"
#include "screens/hud_fixture.h"
#include "screens/landing_feedback.h"
#include "screens/race_markers.h"

namespace {

using gb::CTEventType;
using gb::Vec3;

gb::Charactor& racer(gbtest::HudWorld& w, size_t id) {
  return *gb::RacerCharactor(w.game().players.at(id));
}

// Puts a racer at a share of the course (0 start, 1 finish), keeping x and y.
void placeAt(gbtest::HudWorld& w, size_t id, float along) {
  gb::Game& g = w.game();
  gb::Transform& t = racer(w, id).transform();
  Vec3 p = t.position();
  p.z = g.start_pos.z + along * (g.end_pos.z - g.start_pos.z);
  t.setPosition(p);
}

gb::RaceMarkers& markers(gbtest::HudWorld& w) {
  return *w.child("RaceMarkers").getComponent<gb::RaceMarkers>();
}
gb::EdgeMarkers& edges(gbtest::HudWorld& w) {
  return *w.child("EdgeMarkers").getComponent<gb::EdgeMarkers>();
}

TEST(RaceView, WordsForPlacesAndGaps) {
  struct Case {
    int place;
    const char* text;
  };
  for (Case c : {Case{1, "1st"}, Case{2, "2nd"}, Case{3, "3rd"}, Case{4, "4th"}, Case{11, "11th"},
                 Case{12, "12th"}, Case{13, "13th"}, Case{21, "21st"}, Case{0, ""}, Case{-1, ""}})
    EXPECT_EQ(gb::PlaceText(c.place), c.text) << c.place;
  EXPECT_EQ(gb::GapText(12.4f), "12 m");
  EXPECT_EQ(gb::GapText(-7.6f), "8 m");  // behind reads the same way
  EXPECT_FLOAT_EQ(gb::CourseProgress(55, Vec3(0, 0, 10), Vec3(0, 0, 100)), 0.5f);
  EXPECT_FLOAT_EQ(gb::CourseProgress(55, Vec3(0, 0, 10), Vec3(0, 0, 10)), 0.0f);  // no course
}

TEST(RaceView, ARacerWearsTheColoursOfItsShirt) {
  gbtest::HudWorld w;
  gb::SceneObject& rider = w.engine.scene().createObject("rider");
  EXPECT_EQ(gb::RacerColorsOf(rider).main, gb::Color(1.0f));  // no shirt: white
  gb::SceneObject& chest = w.engine.scene().createObject("chest", &rider.transform());
  chest.addComponent<gb::MeshRenderer>()->material.color = gb::Color(0.2f, 0.7f, 0.4f, 0.5f);
  gb::SceneObject& stripe = w.engine.scene().createObject("chest_stripe", &chest.transform());
  stripe.addComponent<gb::MeshRenderer>()->material.color = gb::Color(1.0f, 0.9f, 0.3f, 1.0f);
  gb::RacerColors c = gb::RacerColorsOf(rider);
  EXPECT_EQ(c.main, gb::Color(0.2f, 0.7f, 0.4f, 1.0f));  // opaque on the HUD
  EXPECT_EQ(c.accent, gb::Color(1.0f, 0.9f, 0.3f, 1.0f));
}

TEST(RaceView, EachOpponentsDotSitsAtItsShareOfTheCourse) {
  gbtest::HudWorld w;
  w.start();
  ASSERT_EQ(w.game().players.size(), 4u);
  EXPECT_EQ(markers(w).markerOf(0), nullptr);  // the fill is the player's
  struct Case {
    float along[3];  // racers 1 to 3
    float anchor[3];
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},                      // all at the start
      {{0.25f, 0.5f, 0.9f}, {0.25f, 0.5f, 0.9f}},  // spread along the course
      {{-0.2f, 1.3f, 0.5f}, {0, 1, 0.5f}},         // behind the start, past the finish
  };
  for (const Case& c : cases) {
    for (size_t id = 1; id <= 3; ++id) placeAt(w, id, c.along[id - 1]);
    w.engine.runFrames(1);
    for (int id = 1; id <= 3; ++id) {
      gb::SceneObject* m = markers(w).markerOf(id);
      ASSERT_NE(m, nullptr);
      EXPECT_TRUE(m->activeSelf());
      gb::RectTransform& rt = gb::RectTransform::of(*m);
      EXPECT_NEAR(rt.anchorMin().x, c.anchor[id - 1], 0.01f) << "racer " << id;
      EXPECT_EQ(rt.anchorMin(), rt.anchorMax());
    }
  }
  // The dot lies on the bar's fill: at the fill's left end for the start.
  placeAt(w, 1, 0);
  w.engine.runFrames(2);
  gb::Rect fill = gb::RectTransform::of(w.child("Fill")).screenRect();
  gb::Rect dot = gb::RectTransform::of(*markers(w).markerOf(1)).screenRect();
  EXPECT_NEAR(dot.center().x, fill.min.x, 1.0f);
  EXPECT_NEAR(dot.center().y, fill.center().y, 1.0f);
}

TEST(RaceView, ThePlaceLabelFollowsTheLiveOrder) {
  gbtest::HudWorld w;
  w.start();
  w.engine.runFrames(1);
  EXPECT_FALSE(w.child("PlaceText").activeSelf());  // nothing to rank before the start
  ASSERT_TRUE(w.emit(CTEventType::START_GAME));
  struct Case {
    float along[4];  // player, then racers 1 to 3
    int finishedAi;  // an AI racer that has already finished first, or 0
    const char* place;
  };
  const Case cases[] = {
      {{0.6f, 0.1f, 0.2f, 0.3f}, 0, "1st"},  {{0.25f, 0.1f, 0.4f, 0.3f}, 0, "3rd"},
      {{0.05f, 0.1f, 0.4f, 0.3f}, 0, "4th"}, {{0.35f, 0.1f, 0.4f, 0.3f}, 0, "2nd"},
      {{0.9f, 0.1f, 0.4f, 0.3f}, 2, "2nd"},  // a finished racer stays ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    for (size_t id = 0; id < 4; ++id) {
      placeAt(w, id, c.along[id]);
      racer(w, id).ranking = -1;
    }
    if (c.finishedAi) racer(w, size_t(c.finishedAi)).ranking = 1;
    w.engine.runFrames(1);
    EXPECT_TRUE(w.child("PlaceText").activeSelf());
    EXPECT_EQ(w.text("PlaceText"), c.place);
    EXPECT_EQ(gb::PlaceText(w.game().GetCurrRanking(0)), c.place);
  }
}

TEST(RaceView, AnEdgeMarkerShowsOnlyACloseOpponentOutOfView) {
  gbtest::HudWorld w;
  w.start();
  ASSERT_TRUE(w.emit(CTEventType::START_GAME));
  w.engine.simulate(1.5);  // the race camera has taken over
  edges(w).minSpeed = 5;
  edges(w).rangeSeconds = 8;
  struct Case {
    float gap;  // racer 1's z minus the player's
    bool shown;
    float side;  // anchor x when shown: 1 right, 0 left
  };
  const Case cases[] = {
      {2, false, 0},      // on screen beside the player
      {36, true, 1},      // ahead out of view (the camera shows more road ahead), 7.2 s
      {-18, true, 0},     // behind out of view
      {1000, false, 0},   // ahead but far beyond the range
      {-1000, false, 0},  // behind, far
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    // Racers 2 and 3 far away, so that only racer 1 is in question.
    for (size_t id = 2; id <= 3; ++id) {
      Vec3 p = racer(w, id).transform().position();
      racer(w, id).transform().setPosition(Vec3(p.x, p.y, -5000));
    }
    Vec3 me = w.player().transform().position();
    Vec3 p = racer(w, 1).transform().position();
    racer(w, 1).transform().setPosition(Vec3(p.x, me.y, me.z + c.gap));
    w.engine.runFrames(1);
    gb::SceneObject* m = edges(w).markerOf(1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->activeSelf(), c.shown);
    EXPECT_FALSE(edges(w).markerOf(2)->activeSelf());
    if (!c.shown) continue;
    gb::RectTransform& rt = gb::RectTransform::of(*m);
    EXPECT_EQ(rt.anchorMin().x, c.side);
    // The gap in whole metres, give or take this frame's riding.
    std::string text = gb::GetChildByName(m->transform(), "EdgeText")
                           ->sceneObject()
                           .getComponent<gb::Text>()
                           ->text;
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), " m");
    EXPECT_NEAR(std::stof(text), std::fabs(c.gap), 2.0f);
    // Against the screen edge, at every window shape the canvas takes.
    gb::Rect r = rt.screenRect();
    float w_px = static_cast<float>(w.engine.screenWidth());
    if (c.side == 1)
      EXPECT_NEAR(r.max.x, w_px - 12 * (r.width() / rt.sizeDelta().x), 2.0f);
    else
      EXPECT_NEAR(r.min.x, 12 * (r.width() / rt.sizeDelta().x), 2.0f);
  }
  // Two riders side by side ahead: two markers on the right edge, one above
  // the other, both clear of the HUD's top row.
  Vec3 here = w.player().transform().position();
  for (size_t id = 1; id <= 2; ++id) racer(w, id).transform().setPosition(here + Vec3(0, 0, 36));
  w.engine.runFrames(1);
  gb::Rect a = gb::RectTransform::of(*edges(w).markerOf(1)).screenRect();
  gb::Rect b = gb::RectTransform::of(*edges(w).markerOf(2)).screenRect();
  ASSERT_TRUE(edges(w).markerOf(1)->activeSelf() && edges(w).markerOf(2)->activeSelf());
  EXPECT_TRUE(a.min.y >= b.max.y || b.min.y >= a.max.y) << "overlap";
  gb::Rect bar = gb::RectTransform::of(w.child("LvlProgress")).screenRect();
  EXPECT_LT(std::max(a.max.y, b.max.y), bar.min.y);
  // Once the player has finished, no more markers.
  Vec3 me = w.player().transform().position();
  racer(w, 1).transform().setPosition(me + Vec3(0, 0, 36));
  w.player().isReachEnd = true;
  w.engine.runFrames(1);
  EXPECT_FALSE(edges(w).markerOf(1)->activeSelf());
}

TEST(RaceView, LandingsAreJudgedByTheirAngleOnADownslope) {
  const float s = std::sin(15.0f / 57.2957795f), c = std::cos(15.0f / 57.2957795f);
  const Vec3 downslope(0, c, s);  // falls away ahead (+z) by 15 degrees
  const Vec3 along = Vec3(0, -s, c);
  struct Case {
    const char* what;
    Vec3 normal, velocity;
    gb::LandingGrade grade;
  };
  const Case cases[] = {
      {"along the slope", downslope, along * 20.0f, gb::LandingGrade::Perfect},
      // A good dive lands at 26 to 35 degrees (measured over whole races).
      {"a little steeper (10 degrees)", downslope, (along * 20.0f) + Vec3(0, -4, 0),
       gb::LandingGrade::Perfect},
      {"a dive's landing (28 degrees)", downslope, (along * 20.0f) + Vec3(0, -13, 0),
       gb::LandingGrade::Nice},
      {"harder (41 degrees)", downslope, (along * 10.0f) + Vec3(0, -12, 0),
       gb::LandingGrade::Plain},
      {"a steep drop (48 degrees)", downslope, (along * 10.0f) + Vec3(0, -16, 0),
       gb::LandingGrade::Rough},
      {"normal pointing down", -downslope, along * 20.0f, gb::LandingGrade::Perfect},
      {"flat ground, skimming", Vec3(0, 1, 0), Vec3(0, -1, 20), gb::LandingGrade::Plain},
      {"an upslope", Vec3(0, c, -s), Vec3(0, 0, 20), gb::LandingGrade::Plain},
      {"riding backwards onto it", downslope, Vec3(0, -3, -20), gb::LandingGrade::Plain},
      {"standing still", downslope, Vec3(0.0f), gb::LandingGrade::Plain},
  };
  for (const Case& k : cases) EXPECT_EQ(gb::JudgeLanding(k.normal, k.velocity), k.grade) << k.what;
}

TEST(RaceView, CleanLandingsInARowCountAStreakThatARoughOneEnds) {
  gbtest::HudWorld w;
  w.start();
  auto& fb = *w.child("LandingFeedback").getComponent<gb::LandingFeedback>();
  auto& group = *w.child("LandingFeedback").getComponent<gb::CanvasGroup>();
  EXPECT_EQ(group.alpha(), 0.0f);  // nothing to praise yet
  const float s = std::sin(15.0f / 57.2957795f), c = std::cos(15.0f / 57.2957795f);
  const Vec3 slope(0, c, s), along(0, -s, c);
  const Vec3 perfect = along * 20.0f, nice = along * 20.0f + Vec3(0, -13, 0),
             rough = Vec3(0, -20, 1), flat = Vec3(0, -1, 20);
  struct Step {
    Vec3 normal, velocity;
    int streak;
    const char* shown;  // the text after the landing
  };
  const Step steps[] = {
      {slope, nice, 1, "NICE"},
      {slope, perfect, 2, "PERFECT x2"},
      {Vec3(0, 1, 0), flat, 2, "PERFECT x2"},  // plain: neither praised nor ended
      {slope, nice, 3, "NICE x3"},
      {slope, rough, 0, "NICE x3"},  // rough: the streak ends, nothing new shows
      {slope, nice, 1, "NICE"},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.shown);
    fb.Land(k.normal, k.velocity);
    EXPECT_EQ(fb.streak(), k.streak);
    EXPECT_EQ(w.text("LandingText"), k.shown);
  }
  EXPECT_EQ(group.alpha(), 1.0f);
  w.engine.simulate(2.0);  // pops, holds, fades
  EXPECT_EQ(group.alpha(), 0.0f);
}

// A real touchdown through the racer's contacts: the player flies onto the
// fixture's downslope, once gently along it, once dropping steeply.
TEST(RaceView, ARealLandingOnTheFixtureSlopeIsPraisedOnlyWhenClean) {
  struct Case {
    const char* what;
    float alongSpeed, downSpeed;
    bool praised;
  };
  for (Case k : {Case{"gently along", 20, 0, true}, Case{"steeply down", 4, 25, false}}) {
    SCOPED_TRACE(k.what);
    gbtest::HudWorld w;
    int landings = 0;
    Vec3 normal(0.0f);
    w.start();
    ASSERT_TRUE(w.emit(CTEventType::START_GAME));
    w.engine.simulate(1.5);  // the start's settling onto the road is no landing
    gb::SceneObject* slope = w.engine.scene().find("Slope");
    ASSERT_NE(slope, nullptr);
    Vec3 up = slope->transform().rotation() * Vec3(0, 1, 0);
    Vec3 ahead = slope->transform().rotation() * Vec3(0, 0, 1);
    ASSERT_GT(up.z, 0.2f);  // a downslope
    auto& fb = *w.child("LandingFeedback").getComponent<gb::LandingFeedback>();
    gb::PlayerCharactor& me = w.player();
    Vec3 top = slope->transform().position() + up * 1.0f;
    me.transform().setPosition(Vec3(me.transform().position().x, top.y, top.z) + up * 1.0f);
    me.GetRigidbody()->setVelocity(ahead * k.alongSpeed - up * k.downSpeed);
    struct Counter {
      int* n;
      Vec3* normal;
      void on(gb::Values& a) {
        ++*n;
        *normal = a.at(1).as<Vec3>();
      }
    } counter{&landings, &normal};
    w.bus().On(CTEventType::PLAYER_LAND, gb::CallBack(&counter, &Counter::on));
    for (int f = 0; f < 60 && landings == 0; ++f) w.engine.runFrames(1);
    w.bus().Off(CTEventType::PLAYER_LAND, gb::CallBack(&counter, &Counter::on));
    ASSERT_EQ(landings, 1);
    EXPECT_NEAR(glm::dot(glm::normalize(normal), up) * (normal.y < 0 ? -1.0f : 1.0f), 1.0f, 0.05f);
    EXPECT_EQ(fb.streak(), k.praised ? 1 : 0);
    std::string shown = w.text("LandingText");
    if (k.praised)
      EXPECT_TRUE(shown == "NICE" || shown == "PERFECT") << shown;
    else
      EXPECT_EQ(fb.lastGrade(), gb::LandingGrade::Rough);
  }
}

}  // namespace
