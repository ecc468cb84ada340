#pragma once
// A minimal bridge to Android classes: make an object by class name, read a
// static field, call a method with (object, 64-bit integer). JNI on Android;
// on the desktop a stand-in that rumbles a connected game controller; a
// recording stand-in for tests and headless runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace gb {

// An object on the other side of the bridge.
class JavaObject {
 public:
  explicit JavaObject(std::string className) : className_(std::move(className)) {}
  virtual ~JavaObject() = default;
  const std::string& className() const { return className_; }

 private:
  std::string className_;
};
using JavaObjectPtr = std::shared_ptr<JavaObject>;

class AndroidBridge {
 public:
  // The game's activity class and its static field holding the running
  // activity.
  static constexpr const char* kPlayerClass = "com.gravityboard.app.GameActivity";
  static constexpr const char* kCurrentActivity = "currentActivity";

  virtual ~AndroidBridge() = default;
  // A new object of the class, made with its constructor without arguments.
  // Throws std::runtime_error when the class or constructor is missing.
  virtual JavaObjectPtr newObject(const std::string& className) = 0;
  // The object in a static field of a class (nullptr when the field is null).
  virtual JavaObjectPtr getStatic(const std::string& className, const std::string& field) = 0;
  // Calls target.method(arg, amount), which returns nothing.
  virtual void call(const JavaObjectPtr& target, const std::string& method,
                    const JavaObjectPtr& arg, int64_t amount) = 0;
};

// Keeps every request; does nothing else.
class RecordingBridge : public AndroidBridge {
 public:
  struct Call {
    std::string className;  // of the target
    std::string method;
    std::string argClassName;  // "" for a null argument
    std::string argField;      // the static field the argument was read from
    int64_t amount = 0;
  };
  JavaObjectPtr newObject(const std::string& className) override;
  JavaObjectPtr getStatic(const std::string& className, const std::string& field) override;
  void call(const JavaObjectPtr& target, const std::string& method, const JavaObjectPtr& arg,
            int64_t amount) override;

  // The latest calls and created classes (a long run keeps at most kMaxKept of each).
  static constexpr size_t kMaxKept = 4096;
  const std::vector<Call>& calls() const { return calls_; }
  const std::vector<std::string>& created() const { return created_; }
  void clear() {
    calls_.clear();
    created_.clear();
  }

 private:
  std::vector<Call> calls_;
  std::vector<std::string> created_;
};

// Desktop: "setVibrator" on the haptics plugin rumbles the first connected
// game controller for amount x 10 milliseconds (at most one second); with no
// controller it does nothing. In a browser it vibrates the phone instead. Initialises only SDL's
// game controller part.
class DesktopBridge : public AndroidBridge {
 public:
  DesktopBridge();
  ~DesktopBridge() override;
  JavaObjectPtr newObject(const std::string& className) override;
  JavaObjectPtr getStatic(const std::string& className, const std::string& field) override;
  void call(const JavaObjectPtr& target, const std::string& method, const JavaObjectPtr& arg,
            int64_t amount) override;

 private:
  bool ready();
  bool initialised_ = false;
  bool failed_ = false;
  void* controller_ = nullptr;  // SDL_GameController*
};

// The engine's bridge: JNI on Android; elsewhere the desktop stand-in in a
// window, the recording stand-in when headless. Tests may install their own.
class Android : public Service {
 public:
  explicit Android(Engine& engine);
  AndroidBridge& bridge() { return *bridge_; }
  void setBridge(std::unique_ptr<AndroidBridge> bridge) { bridge_ = std::move(bridge); }
  // Installs a fresh recording bridge and returns it.
  RecordingBridge& record();

 private:
  std::unique_ptr<AndroidBridge> bridge_;
};

#ifdef __ANDROID__
std::unique_ptr<AndroidBridge> makeJniBridge();
#endif

}  // namespace gb
