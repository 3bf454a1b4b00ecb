#include "applib/picklists/listff.h"

#include <algorithm>

#include "applib/picklists/fill_page.h"
#include "applib/picklists/list_box.h"
#include "applib/picklists/list_keys.h"
#include "applib/screen/saved_screens.h"

namespace korvan::applib {
namespace {

enum FillMode : int16_t {
  kFromFirst = 0,
  kEntryBefore = 1,
  kEntryAfter = 2,
  kPageDown = 3,
  kPageUp = 4,
};

// One call of LISTFF: the window holds only the entries shown, the
// highlight stands on window row pos_.
class DatabaseList {
 public:
  DatabaseList(const ListBox& box, int16_t channel)
      : box_(box), channel_(channel), window_(size_t(box.rows()) + 1) {}

  // Fills the window from the first database; false when there is none.
  bool Start() {
    Fill(kFromFirst);
    return !window_[1].empty();
  }
  // Runs the loop; the chosen database's name, or empty when abandoned.
  std::string Run(const KeyTable& keys);

 private:
  int h() const { return box_.rows(); }
  const WindowEntry& At(int row) const { return window_[size_t(row)]; }
  void Fill(int16_t mode) { FILLPAGE(channel_, window_, mode); }
  void Paint();
  void ScrollInFirst();
  void ScrollInLast();
  void PageUp();

  const ListBox& box_;
  const int16_t channel_;
  ListWindow window_;
  int pos_ = 1;
};

void DatabaseList::Paint() {
  int row = 1;
  for (; row <= h() && !At(row).empty(); ++row) box_.DrawEntry(row, At(row).text);
  box_.BlankFrom(row);
  pos_ = 1;
  PrintHelpLines();
}

// The entry before the window comes in on row 1; the window's last goes.
void DatabaseList::ScrollInFirst() {
  const WindowEntry first = window_[1];
  Fill(kEntryBefore);
  const WindowEntry before = window_[1];
  window_[1] = first;
  if (before.empty()) return;
  box_.ScrollDown();
  std::shift_right(window_.begin() + 1, window_.end(), 1);
  window_[1] = before;
  box_.DrawEntry(1, before.text);
}

// The entry after the window comes in on row H; the window's first goes.
void DatabaseList::ScrollInLast() {
  const WindowEntry last = window_.back();
  Fill(kEntryAfter);
  const WindowEntry after = window_.back();
  window_.back() = last;
  if (after.empty()) return;
  box_.ScrollUp();
  std::shift_left(window_.begin() + 1, window_.end(), 1);
  window_.back() = after;
  box_.DrawEntry(h(), after.text);
}

// The window ends at its first entry; with fewer entries before it than
// the window holds, it starts at the first database instead.
void DatabaseList::PageUp() {
  Fill(kPageUp);
  if (window_[1].empty()) {
    auto shown = std::find_if(window_.begin() + 2, window_.end(),
                              [](const WindowEntry& e) { return !e.empty(); });
    if (shown != window_.end()) window_[1] = *shown;
    Fill(kFromFirst);
  }
  Paint();
}

std::string DatabaseList::Run(const KeyTable& keys) {
  Paint();
  for (;;) {
    box_.DrawHighlighted(pos_, At(pos_).text);
    const std::string key = ReadListKey(keys);
    box_.DrawEntry(pos_, At(pos_).text);
    switch (ClassifyListKey(key, keys)) {
      case ListKey::kAbandon:
        return "";
      case ListKey::kChoose:
        return At(pos_).name;
      case ListKey::kUp:
        if (pos_ == 1) {
          ScrollInFirst();
        } else {
          --pos_;
        }
        break;
      case ListKey::kDown:
        if (pos_ == h()) {
          ScrollInLast();
        } else if (!At(pos_ + 1).empty()) {
          ++pos_;
        }
        break;
      case ListKey::kFirstInWindow:
        pos_ = 1;
        break;
      case ListKey::kLastInWindow:
        while (pos_ < h() && !At(pos_ + 1).empty()) ++pos_;
        break;
      case ListKey::kWindowDown:
        if (!window_.back().empty()) {
          Fill(kPageDown);
          Paint();
        }
        break;
      case ListKey::kWindowUp:
        PageUp();
        break;
      case ListKey::kOther:
        break;
    }
  }
}

}  // namespace

void LISTFF(const int16_t& top, const int16_t& left, const int16_t& bottom,
            const int16_t& right, std::string& result, const int16_t& channel,
            const KeyTable& keys) {
  result.clear();
  const ListBox box(top, left, bottom, right);
  if (!box.usable()) return;
  SAVESCR(1);
  DatabaseList list(box, channel);
  if (list.Start()) {
    box.Blank();
    box.DrawFrame();
    result = list.Run(keys);
  }
  RESTSCR(1);
}

}  // namespace korvan::applib
