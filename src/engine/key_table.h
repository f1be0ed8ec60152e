#pragma once
// Keys as data. Each room (a list, the tally, a form, a menu) keeps one table of its keys, each
// with what it does in words and the member that does it, in the manner of:
//
//   static constexpr RoomKey<Browse> kKeys[] = {
//       {.key = key::Ins, .what = "add an entry", .run = &Browse::on_insert},
//       {.key = key::CtrlZ, .what = "undo ...", .run = &Browse::on_undo, .anywhere = true},
//   };
//
// The room's loop dispatches through it, and the help file's key pages and the README's key
// table are written from the same words (key_pages.h), so the three cannot drift apart.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/screen/key_names.h"

namespace dt {

// Stands for the typed letters, digits and Backspace (a locator, a field's text).
inline constexpr int kTypingKey = -1;

// A key's words without the room's code: what the pages are written from.
struct KeyDoc {
  int key = 0;  // a key code, or kTypingKey
  std::string_view what;
  std::string_view hint = {};  // a key the screen does not show: its word for the line under it
};

template <class Room>
struct RoomKey {
  int key = 0;
  std::string_view what;
  // A key beyond what the screen's own hints show: one word ("undo") for the line under the
  // screen on a terminal taller than it, and for the help page of such keys.
  std::string_view hint = {};
  // Null: the field engine (Accept) or the room's guard fields do it; the entry only tells.
  void (Room::*run)(int k) = nullptr;
  bool anywhere = false;                    // ends the input on any field (an alerted key)
  bool (Room::*enabled)() const = nullptr;  // null: always
};

template <class Room, std::size_t N>
constexpr std::array<KeyDoc, N> key_docs(const RoomKey<Room> (&table)[N]) {
  std::array<KeyDoc, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {table[i].key, table[i].what, table[i].hint};
  return out;
}

// The entry for `k` among the table's entries that do something and are enabled in `room`;
// with `anywhere`, only the alerted ones, else only the others.
template <class Room, std::size_t N>
const RoomKey<Room>* find_key(const RoomKey<Room> (&table)[N], const Room& room, int k, bool anywhere) {
  for (const RoomKey<Room>& e : table)
    if (e.key == k && e.run && e.anywhere == anywhere && (!e.enabled || (room.*e.enabled)())) return &e;
  return nullptr;
}

// Alerts every enabled key of the table that ends the input on any field, and names the
// enabled keys beyond the screen's hints on the window's key line, after `before`.
template <class Room, std::size_t N, class Win>
void alert_keys(const RoomKey<Room> (&table)[N], const Room& room, Win& w, std::string before = {}) {
  std::string line = std::move(before);
  for (const RoomKey<Room>& e : table) {
    if (e.enabled && !(room.*e.enabled)()) continue;
    if (e.anywhere) w.alert(e.key);
    if (!e.hint.empty()) line += (line.empty() ? "" : "  ") + key_name(e.key) + " " + std::string(e.hint);
  }
  w.set_key_line(std::move(line));
}

// The rooms' tables, for the pages; each is defined beside its room.
std::span<const KeyDoc> browse_keys();
std::span<const KeyDoc> tally_keys();
std::span<const KeyDoc> form_keys();
std::span<const KeyDoc> menu_keys();
std::span<const KeyDoc> finds_form_keys();
std::span<const KeyDoc> where_keys();

}  // namespace dt
