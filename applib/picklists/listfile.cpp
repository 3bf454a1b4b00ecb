#include "applib/picklists/listfile.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "applib/picklists/descriptions.h"
#include "applib/picklists/list_box.h"
#include "applib/picklists/list_keys.h"
#include "applib/screen/saved_screens.h"
#include "platform/ascii_case.h"

namespace korvan::applib {
namespace {

// An entry's own text fills characters 1 to 10; its description follows.
constexpr size_t kNameWidth = 10;

// One call of LISTFILE. The highlight stands on entry cur, shown on window
// row pos (1 to H); the window shows entries cur - pos + 1 onward.
class FileList {
 public:
  FileList(const ListBox& box, std::span<std::string> entries, int16_t mode,
           const std::string& directory, int16_t channel)
      : box_(box),
        entries_(entries),
        mode_(mode),
        directory_(directory),
        channel_(channel),
        tried_(entries.size(), false) {}

  // Draws the window and runs the loop. Returns the index of the chosen
  // entry, or nothing when the list was abandoned.
  std::optional<int> Run(const KeyTable& keys, int16_t count, int16_t& first_highlight);

  // Entry k; empty past the end of the array.
  const std::string& Entry(int k) const {
    static const std::string kNone;
    return k >= 1 && size_t(k) < entries_.size() ? entries_[size_t(k)] : kNone;
  }

 private:
  bool describes() const { return mode_ <= 4; }
  bool letters_choose() const { return mode_ >= 5; }
  bool has_help_lines() const { return mode_ != 5; }

  bool IsEntry(int k) const { return !Entry(k).empty(); }

  // Entries from `from` on rows 1 onward until an empty entry, the rest of
  // the window blanked, the help lines (but in mode 5); the highlight on
  // row 1.
  void Repaint(int from);
  void DescribeCurrent();
  // The index of the first entry of the array beginning with `letter`.
  std::optional<int> EntryBeginningWith(char letter) const;

  const ListBox& box_;
  std::span<std::string> entries_;
  const int16_t mode_;
  const std::string& directory_;
  const int16_t channel_;
  std::vector<bool> tried_;  // description read, or tried, in this call
  int cur_ = 1;
  int pos_ = 1;
};

void FileList::Repaint(int from) {
  int row = 1;
  for (int k = from; row <= box_.rows() && IsEntry(k); ++k, ++row) box_.DrawEntry(row, Entry(k));
  box_.BlankFrom(row);
  cur_ = from;
  pos_ = 1;
  if (has_help_lines()) PrintHelpLines();
}

void FileList::DescribeCurrent() {
  if (!IsEntry(cur_) || tried_[size_t(cur_)]) return;
  tried_[size_t(cur_)] = true;
  std::string& entry = entries_[size_t(cur_)];
  if (entry.size() > kNameWidth) return;
  const std::string name = entry.substr(0, entry.find(' '));
  if (std::optional<std::string> description =
          ReadDescription(mode_, directory_, name, channel_))
    entry += *description;
}

std::optional<int> FileList::EntryBeginningWith(char letter) const {
  for (size_t k = 1; k < entries_.size(); ++k)
    if (!entries_[k].empty() && entries_[k][0] == letter) return int(k);
  return std::nullopt;
}

std::optional<int> FileList::Run(const KeyTable& keys, int16_t count, int16_t& first_highlight) {
  const int h = box_.rows();
  Repaint(1);
  if (mode_ == 7) {
    if (first_highlight >= 1 && first_highlight <= h) cur_ = pos_ = first_highlight;
    first_highlight = 0;
  }

  for (;;) {
    if (describes()) DescribeCurrent();
    box_.DrawHighlighted(pos_, Entry(cur_));
    const std::string key = ReadListKey(keys);
    box_.DrawEntry(pos_, Entry(cur_));

    const ListKey action = ClassifyListKey(key, keys);
    if (action == ListKey::kAbandon) return std::nullopt;
    if (action == ListKey::kChoose) return cur_;
    if (letters_choose() && key.size() == 1) {
      if (std::optional<int> k = EntryBeginningWith(platform::AsciiUpperCase(key[0]))) return k;
    }
    switch (action) {
      case ListKey::kUp:
        if (pos_ > 1) {
          --pos_;
          --cur_;
        } else if (cur_ > 1) {
          box_.ScrollDown();
          --cur_;
        }
        break;
      case ListKey::kDown:
        if (!IsEntry(cur_ + 1)) break;
        if (pos_ == h) {
          box_.ScrollUp();
        } else {
          ++pos_;
        }
        ++cur_;
        break;
      case ListKey::kFirstInWindow:
        cur_ -= pos_ - 1;
        pos_ = 1;
        break;
      case ListKey::kLastInWindow:
        while (pos_ < h && IsEntry(cur_ + 1)) {
          ++pos_;
          ++cur_;
        }
        break;
      case ListKey::kWindowUp:
        Repaint(std::max(cur_ - h + 1, 1));
        break;
      case ListKey::kWindowDown:
        Repaint(std::max(std::min(cur_ + h - 1, int(count)), 1));
        break;
      default:
        break;
    }
  }
}

}  // namespace

void LISTFILE(const int16_t& top, const int16_t& left, const int16_t& bottom,
              const int16_t& right, std::string& result, const KeyTable& keys,
              std::span<std::string> entries, int16_t& count, const std::string& directory,
              int16_t& channel, const int16_t& mode) {
  const ListBox box(top, left, bottom, right);
  if (!box.usable() || mode < 1 || mode > 7) return;
  const int16_t list_mode = mode;
  const bool owns_screen = list_mode <= 4;
  if (owns_screen) {
    SAVESCR(1);
    box.Blank();
  }
  if (list_mode != 7) box.DrawFrame();

  FileList list(box, entries, list_mode, directory, channel);
  if (std::optional<int> chosen = list.Run(keys, count, channel)) {
    result = list.Entry(*chosen);
    if (list_mode >= 5) count = int16_t(*chosen);
  }
  if (owns_screen) RESTSCR(1);
}

}  // namespace korvan::applib
