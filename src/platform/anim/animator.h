#pragma once
// Animators: an integer parameter picks a clip from a controller file; clips
// move named descendants by keyframes and raise named events.
//
// Component in content:
//   {"type": "Animator", "controller": "Anim/rider", "applyRootMotion": true}
//
// Controller file (resource path "Anim/rider" = content/Anim/rider.json):
//   {
//     "parameter": "state",            // the integer that picks the clip (default "state")
//     "default": 1,                    // its value before anything sets it (default 0)
//     "states": {                      // parameter value (decimal text) -> clip name
//       "1": "idle", "5": "land", "6": "leave_skate"
//     },
//     "clips": {
//       "idle": {
//         "loop": true,                // loop (true) or hold the last pose (false, default)
//         "length": 1.2,               // seconds; default: the latest key or event time
//         "speed": 1,                  // playback rate (default 1)
//         "tracks": [
//           // path: a descendant by name (depth first), "a/b" from the animated
//           // object, or "" for the animated object itself (root motion only).
//           // property: "position" | "rotation" | "scale", all local;
//           // rotations are Euler degrees, interpolated the shorter way.
//           // curve: "linear" (default) | "smooth" (ease in-out between keys) | "step"
//           {"path": "Spine", "property": "rotation", "curve": "smooth",
//            "keys": [[0, [0, 0, 0]], [0.6, [12, 0, 0]], [1.2, [0, 0, 0]]]}
//         ],
//         "events": [
//           // Sent to the animated object with SceneObject::sendMessage(function, name):
//           // function defaults to "OnAnimationEvent", the argument is `name` as a
//           // std::string. A listener component handles it in onMessage.
//           {"time": 1.2, "name": "land_finish"}
//         ]
//       },
//       "land": "Anim/rider_land"      // or a resource path of a file holding one clip
//     }
//   }
//
// Playback: setting the parameter to a new value restarts the mapped clip from
// time 0 at the next animate phase; setting it to its current value changes
// nothing. A value with no clip keeps the current clip playing. An event fires
// once each time playback passes its time (an event at the end of a held clip
// fires once per play; on a looping clip once per loop). A disabled animator
// (or one on an inactive object) neither moves nor raises events; it resumes
// where it stopped. Tracks on the animated object itself ("path": "") apply
// only while applyRootMotion is true. A bad controller or clip is logged once
// with its file and the object's path; the animator then stays still.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

namespace gb {

namespace anim {
struct Controller;
struct Clip;
}  // namespace anim

class Animator : public Component {
 public:
  std::string controller;  // resource path of the controller file
  bool applyRootMotion = true;
  float speed = 1.0f;

  void setInteger(const std::string& name, int value);
  // The value set, else the controller's default for its parameter, else 0.
  int getInteger(const std::string& name) const;

  // The clip playing (empty when none) and its time in seconds.
  const std::string& currentClip() const { return clipName_; }
  float clipTime() const { return static_cast<float>(time_); }
  // True while a clip plays (a held clip that reached its end is done).
  bool isPlaying() const;

  // Advances by dt seconds: called by the animate phase for active, enabled
  // animators.
  void advance(float dt);

  void onCreate() override;
  void onDestroy() override;

 private:
  bool ensureController();
  void startClip(const std::string& name);
  void applyPose(double t);
  void fireEvents(double from, double to, bool includeFrom);

  std::unordered_map<std::string, int> ints_;
  std::shared_ptr<const anim::Controller> ctrl_;
  std::string loadedPath_;
  bool loadFailed_ = false;
  bool restart_ = true;
  std::string clipName_;
  std::shared_ptr<const anim::Clip> clip_;
  std::vector<Transform*> targets_;  // per track; resolved at clip start
  std::vector<ObjectId> targetIds_;
  // Each clip's resolved targets, kept while lookupStamp() says no object
  // was made, destroyed, renamed or moved in the hierarchy since: finding a
  // path walks the whole model by name.
  struct Resolved {
    std::shared_ptr<const anim::Clip> clip;
    uint64_t stamp = 0;
    std::vector<Transform*> targets;
    std::vector<ObjectId> ids;
  };
  std::vector<Resolved> resolved_;
  // Every live descendant with its name, depth first, as of namesStamp_: a
  // track's plain name is the first of them that matches.
  std::vector<std::pair<const std::string*, Transform*>> names_;
  uint64_t namesStamp_ = 0;
  Transform* findTarget(const std::string& path);
  double time_ = 0;
  bool started_ = false;
  bool done_ = false;
  std::vector<std::string> warned_;
};

// Advances every animator in the animate phase.
class AnimatorService : public Service {
 public:
  explicit AnimatorService(Engine& e);
  ~AnimatorService() override;
  void add(Animator* a);
  void remove(Animator* a);
  // Parsed controllers by resource path (nullptr with a message on failure;
  // `first` says whether this is the first time that failure is given).
  std::shared_ptr<const anim::Controller> controller(const std::string& path, std::string& error,
                                                     bool* first = nullptr);

 private:
  void animate();
  Engine& engine_;
  int phase_ = 0;
  std::vector<Ref<Animator>> animators_;
  std::unordered_map<std::string, std::shared_ptr<const anim::Controller>> cache_;
  std::unordered_map<std::string, std::string> errors_;
};

}  // namespace gb
