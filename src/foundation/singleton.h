#pragma once
// Singletons: every manager is reached through its type's static Instance().
//
// [SECTION] ISingleton
// [SECTION] Singleton<T>        plain objects, made through their non-public constructor
// [SECTION] SceneSingleton<T>   components on a scene object, registered on creation
//
// Each T has its own state (instance, lock, quit flag). `Instance()` takes the
// per-type re-entrant lock, so creation steps run under it.
//
// Plain singletons declare their parameterless constructor private or
// protected and befriend the creator:
//
//   class Catalogue : public gb::Singleton<Catalogue> {
//     GB_SINGLETON(Catalogue);
//    private:
//     Catalogue() = default;
//   };
//
// Scene singletons derive from SceneSingleton<T> and call the base hooks:
//
//   class Game : public gb::SceneSingleton<Game> {
//    public:
//     void onCreate() override { SceneSingleton::onCreate(); ... }
//   };
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/core/scene_object.h"
#include "platform/core/value.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] ISingleton
// ---------------------------------------------------------------------------
class ISingleton {
 public:
  virtual ~ISingleton() = default;
  virtual void OnSingletonInit() = 0;
};

namespace detail {
// A number that differs for every engine: per-type scene singleton state left
// over from an earlier engine (an earlier test, say) is reset when a new one
// reads it. 0 when no engine is running.
uint64_t singletonEpoch();
// "gb::EventManager" -> "EventManager"; template arguments are dropped.
std::string simpleTypeName(const std::string& demangled);
// Why a scene singleton's Require() finds none, in a MissingObjectError.
[[noreturn]] void throwMissingSingleton(const std::string& demangled, bool quitting);
}  // namespace detail

// ---------------------------------------------------------------------------
// [SECTION] Singleton<T>
// ---------------------------------------------------------------------------
class SingletonCreator {
 public:
  // A new T made through its parameterless non-public constructor, after
  // OnSingletonInit(). A T whose parameterless constructor is public (or that
  // has none this creator may call) fails with "Non-Public Constructor() not
  // found! in " and T's full name.
  template <class T>
  static std::shared_ptr<T> CreateSingleton() {
    static_assert(std::is_base_of_v<ISingleton, T>, "T must implement ISingleton");
    if constexpr (std::is_default_constructible_v<T>) {
      throw std::runtime_error("Non-Public Constructor() not found! in " + typeName<T>());
    } else if constexpr (requires { new T(); }) {
      std::shared_ptr<T> t(new T());
      t->OnSingletonInit();
      return t;
    } else {
      throw std::runtime_error("Non-Public Constructor() not found! in " + typeName<T>());
    }
  }
};

// Lets the creator reach T's non-public constructor.
#define GB_SINGLETON(T) friend class ::gb::SingletonCreator

template <class T>
class Singleton : public ISingleton {
 public:
  // The instance, made on first use. Holders keep a disposed instance alive;
  // the next Instance() after Dispose() makes a new one.
  static std::shared_ptr<T> Instance() {
    static_assert(std::is_base_of_v<Singleton<T>, T>, "T must derive from Singleton<T>");
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mLock);
    if (!s.mInstance) s.mInstance = SingletonCreator::CreateSingleton<T>();
    return s.mInstance;
  }

  // Forgets the instance; nothing else is released.
  virtual void Dispose() {
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mLock);
    s.mInstance.reset();
  }
  void OnSingletonInit() override {}

 protected:
  Singleton() = default;

 private:
  struct State {
    std::shared_ptr<T> mInstance;
    std::recursive_mutex mLock;
  };
  static State& state() {
    static State s;
    return s;
  }
};

// ---------------------------------------------------------------------------
// [SECTION] SceneSingleton<T>
// ---------------------------------------------------------------------------
class SceneSingletonCreator {
 public:
  // The first active T in the scene, or a T on a new scene object named after
  // T (marked don't-save); OnSingletonInit() runs on either. nullptr when no
  // engine is playing, or when a T's setup failed (a new one would fail the
  // same way; the failure was logged).
  template <class T>
  static T* CreateSceneSingleton() {
    static_assert(std::is_base_of_v<Component, T> && std::is_base_of_v<ISingleton, T>);
    Engine* engine = Engine::currentOrNull();
    if (!engine || !engine->isPlaying()) return nullptr;
    T* t = engine->scene().template findObjectOfType<T>();
    if (!t) {
      for (T* other : engine->scene().template findObjectsOfType<T>(true))
        if (other->failed()) return nullptr;
      SceneObject& o = engine->scene().createObject(detail::simpleTypeName(typeName<T>()));
      t = o.addComponent<T>();
      o.setDontSave(true);
    }
    t->OnSingletonInit();
    return t;
  }
};

template <class T>
class SceneSingleton : public Component, public ISingleton {
 public:
  // The registered T; searched for or created when there is none. nullptr
  // once the application has begun to quit.
  static T* Instance() {
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mLock);
    if (!alive(s.mInstance.get()) && !s.mOnApplicationQuit)
      s.mInstance = SceneSingletonCreator::CreateSceneSingleton<T>();
    return alive(s.mInstance.get()) ? s.mInstance.get() : nullptr;
  }
  // The instance, for code that cannot go on without it: where Instance()
  // would give nullptr this throws MissingObjectError saying why, which the
  // hook boundary logs, so a missing manager is one message and never a null
  // access.
  static T& Require() {
    if (T* t = Instance()) return *t;
    detail::throwMissingSingleton(gb::typeName<T>(), state().mOnApplicationQuit);
  }
  // The registered, live T, or nullptr; never searches or creates. For
  // listeners that unregister in their destroy step.
  static T* Existing() {
    T* t = state().mInstance.get();
    return alive(t) ? t : nullptr;
  }
  static bool IsApplicationQuit() { return state().mOnApplicationQuit; }

  void OnSingletonInit() override {}

  // Creation step: keep across scene loads; a second T destroys its own scene
  // object (at the end of the frame) and leaves the registered one in place.
  void onCreate() override {
    scene().keepAcrossLoads(sceneObject());
    State& s = state();
    T* current = s.mInstance.get();
    if (alive(current) && current != this) {
      scene().destroy(&sceneObject());
      return;
    }
    s.mInstance = Ref<T>(static_cast<T*>(this));
  }

  virtual void Dispose() { scene().destroy(&sceneObject()); }

  void onApplicationQuit() override {
    State& s = state();
    s.mOnApplicationQuit = true;
    if (T* t = s.mInstance.get(); alive(t)) scene().destroy(&t->sceneObject());
    s.mInstance.reset();
  }

  // Whichever T is destroyed, the registration is dropped; the next
  // Instance() searches the scene again.
  void onDestroy() override { state().mInstance.reset(); }

 protected:
  SceneSingleton() = default;

 private:
  struct State {
    Ref<T> mInstance;
    std::recursive_mutex mLock;
    bool mOnApplicationQuit = false;
    uint64_t epoch = 0;
  };
  static bool alive(const T* t) { return t && !t->destroyed() && !t->failed(); }
  static State& state() {
    static State s;
    uint64_t now = detail::singletonEpoch();
    if (s.epoch != now) {
      s.epoch = now;
      s.mInstance.reset();
      s.mOnApplicationQuit = false;
    }
    return s;
  }
};

}  // namespace gb
