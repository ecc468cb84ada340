/*
 * Maps each event type to a shared list of handlers, which Emit calls one after another on the
 * caller's stack. On creates a type's list at its first registration. Off and ClearAll may run
 * from inside a handler, so Emit holds its own reference to the list it walks.
 */
#include "foundation/event_manager.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(EventManager, "EventManager");

std::string CTEventTypeName(CTEventType type) {
  // Indexed by enumerator value, so the order must match CTEventType: SETUP is 4 and reads
  // kNames[4], while 18 is past the end and gives "18".
  static const char* const kNames[] = {
      "SHOW_WINDOW", "REMOVE_WINDOW",  "REMOVE_ALL_WINDOW", "START_GAME",
      "SETUP",       "CHANGE_GOLD",    "CHANGE_HUNGER",     "CHANGE_BODYFORCE",
      "GAME_OVER",   "PLAYER_RANKING", "PLAYER_NAME",       "PLAYER_LVL_PROGRESS",
      "HINT_NUMBER", "SETTEL_MULT",    "PRESS_SCREEN_MOVE", "PRESS_OR_RELEASE_SCREEN",
      "PLAYER_LAND", "PRESS_BLOCKED"};
  auto i = static_cast<int32_t>(type);
  if (i >= 0 && i < static_cast<int32_t>(std::size(kNames))) return kNames[i];
  return std::to_string(i);
}

void EventManager::onCreate() {
  SceneSingleton::onCreate();
  // Replaces any table already there, so handlers registered before this step are dropped.
  dicHandler.emplace();
}

void EventManager::onDestroy() {
  ClearAll();
  SceneSingleton::onDestroy();
}

void EventManager::On(CTEventType type, CallBack listher) {
  if (!dicHandler) dicHandler.emplace();
  auto& list = (*dicHandler)[type];
  if (!list) list = std::make_shared<HandlerList>();
  list->push_back(std::move(listher));
}

void EventManager::Off(CTEventType type) {
  if (dicHandler) dicHandler->erase(type);
}

void EventManager::Off(CTEventType type, const CallBack& listener) {
  if (!dicHandler) return;
  auto it = dicHandler->find(type);
  if (it == dicHandler->end()) return;
  HandlerList& list = *it->second;
  auto h = std::find(list.begin(), list.end(), listener);
  // An emptied list stays in the table, so a later Emit of this type runs nothing and logs
  // nothing.
  if (h != list.end()) list.erase(h);
}

void EventManager::Emit(CTEventType type, Values& args) {
  // If a handler calls ClearAll or Off(type), the remaining handlers in this list still run; a
  // later On starts a new list that this walk does not see.
  std::shared_ptr<HandlerList> list;
  if (dicHandler) {
    auto it = dicHandler->find(type);
    if (it != dicHandler->end()) list = it->second;
  }
  if (!list) {
    logInfo("Did not add " + CTEventTypeName(type) + " in EventManager!");
    return;
  }
  // The live list, by index: its length is read again before every step.
  for (size_t i = 0; i < list->size(); ++i) {
    CallBack handler = (*list)[i];  // a copy: the handler may grow the list
    if (handler) handler(args);
  }
}

void EventManager::ClearAll() {
  if (dicHandler) dicHandler->clear();
}

}  // namespace gb
