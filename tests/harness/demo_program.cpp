// A test program of the suite that draws into the text page directly and
// echoes every key it gets as PC key codes, for the whole-program tests of
// the terminal layer.
//
//   demo_program [--tick-ms N]   draws the page and reads keys; each N ms
//                                without a key (default 1000) counts a tick
//   demo_program --report FD     what a chained program sees: whether FD is
//                                open and the terminal's modes, one line
//
// Keys with a meaning besides being echoed: q ends (exit code 0), S raises
// SIGSEGV, A aborts, C runs the command processor, X chains to
// "demo_program --report" with a descriptor it opened, H hides the cursor,
// N shows the normal cursor, B the block cursor, P pauses for half a second
// with "PAUSING" on row 22. The end of input ends the
// program with exit code 3.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "platform/program_control.h"
#include "platform/terminal.h"
#include "platform/text_page.h"

namespace {

using korvan::platform::Page;
using korvan::platform::PcKey;
using korvan::platform::TextPage;

constexpr int kTitleRow = 0;
constexpr int kTickRow = 19;
constexpr int kStatusRow = 23;

void Text(TextPage& page, int row, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (col + static_cast<int>(i) >= korvan::platform::kColumns) break;
    page.Put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
  }
}

// A whole row of text, the rest blank.
void Row(TextPage& page, int row, const std::string& text, uint8_t attr) {
  std::string padded = text;
  padded.resize(korvan::platform::kColumns, ' ');
  Text(page, row, 0, padded, attr);
}

void Box(TextPage& page, int top, int left, int bottom, int right, const uint8_t glyphs[6],
         uint8_t attr) {
  // glyphs: top-left, horizontal, top-right, vertical, bottom-left, bottom-right
  for (int c = left + 1; c < right; ++c) {
    page.Put(top, c, glyphs[1], attr);
    page.Put(bottom, c, glyphs[1], attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    page.Put(r, left, glyphs[3], attr);
    page.Put(r, right, glyphs[3], attr);
  }
  page.Put(top, left, glyphs[0], attr);
  page.Put(top, right, glyphs[2], attr);
  page.Put(bottom, left, glyphs[4], attr);
  page.Put(bottom, right, glyphs[5], attr);
}

void Draw(TextPage& page, int ticks) {
  page.Clear(0x07);
  Text(page, kTitleRow, 0, " KORVAN TERMINAL DEMO ", 0x1F);
  Text(page, kTitleRow, 60, page.monochrome() ? "MONO" : "COLOUR", 0x0F);

  static const uint8_t kSingle[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
  static const uint8_t kDouble[6] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
  Box(page, 2, 0, 6, 19, kSingle, 0x07);
  Text(page, 4, 2, "single", 0x07);
  Box(page, 2, 22, 6, 41, kDouble, 0x1E);
  Text(page, 4, 24, "double", 0x1E);

  for (int i = 0; i < 40; ++i) page.Put(8, i, uint8_t(0xB3 + i), 0x07);
  for (int code = 0; code < 256; ++code) page.Put(10 + code / 64, code % 64, uint8_t(code), 0x07);

  for (int fg = 0; fg < 16; ++fg) page.Put(15, fg, uint8_t('A' + fg), uint8_t(fg));
  for (int bg = 0; bg < 8; ++bg) page.Put(16, bg, uint8_t('a' + bg), uint8_t((bg << 4) | 0x0F));
  page.Put(17, 0, 'K', 0x8E);  // blinking yellow
  page.Put(17, 2, 'R', 0x70);  // reverse
  page.Put(17, 4, 'U', 0x01);  // underline on the monochrome adapter
  page.Put(17, 6, 'B', 0x0F);  // bright
  page.Put(17, 8, 'N', 0x07);  // normal

  Row(page, kTickRow, "TICKS " + std::to_string(ticks), 0x07);
  page.cursor_row = 21;
  page.cursor_col = 10;
}

std::string Hex(const PcKey& key) {
  char buf[16];
  if (key.extended()) {
    snprintf(buf, sizeof buf, "00 %02X", key.scan);
  } else {
    snprintf(buf, sizeof buf, "%02X", key.character);
  }
  return buf;
}

int Report(int fd) {
  bool open = fcntl(fd, F_GETFD) != -1 || errno != EBADF;
  termios modes;
  bool sane = tcgetattr(0, &modes) == 0;
  std::printf("CHAINED fd %s, echo %s, icanon %s\n", open ? "open" : "closed",
              sane && (modes.c_lflag & ECHO) ? "on" : "off",
              sane && (modes.c_lflag & ICANON) ? "on" : "off");
  return 0;
}

void Chain(TextPage& page) {
  int fd = open("/dev/null", O_RDONLY);  // no close-on-exec of its own
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (fd < 0 || n <= 0) return;
  self[n] = '\0';
  const korvan::platform::Failure failed =
      korvan::platform::ChainProgram(self, {"demo_program", "--report", std::to_string(fd)});
  Row(page, kStatusRow, std::string("CHAIN FAILED: ") + std::strerror(failed.error), 0x07);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int tick_ms = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--report") return Report(std::atoi(argv[i + 1]));
    if (flag == "--tick-ms") tick_ms = std::atoi(argv[i + 1]);
  }

  TextPage& page = Page();
  korvan::platform::Terminal::Program().DetectAdapter(page);
  int ticks = 0;
  int count = 0;
  Draw(page, ticks);
  Row(page, kStatusRow, "READY", 0x07);

  korvan::platform::Keyboard& keyboard = korvan::platform::ProgramKeyboard();
  for (;;) {
    PcKey key;
    korvan::platform::KeyWait got = keyboard.WaitKey(tick_ms, &key);
    if (got == korvan::platform::KeyWait::kEnd) korvan::platform::EndProgram(3);
    if (got == korvan::platform::KeyWait::kTimeout) {
      Row(page, kTickRow, "TICKS " + std::to_string(++ticks), 0x07);
      continue;
    }
    Row(page, kStatusRow, "KEY " + std::to_string(++count) + ": " + Hex(key), 0x07);
    if (key.extended()) continue;
    switch (key.character) {
      case 'q': korvan::platform::EndProgram(0);
      case 'S': raise(SIGSEGV); break;
      case 'A': abort();
      case 'H': page.cursor_shape = {0x20, 7}; break;
      case 'N': page.cursor_shape = {6, 7}; break;
      case 'B': page.cursor_shape = {0, 7}; break;
      case 'X': Chain(page); break;
      case 'P':
        Row(page, 22, "PAUSING", 0x07);
        korvan::platform::Terminal::Program().Pause(500);
        Row(page, 22, "PAUSE OVER", 0x07);
        break;
      case 'C': {
        TextPage saved = page;
        page.Clear(0x07);
        Row(page, 0, "TO RETURN TO THE PROGRAM ENTER 'EXIT' AND PRESS THE RETURN KEY", 0x07);
        page.cursor_row = 1;
        page.cursor_col = 0;
        bool ran = korvan::platform::RunCommandProcessor();
        page = saved;
        Row(page, kStatusRow, ran ? "SHELL DONE" : "SHELL FAILED", 0x07);
        break;
      }
      default: break;
    }
  }
}
