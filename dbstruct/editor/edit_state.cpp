#include "dbstruct/editor/edit_state.h"

#include <algorithm>

#include "dbstruct/editor/field_request.h"
#include "platform/ascii_case.h"

namespace korvan::dbstruct {
namespace {

namespace k = applib::key_entry;

int Length(const std::string& s) { return int(s.size()); }

// The characters of `s` from place `from` (from 1) on; empty past its end.
std::string From(const std::string& s, int from) {
  return from > Length(s) ? std::string() : s.substr(size_t(std::max(from, 1) - 1));
}

// The first `n` characters of `s` (all of it when it is shorter).
std::string First(const std::string& s, int n) { return s.substr(0, size_t(std::max(n, 0))); }

// Removes the character at place `at` (from 1), if there is one.
void RemoveAt(std::string& s, int at) {
  if (at >= 1 && at <= Length(s)) s.erase(size_t(at - 1), 1);
}

// True when the one-character `key` occurs in the character set `entry`.
bool Occurs(const std::string& entry, const std::string& key) {
  return key.size() == 1 && entry.find(key[0]) != std::string::npos;
}

class Commands {
 public:
  Commands(const applib::KeyTable& keys, const std::string& key) : keys_(keys), key_(key) {}
  // True when the key is entry `a` or entry `b`.
  bool Is(int a, int b) const { return Matches(a) || Matches(b); }

 private:
  bool Matches(int e) const {
    const std::string& entry = keys_.entries[size_t(e)];
    return !entry.empty() && entry == key_;
  }
  const applib::KeyTable& keys_;
  const std::string& key_;
};

KeyOutcome Next(FieldStep next) { return {next, false, 0, 0}; }

KeyOutcome PutIn(FieldEditState& s, const FieldRules& r, char typed) {
  KeyOutcome out;
  if (s.insert && Length(s.buffer) >= r.max_length) {
    out.beep = true;
    s.buffer = First(s.buffer, r.max_length - 1);
  }
  const int pos = s.pos();
  // Overwrite replaces the character at pos; insert shifts it right.
  s.buffer = First(s.buffer, pos - 1) + typed + From(s.buffer, s.insert ? pos : pos + 1);
  out.typed = typed;
  out.typed_col = s.cursor_col;
  s.cursor_col += 1;
  out.next = s.insert ? FieldStep::kRedraw : FieldStep::kPrintTyped;
  return out;
}

KeyOutcome Command(FieldEditState& s, const FieldRules& r, const std::string& key) {
  const Commands is(*r.keys, key);
  const int pos = s.pos();
  const int length = Length(s.buffer);

  if (is.Is(k::kAccept, k::kDown)) return Next(FieldStep::kAccept);
  if (is.Is(k::kEnd, k::kEndAlt)) {
    s.touched = Touched::kMoved;
    if (r.width + s.offset > length) {
      s.cursor_col = length - s.offset + 2;
    } else {
      s.offset = length - r.width + 1;
      s.cursor_col = r.width;
    }
    return Next(FieldStep::kRedraw);
  }
  if (is.Is(k::kDeleteAtCursor, k::kDeleteAtCursorAlt)) {
    if (pos > length && length > 0) s.cursor_col -= 1;
    RemoveAt(s.buffer, s.pos());
    return Next(FieldStep::kRedraw);
  }
  if (is.Is(k::kDeleteBeforeCursor, k::kDeleteBeforeCursorAlt) && pos > 1) {
    RemoveAt(s.buffer, pos - 1);
    s.cursor_col -= 1;
    return Next(FieldStep::kRedraw);
  }
  if (is.Is(k::kRight, k::kRightAlt) && pos <= length) {
    s.touched = Touched::kMoved;
    s.cursor_col += 1;
    return Next(FieldStep::kPlaceCursor);
  }
  if (is.Is(k::kLeft, k::kLeftAlt) && pos > 1) {
    s.touched = Touched::kMoved;
    s.cursor_col -= 1;
    return Next(FieldStep::kPlaceCursor);
  }
  if (is.Is(k::kKeepShownValue, k::kKeepShownValueAlt) && pos == 1) {
    s.touched = Touched::kMoved;
    return Next(FieldStep::kPlaceCursor);
  }
  if (is.Is(k::kInsertToggle, k::kInsertToggleAlt)) {
    if (!s.insert) s.touched = Touched::kMoved;
    s.insert = !s.insert;
    return Next(FieldStep::kPlaceCursor);
  }
  if (is.Is(k::kDeleteToEnd, k::kDeleteToEndAlt)) {
    s.buffer = First(s.buffer, pos - 1);
    return Next(FieldStep::kRedrawWithClock);
  }
  if (is.Is(k::kHome, k::kHomeAlt)) {
    s.touched = Touched::kMoved;
    s.offset = 1;
    s.cursor_col = 1;
    return Next(FieldStep::kRedraw);
  }
  if (is.Is(k::kTenRight, k::kTenRightAlt)) {
    s.touched = Touched::kMoved;
    s.cursor_col += 10;
    if (s.cursor_col + s.offset > length) {
      s.offset = 1;
      s.cursor_col = 1;
      return Next(FieldStep::kRedraw);
    }
    return Next(FieldStep::kPlaceCursor);
  }
  if (is.Is(k::kRestore, k::kRestoreAlt)) return Next(FieldStep::kRestore);
  if (is.Is(k::kEscape, k::kUp)) return Next(FieldStep::kEscape);
  if (is.Is(k::kPick, k::kPickAlt) && r.pick_allowed) return Next(FieldStep::kPick);
  KeyOutcome refused = Next(FieldStep::kPlaceCursor);
  refused.beep = true;
  return refused;
}

}  // namespace

int AllowedCharactersEntry(int type) {
  switch (type) {
    case field_type::kDigits:
    case field_type::kDate: return k::kDigitCharacters;
    case field_type::kAlphanumeric: return k::kAlphanumericCharacters;
    case field_type::kNumber: return k::kNumberCharacters;
    case field_type::kName: return k::kNameCharacters;
    default: return k::kTextCharacters;
  }
}

FieldEditState StartFieldEdit(const std::string& start_text, const FieldRules& rules) {
  FieldEditState s;
  s.buffer = First(start_text, rules.max_length);
  return s;
}

KeyOutcome HandleFieldKey(FieldEditState& s, const FieldRules& r, std::string key) {
  const bool extended = key.size() == 2;
  if (extended) key = key.substr(1);
  if (!extended && s.pos() <= r.max_length) {
    if (r.type == field_type::kName || r.type == field_type::kUpperText)
      key = platform::AsciiUpperCase(key);
    if (Occurs(r.keys->entries[size_t(AllowedCharactersEntry(r.type))], key)) {
      return PutIn(s, r, key[0]);
    }
    return Command(s, r, key);
  }
  if (s.pos() > r.max_length) {
    if (Occurs(r.keys->entries[applib::key_entry::kRefusedPastEnd], key)) {
      KeyOutcome refused = Next(FieldStep::kPlaceCursor);
      refused.beep = true;
      return refused;
    }
    if (Occurs(r.keys->entries[applib::key_entry::kRemovePastEnd], key)) {
      s.cursor_col -= 1;
      if (!s.buffer.empty()) s.buffer.pop_back();
      return Next(FieldStep::kRedraw);
    }
  }
  return Command(s, r, key);
}

bool CursorInField(const FieldEditState& s, const FieldRules& r) {
  return s.cursor_col >= 1 && s.cursor_col <= r.width;
}

void ScrollToCursor(FieldEditState& s, const FieldRules& r) {
  if (s.cursor_col > r.width) {
    if (s.pos() <= r.max_length) s.offset += s.cursor_col - r.width;
    s.cursor_col = r.width;
  } else if (s.cursor_col < 1) {
    s.offset = std::max(s.offset - 1, 1);
    s.cursor_col = 1;
  }
}

bool DropTheRest(FieldEditState& s) {
  if (s.cursor_col != 2 || s.touched != Touched::kNo) return false;
  s.buffer = First(s.buffer, 1);
  s.touched = Touched::kRestDropped;
  return true;
}

}  // namespace korvan::dbstruct
