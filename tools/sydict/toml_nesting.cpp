#include "tools/sydict/toml_nesting.h"

#include <utility>
#include <vector>

namespace korvan::sydict {
namespace {

// Bytes of a bare key; any byte above 7Fh too, in case a parser takes
// non-ASCII bare keys.
bool IsBareKeyByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

class NestingScan {
 public:
  NestingScan(std::string_view text, size_t limit) : text_(text), limit_(limit) {}

  std::optional<int> Run() {
    size_t table_depth = 0;  // of the last table header
    while (!AtEnd() && !found_) {
      SkipSpace(/*newlines=*/true);
      if (AtEnd()) break;
      if (Peek() == '[') {
        Advance();
        const bool array = Peek() == '[';
        if (array) Advance();
        table_depth = KeyParts() + (array ? 1 : 0);
        Reached(table_depth);
      } else if (const size_t parts = KeyParts(); parts > 0 && Peek() == '=') {
        Advance();
        if (!Reached(table_depth + parts)) Value(table_depth + parts);
      }
      SkipLine();
    }
    return found_;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() {
    if (text_[pos_++] == '\n') ++line_;
  }
  // Notes the first line that goes past the limit; true once one has.
  bool Reached(size_t depth) {
    if (depth > limit_ && !found_) found_ = line_;
    return found_.has_value();
  }

  // Blanks; with `newlines` also line ends and comments, as between the
  // elements of an array.
  void SkipSpace(bool newlines) {
    for (;;) {
      const char c = Peek();
      if (c == ' ' || c == '\t' || c == '\r' || (newlines && c == '\n')) {
        Advance();
      } else if (newlines && c == '#') {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else {
        return;
      }
    }
  }
  void SkipLine() {
    while (!AtEnd() && Peek() != '\n') Advance();
  }

  // A basic or literal string, one-line or multi-line, at its opening quote.
  void SkipString() {
    const char quote = Peek();
    const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    const bool multi_line = text_.substr(pos_, 3) == triple;
    pos_ += multi_line ? 3 : 1;
    while (!AtEnd()) {
      const char c = Peek();
      if (c == '\\' && quote == '"') {
        Advance();
        if (!AtEnd()) Advance();
      } else if (c == quote && (!multi_line || text_.substr(pos_, 3) == triple)) {
        pos_ += multi_line ? 3 : 1;
        // A multi-line string may end in one or two quotes of its own.
        for (int i = 0; multi_line && i < 2 && Peek() == quote; ++i) Advance();
        return;
      } else if (c == '\n' && !multi_line) {
        return;  // unterminated: the parser says so
      } else {
        Advance();
      }
    }
  }

  // The parts of the (dotted) key at the current place; 0 when none.
  // Stops at the first byte after the key, the "=" or "]" in TOML.
  size_t KeyParts() {
    size_t parts = 0;
    for (;;) {
      SkipSpace(/*newlines=*/false);
      if (Peek() == '"' || Peek() == '\'') {
        SkipString();
      } else if (IsBareKeyByte(Peek())) {
        while (IsBareKeyByte(Peek())) Advance();
      } else {
        return parts;
      }
      ++parts;
      SkipSpace(/*newlines=*/false);
      if (Peek() != '.') return parts;
      Advance();
    }
  }

  // A value at `depth`, with every array and inline table in it, read
  // without recursion: `open` holds the containers around the place read,
  // each with its own depth.
  void Value(size_t depth) {
    struct Container {
      bool array;
      size_t depth;
    };
    std::vector<Container> open;
    for (;;) {
      // A value at `depth`.
      SkipSpace(/*newlines=*/!open.empty() && open.back().array);
      const char c = Peek();
      if (c == '[') {
        Advance();
        open.push_back({true, depth});
        if (Reached(++depth)) return;
        SkipSpace(/*newlines=*/true);
        if (Peek() != ']') continue;
        Advance();
        open.pop_back();
      } else if (c == '{') {
        Advance();
        open.push_back({false, depth});
        SkipSpace(/*newlines=*/false);
        if (Peek() != '}') {
          if (!InlineKey(open.back().depth, depth)) return;
          continue;
        }
        Advance();
        open.pop_back();
      } else if (c == '"' || c == '\'') {
        SkipString();
      } else {
        while (!AtEnd() && std::string_view(",]}\n#").find(Peek()) == std::string_view::npos)
          Advance();
      }
      // After a value: close what ends here, then find the next value.
      for (;;) {
        if (open.empty()) return;
        const Container around = open.back();
        SkipSpace(/*newlines=*/around.array);
        const char next = Peek();
        if (next == (around.array ? ']' : '}')) {
          Advance();
          open.pop_back();
          continue;
        }
        if (next != ',') return;  // not TOML
        Advance();
        if (around.array) {
          SkipSpace(/*newlines=*/true);
          if (Peek() == ']') continue;  // a trailing comma
          depth = around.depth + 1;
        } else if (!InlineKey(around.depth, depth)) {
          return;
        }
        break;
      }
      if (found_) return;
    }
  }

  // The key of an inline table at `table_depth`, up to and past its "=";
  // `depth` becomes the depth of its value. False when there is none.
  bool InlineKey(size_t table_depth, size_t& depth) {
    const size_t parts = KeyParts();
    if (parts == 0 || Peek() != '=') return false;
    Advance();
    depth = table_depth + parts;
    return !Reached(depth);
  }

  std::string_view text_;
  size_t limit_;
  size_t pos_ = 0;
  int line_ = 1;
  std::optional<int> found_;
};

}  // namespace

std::optional<int> LineNestedDeeperThan(std::string_view text, size_t limit) {
  return NestingScan(text, limit).Run();
}

}  // namespace korvan::sydict
