#include "tests/harness/vterm_screen.h"

#include <vterm.h>

#include <utility>

#include "platform/attribute_style.h"
#include "platform/cp437.h"

namespace korvan::harness {
namespace {

void OnOutput(const char* s, size_t len, void* user) {
  static_cast<std::string*>(user)->append(s, len);
}

// PC colour of a terminal colour; `fallback` for default and 256-colour ones.
int PcColourOf(const VTermColor& c, bool foreground, int fallback) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
    return platform::PcColour(c.indexed.idx);
  }
  return fallback;
}

VTermKey VtermKey(Key key) {
  switch (key) {
    case Key::kUp: return VTERM_KEY_UP;
    case Key::kDown: return VTERM_KEY_DOWN;
    case Key::kLeft: return VTERM_KEY_LEFT;
    case Key::kRight: return VTERM_KEY_RIGHT;
    case Key::kHome: return VTERM_KEY_HOME;
    case Key::kEnd: return VTERM_KEY_END;
    case Key::kPageUp: return VTERM_KEY_PAGEUP;
    case Key::kPageDown: return VTERM_KEY_PAGEDOWN;
    case Key::kInsert: return VTERM_KEY_INS;
    case Key::kDelete: return VTERM_KEY_DEL;
    case Key::kEnter: return VTERM_KEY_ENTER;
    case Key::kEsc: return VTERM_KEY_ESCAPE;
    case Key::kBackspace: return VTERM_KEY_BACKSPACE;
    case Key::kTab: return VTERM_KEY_TAB;
    default:
      return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(key) -
                                                      static_cast<int>(Key::kF1)));
  }
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, OnOutput, &outgoing_);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb = {};
    cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
      auto* self = static_cast<VtermScreen*>(user);
      switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = val->boolean; break;
        case VTERM_PROP_CURSORBLINK: self->cursor_blinking_ = val->boolean; break;
        case VTERM_PROP_ALTSCREEN: self->alternate_screen_ = val->boolean; break;
        default: break;
      }
      return 1;
    };
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

ScreenCell VtermScreen::Cell(int row, int col) const {
  ScreenCell out;
  VTermScreenCell cell;
  if (row < 0 || row >= rows_ || col < 0 || col >= columns_ ||
      !vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) {
    return out;
  }
  out.codepoint = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  out.character = platform::UnicodeToCp437(out.codepoint).value_or('?');
  out.bold = cell.attrs.bold;
  out.underline = cell.attrs.underline != 0;
  out.reverse = cell.attrs.reverse;
  out.blink = cell.attrs.blink;

  int fg = PcColourOf(cell.fg, true, 7);
  int bg = PcColourOf(cell.bg, false, 0);
  if (out.reverse) std::swap(fg, bg);
  if (out.underline) fg = (fg & 8) | 1;
  if (out.bold) fg |= 8;
  out.attribute = static_cast<uint8_t>(((bg & 0x0F) << 4) | fg | (out.blink ? 0x80 : 0));
  return out;
}

std::string VtermScreen::RowText(int row) const {
  std::string s;
  for (int c = 0; c < columns_; ++c) {
    char32_t u = Cell(row, c).codepoint;
    if (u < 0x80) {
      s.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (u >> 6)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (u >> 12)));
      s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return s;
}

std::string VtermScreen::RowCp437(int row) const {
  std::string s;
  for (int c = 0; c < columns_; ++c) s.push_back(static_cast<char>(Cell(row, c).character));
  return s;
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtermScreen::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

std::string VtermScreen::KeyBytes(Key key, int modifiers) {
  std::string before = TakeReplies();
  vterm_keyboard_key(vt_, VtermKey(key), static_cast<VTermModifier>(modifiers));
  std::string bytes = TakeReplies();
  outgoing_ = before;
  return bytes;
}

std::string VtermScreen::CharacterBytes(char32_t c, int modifiers) {
  std::string before = TakeReplies();
  vterm_keyboard_unichar(vt_, c, static_cast<VTermModifier>(modifiers));
  std::string bytes = TakeReplies();
  outgoing_ = before;
  return bytes;
}

std::string VtermScreen::TakeReplies() {
  std::string r;
  r.swap(outgoing_);
  return r;
}

}  // namespace korvan::harness
