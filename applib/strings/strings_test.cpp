#include "applib/strings/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan::applib {
namespace {

using namespace std::string_literals;

using Fit = void (*)(const std::string&, std::string&, const int16_t&, const int16_t&);

void CentreFit(const std::string& in, std::string& out, const int16_t& width, const int16_t&) {
  CENTRE(in, out, width);
}

struct FitCase {
  std::string in;
  int16_t width;
  int16_t code;
  std::string want;
};

void CheckTable(Fit fit, const std::vector<FitCase>& cases) {
  for (const FitCase& c : cases) {
    std::string out = "stale";
    fit(c.in, out, c.width, c.code);
    EXPECT_EQ(out, c.want) << "in=\"" << c.in << "\" width=" << c.width;
  }
}

const std::string kFifty(50, 'N');
const std::string kTwelve = "ACCOUNTS.KYS";

TEST(StringFit, Centre) {
  CheckTable(CentreFit, {
                            {"ABC", 8, 0, "  ABC   "},          // odd difference: extra blank right
                            {"AB", 6, 0, "  AB  "},
                            {"ABCDEFGHIJ", 8, 0, "ABCDEFGH"},    // longer: its first 8
                            {"", 3, 0, "   "},
                            {"ABC", 3, 0, "ABC"},
                            {"ABC", 0, 0, ""},
                            {"ABC", -4, 0, ""},
                        });
}

std::vector<FitCase> PadRightCases() {
  return {
      {"", 1, 85, "U"},
      {kFifty, 40, 0, kFifty.substr(0, 40)},
      {kTwelve, 40, 0, kTwelve + std::string(28, '\0')},
      {"AB", 4, 32, "AB  "},
      {"AB", 4, 256 + 'x', "ABxx"},  // the low byte of the code
      {"AB", 0, 32, ""},
      {"AB", -1, 32, ""},
  };
}

TEST(StringFit, PadRight) { CheckTable(PADR, PadRightCases()); }
TEST(StringFit, PadRight2IsPadRight) { CheckTable(PADR2, PadRightCases()); }

TEST(StringFit, PadLeft) {
  CheckTable(PADL, {
                       {"42", 5, 48, "00042"},
                       {"123456", 3, 48, "123"},  // the first width characters
                       {"", 2, 32, "  "},
                       {"A", 3, 0, "\0\0A"s},
                       {"42", -5, 48, ""},
                   });
}

TEST(StringFit, EveryFitGivesExactlyWidthCharacters) {
  for (Fit fit : {Fit(CentreFit), Fit(PADR), Fit(PADR2), Fit(PADL)})
    for (int len = 0; len <= 12; ++len)
      for (int16_t width = -2; width <= 12; ++width) {
        std::string out;
        fit(std::string(size_t(len), 'x'), out, width, int16_t(' '));
        EXPECT_EQ(out.size(), size_t(width > 0 ? width : 0)) << len << " " << width;
      }
}

TEST(StringFit, OutputMayBeTheInput) {
  for (Fit fit : {Fit(PADR), Fit(PADR2), Fit(PADL), Fit(CentreFit)})
    for (int16_t width : std::initializer_list<int16_t>{2, 5, 9}) {
      std::string apart, same = "ABCDE";
      fit(same, apart, width, int16_t('.'));
      fit(same, same, width, int16_t('.'));
      EXPECT_EQ(same, apart) << width;
    }
  std::string s = "KEY\0REST"s;
  CUTAT(s, s, 0);
  EXPECT_EQ(s, "KEY");
  s = "at &&& end";
  SUBST(s, s, s);
  EXPECT_EQ(s, "at at &&& end end");
}

TEST(StringCut, CutAt) {
  struct Case {
    std::string in;
    int16_t code;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"NO NUL HERE", 0, "NO NUL HERE"},
           {"NAME\0\0\0"s, 0, "NAME"},
           {"A.B.C", '.', "A"},
           {".AB", '.', ""},
           {"", 'x', ""},
           {"A\xFFZ", 255, "A"},
       }) {
    std::string out = "stale";
    CUTAT(c.in, out, c.code);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(StringSubst, FirstMarkOnly) {
  struct Case {
    std::string templ, value, want;
  };
  for (const Case& c : std::vector<Case>{
           {"The File open on Channel &&& is now full", "3",
            "The File open on Channel 3 is now full"},
           {"no mark here", "3", "no mark here"},
           {"&&& and &&&", "one", "one and &&&"},  // a second mark needs a second call
           {"&&&", "", ""},
           {"&&&&", "v", "v&"},
           {"a&&b", "v", "a&&b"},
           {"x&&&", "&&&", "x&&&"},
       }) {
    std::string out = "stale";
    SUBST(c.templ, c.value, out);
    EXPECT_EQ(out, c.want) << c.templ;
  }
}

}  // namespace
}  // namespace korvan::applib
