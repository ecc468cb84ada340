#pragma once
// The event bus: handlers registered per event type, run synchronously by
// Emit in registration order. Every handler of one Emit gets the same
// argument array (gb::Values), so a change one handler makes is seen by the
// ones after it.
//
//   void MainUI::onCreate() {
//     EventManager::Instance()->On(CTEventType::START_GAME,
//                                  EventManager::CallBack(this, &MainUI::OnStartGame));
//   }
//   void MainUI::onDestroy() {
//     if (auto* em = EventManager::Existing())
//       em->Off(CTEventType::START_GAME, EventManager::CallBack(this, &MainUI::OnStartGame));
//   }
//   void MainUI::OnStartGame(gb::Values& args) { ... }
//   EventManager::Instance()->Emit(CTEventType::SHOW_WINDOW, {std::string("setup_ui")});
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "foundation/singleton.h"
#include "platform/core/object.h"
#include "platform/core/value.h"

namespace gb {

enum class CTEventType : int32_t {
  SHOW_WINDOW = 0,
  REMOVE_WINDOW = 1,
  REMOVE_ALL_WINDOW = 2,
  START_GAME = 3,
  SETUP = 4,
  CHANGE_GOLD = 5,
  CHANGE_HUNGER = 6,
  CHANGE_BODYFORCE = 7,
  GAME_OVER = 8,
  PLAYER_RANKING = 9,
  PLAYER_NAME = 10,
  PLAYER_LVL_PROGRESS = 11,
  HINT_NUMBER = 12,
  SETTEL_MULT = 13,
  PRESS_SCREEN_MOVE = 14,
  PRESS_OR_RELEASE_SCREEN = 15,
  // The player's racer touched down after a flight: [0] its transform, [1]
  // the contact normal (3-vector). Feedback only; nothing in the race reads it.
  PLAYER_LAND = 16,
  // The player's press is refused by a no-press zone: [0] bool, true when a
  // press is refused (finger down inside a zone, or a held finger entering
  // one), false when it is no longer refused (the zone ended or the finger
  // lifted). Once per change, the player's racer only, only while GAMING.
  PRESS_BLOCKED = 17,
};

// The enumerator's name ("SETUP"); the decimal value for one outside the list.
std::string CTEventTypeName(CTEventType type);

class EventManager : public SceneSingleton<EventManager> {
 public:
  // A handler: a member function bound to its receiver. Two handlers are
  // equal when receiver and function are the same, so one built anew in a
  // destroy step matches the registration made in the creation step. A
  // default-made CallBack is an absent handler, which Emit skips.
  //
  // Receivers that are engine objects (components) are held by id: calling a
  // handler whose receiver has been destroyed throws MissingObjectError
  // instead of touching freed memory.
  class CallBack {
   public:
    CallBack() = default;
    CallBack(std::nullptr_t) {}
    template <class R>
    CallBack(R* receiver, void (R::*op)(Values&)) {
      bind<R, decltype(op), &CallBack::callMutable<R>>(receiver, op);
    }
    template <class R>
    CallBack(R* receiver, void (R::*op)(const Values&)) {
      bind<R, decltype(op), &CallBack::callConst<R>>(receiver, op);
    }
    // A free function; its identity is the function itself.
    explicit CallBack(void (*fn)(Values&)) {
      if (!fn) return;
      static_assert(sizeof(fn) <= sizeof(op_));
      std::memcpy(op_, &fn, sizeof(fn));
      call_ = &CallBack::callFree;
      type_ = &typeid(void);
    }

    explicit operator bool() const { return call_ != nullptr; }
    // Runs the handler; an absent one does nothing.
    void operator()(Values& args) const {
      if (call_) call_(*this, args);
    }

    friend bool operator==(const CallBack& a, const CallBack& b) {
      if (!a.call_ || !b.call_) return a.call_ == b.call_;
      return a.call_ == b.call_ && *a.type_ == *b.type_ && a.receiver_ == b.receiver_ &&
             a.receiverId_ == b.receiverId_ && std::memcmp(a.op_, b.op_, sizeof(op_)) == 0;
    }

   private:
    struct Probe {
      void f(Values&);
    };
    template <class R, class M, void (*Call)(const CallBack&, Values&)>
    void bind(R* receiver, M op) {
      static_assert(sizeof(M) <= sizeof(op_), "member function pointer too large");
      if (!receiver || !op) return;
      receiver_ = receiver;
      if constexpr (std::is_base_of_v<Object, R>) {
        receiverId_ = static_cast<const Object*>(receiver)->id();
        receiver_ = nullptr;  // identity is the id: a new object at the same address differs
      }
      std::memcpy(op_, &op, sizeof(M));
      call_ = Call;
      type_ = &typeid(R);
    }
    template <class R>
    static R* target(const CallBack& cb) {
      if constexpr (std::is_base_of_v<Object, R>) {
        Object* o = Object::resolve(cb.receiverId_);
        if (!o)
          throw MissingObjectError("event handler of a destroyed " + ::gb::typeName<R>() +
                                   " (unregister it in its destroy step)");
        return static_cast<R*>(o);
      } else {
        return static_cast<R*>(const_cast<void*>(cb.receiver_));
      }
    }
    template <class R>
    static void callMutable(const CallBack& cb, Values& args) {
      void (R::*op)(Values&);
      std::memcpy(&op, cb.op_, sizeof(op));
      (target<R>(cb)->*op)(args);
    }
    template <class R>
    static void callConst(const CallBack& cb, Values& args) {
      void (R::*op)(const Values&);
      std::memcpy(&op, cb.op_, sizeof(op));
      (target<R>(cb)->*op)(args);
    }
    static void callFree(const CallBack& cb, Values& args) {
      void (*fn)(Values&);
      std::memcpy(&fn, cb.op_, sizeof(fn));
      fn(args);
    }

    const void* receiver_ = nullptr;
    ObjectId receiverId_;
    alignas(void*) unsigned char op_[sizeof(void(Probe::*)(Values&))] = {};
    void (*call_)(const CallBack&, Values&) = nullptr;
    const std::type_info* type_ = nullptr;
  };

  using HandlerList = std::vector<CallBack>;
  // Lists are shared so that an Emit walking one keeps it alive while a
  // handler drops its entry (Off(type), ClearAll).
  using HandlerTable = std::unordered_map<CTEventType, std::shared_ptr<HandlerList>>;

  // Absent until the creation step makes it, empty.
  std::optional<HandlerTable> dicHandler;

  // Appends the handler (twice registered runs twice).
  void On(CTEventType type, CallBack listher);
  // Drops the type's entry with all its handlers.
  void Off(CTEventType type);
  // Removes the earliest registration equal to `listener`; the entry stays.
  void Off(CTEventType type, const CallBack& listener);
  // Runs the type's handlers over the live list: a handler added during the
  // walk runs in this Emit; removing one at or before the current position
  // makes the next one skip this Emit. A type with no entry logs
  // "Did not add <NAME> in EventManager!" (info). A handler's exception ends
  // the walk and reaches the caller.
  void Emit(CTEventType type, Values& args);
  void Emit(CTEventType type, Values&& args = {}) { Emit(type, args); }
  void ClearAll();

  void onCreate() override;
  void onDestroy() override;
};

using CallBack = EventManager::CallBack;

}  // namespace gb
