#include "tests/harness/terminal_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/monotonic_clock.h"

namespace korvan::harness {
namespace {

// Replaces or adds the entry of `entry`'s name ("NAME=value").
void SetEntry(std::vector<std::string>* env, const std::string& entry) {
  const size_t eq = entry.find('=');
  platform::SetEnvironmentEntry(*env, std::string_view(entry).substr(0, eq),
                                eq == std::string::npos ? std::string_view()
                                                        : std::string_view(entry).substr(eq + 1));
}

std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (s[i + k] & 0x3F);
    out.push_back(u);
    i += n;
  }
  return out;
}

}  // namespace

bool HasTerminfo(const std::string& name) {
  if (name.empty()) return false;
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO")) dirs.push_back(t);
  if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string l = list;
    for (size_t start = 0; start <= l.size();) {
      size_t end = l.find(':', start);
      if (end == std::string::npos) end = l.size();
      if (end > start) dirs.push_back(l.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.push_back(d);
  char hex[3];
  snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& d : dirs) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      struct stat st;
      if (stat((d + "/" + sub + "/" + name).c_str(), &st) == 0) return true;
    }
  }
  return false;
}

std::string DefaultTerm() {
  return HasTerminfo("xterm-256color") ? "xterm-256color" : "xterm";
}

std::unique_ptr<TerminalSession> TerminalSession::Start(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const SessionOptions& options,
                                                        std::string* error) {
  std::vector<std::string> env = platform::CurrentEnvironment();
  platform::SetEnvironmentEntry(env, "LINES", std::nullopt);
  platform::SetEnvironmentEntry(env, "COLUMNS", std::nullopt);
  SetEntry(&env, "TERM=" + (options.term.empty() ? DefaultTerm() : options.term));
  SetEntry(&env, "LANG=C.UTF-8");
  SetEntry(&env, "LC_ALL=C.UTF-8");
  for (const std::string& e : options.env) SetEntry(&env, e);

  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::unique_ptr<PtyProcess> process =
      PtyProcess::Start(argv, env, options.rows, options.columns, options.directory, error);
  if (!process) return nullptr;
  return std::unique_ptr<TerminalSession>(
      new TerminalSession(std::move(process), options.rows, options.columns));
}

bool TerminalSession::Press(Key key, int modifiers) {
  return Send(screen_.KeyBytes(key, modifiers));
}

bool TerminalSession::Type(std::string_view utf8) {
  std::string bytes;
  for (char32_t u : DecodeUtf8(utf8)) bytes += screen_.CharacterBytes(u);
  return Send(bytes);
}

bool TerminalSession::Send(std::string_view bytes) { return process_->Write(bytes); }

bool TerminalSession::Pump(int timeout_ms) {
  std::string out = process_->Read(timeout_ms);
  if (out.empty()) return false;
  output_ += out;
  screen_.Feed(out);
  std::string replies = screen_.TakeReplies();
  if (!replies.empty()) process_->Write(replies);
  return true;
}

bool TerminalSession::WaitUntil(const std::function<bool(const TerminalSession&)>& done,
                                int timeout_ms) {
  const int64_t deadline = platform::MonotonicMs() + timeout_ms;
  for (;;) {
    // Take in everything already written before judging the screen.
    while (Pump(0)) {
    }
    if (done(*this)) return true;
    int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0 || process_->closed()) return false;
    Pump(static_cast<int>(left < 50 ? left : 50));
  }
}

bool TerminalSession::ScreenHas(std::string_view utf8) const {
  for (int r = 0; r < rows(); ++r) {
    if (RowText(r).find(utf8) != std::string::npos) return true;
  }
  return false;
}

bool TerminalSession::WaitForText(std::string_view utf8, int timeout_ms) {
  return WaitUntil([&](const TerminalSession& s) { return s.ScreenHas(utf8); }, timeout_ms);
}

bool TerminalSession::WaitForRowText(int row, std::string_view utf8, int timeout_ms) {
  return WaitUntil(
      [&](const TerminalSession& s) { return s.RowText(row).find(utf8) != std::string::npos; },
      timeout_ms);
}

bool TerminalSession::WaitForQuiet(int quiet_ms, int timeout_ms) {
  const int64_t deadline = platform::MonotonicMs() + timeout_ms;
  int64_t last_output = platform::MonotonicMs();
  for (;;) {
    int64_t now = platform::MonotonicMs();
    if (now - last_output >= quiet_ms) return true;
    if (now >= deadline) return false;
    int wait = static_cast<int>(std::min(last_output + quiet_ms, deadline) - now);
    if (Pump(wait)) {
      last_output = platform::MonotonicMs();
    } else if (process_->closed()) {
      return true;
    }
  }
}

bool TerminalSession::WaitForExit(int* status, int timeout_ms) {
  const int64_t deadline = platform::MonotonicMs() + timeout_ms;
  for (;;) {
    while (Pump(0)) {
    }
    if (process_->Reap(status) && (process_->closed() || !Pump(20))) {
      while (Pump(0)) {
      }
      return true;
    }
    int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) return false;
    Pump(static_cast<int>(left < 20 ? left : 20));
  }
}

void TerminalSession::Resize(int rows, int columns) {
  screen_.Resize(rows, columns);
  process_->Resize(rows, columns);
}

std::string TerminalSession::Dump() const {
  std::string s = "screen " + std::to_string(rows()) + "x" + std::to_string(columns()) +
                  ", cursor " + std::to_string(cursor_row()) + "," +
                  std::to_string(cursor_col()) + (cursor_visible() ? " shown" : " hidden") + "\n";
  for (int r = 0; r < rows(); ++r) {
    std::string row = RowText(r);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    char num[16];
    snprintf(num, sizeof num, "%2d|", r);
    s += num + row + "\n";
  }
  return s;
}

termios TerminalSession::modes() const {
  termios t{};
  process_->Modes(&t);
  return t;
}

bool TerminalSession::modes_restored() const {
  termios now = modes();
  const termios& start = process_->initial_modes();
  const tcflag_t lflags = ICANON | ECHO | ISIG;
  const tcflag_t iflags = ICRNL | IXON;
  return (now.c_lflag & lflags) == (start.c_lflag & lflags) &&
         (now.c_iflag & iflags) == (start.c_iflag & iflags) &&
         (now.c_oflag & OPOST) == (start.c_oflag & OPOST);
}

}  // namespace korvan::harness
