#include "platform/frame.h"

#include <string_view>

#include "platform/cp437.h"

namespace korvan::platform {
namespace {

void AppendUtf8(char32_t u, std::string* out) {
  if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (u >> 6)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (u >> 12)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (u >> 18)));
    out->push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// Breaks `text` into lines of at most `width` characters at spaces, and
// inside words longer than a line.
std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    while (static_cast<int>(word.size()) > width) {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (word.empty()) continue;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The glue between the parts of a size, which Wrap does not break.
constexpr char kGlue = '\x01';

std::string Size(int columns, int rows) {
  return std::to_string(columns) + kGlue + 'x' + kGlue + std::to_string(rows);
}

void ComposeTooSmall(Frame* f) {
  std::string text = "This program needs a terminal of " + Size(kColumns, kRows) +
                     " characters; this one has " + Size(f->columns, f->rows) +
                     ". Enlarge the window to continue.";
  std::vector<std::string> lines = Wrap(text, f->columns);
  const int count = static_cast<int>(lines.size());
  int top = f->rows > count ? (f->rows - count) / 2 : 0;
  for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < f->rows; ++i) {
    int left = (f->columns - static_cast<int>(lines[i].size())) / 2;
    for (size_t k = 0; k < lines[i].size(); ++k) {
      char c = lines[i][k];
      f->cells[(top + i) * f->columns + left + k].character = c == kGlue ? U' ' : c;
    }
  }
}

}  // namespace

CursorMode CursorModeFor(const CursorShape& shape) {
  if (!shape.visible()) return CursorMode::kHidden;
  return shape.start <= shape.end / 2 ? CursorMode::kBlock : CursorMode::kNormal;
}

std::string Frame::RowText(int row) const {
  std::string s;
  for (int c = 0; c < columns; ++c) AppendUtf8(at(row, c).character, &s);
  return s;
}

Frame ComposeFrame(const TextPage& page, const TerminalTraits& traits) {
  Frame f;
  f.rows = traits.rows > 0 ? traits.rows : 0;
  f.columns = traits.columns > 0 ? traits.columns : 0;
  f.cells.assign(f.rows * f.columns, FrameCell());
  if (f.rows < kRows || f.columns < kColumns) {
    ComposeTooSmall(&f);
    return f;
  }
  f.page_shown = true;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      FrameCell& cell = f.cells[r * f.columns + c];
      uint8_t ch = page.character(r, c);
      cell.style = StyleFor(page.attribute(r, c), traits.colours, traits.bit7);
      if (cell.style.hidden) {
        cell.character = U' ';
      } else {
        cell.character = traits.unicode ? Cp437ToUnicode(ch)
                                        : static_cast<char32_t>(Cp437ToAscii(ch));
      }
    }
  }
  bool on_page = page.cursor_row >= 0 && page.cursor_row < kRows &&
                 page.cursor_col >= 0 && page.cursor_col < kColumns;
  f.cursor = on_page ? CursorModeFor(page.cursor_shape) : CursorMode::kHidden;
  f.cursor_row = on_page ? page.cursor_row : 0;
  f.cursor_col = on_page ? page.cursor_col : 0;
  return f;
}

}  // namespace korvan::platform
