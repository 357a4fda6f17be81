/*
 * Shows the title banner with a timed build-up of text, then waits for a timer to move on.
 * title_screen prints the banner, adds the words between pauses and idles; after five seconds the
 * timer handler continues at title_closing_steps, which clears the screen and goes to the
 * introduction. The banner is built at compile time from a readable '#' pattern, in two stages:
 * the characters first, then views onto them.
 */
#include "screens/title_screen.hpp"

#include <cstddef>

#include "console/console.hpp"

namespace veldo {

namespace {

// '#' marks a full block. The roof's gap on row 10 is where the arrows blink.
constexpr std::array<std::string_view, 9> kBannerPattern = {
    "          ###########################################################",
    "          ########                                            #######",
    "                ##   ##  ##  ######  ##      #####    ####    ##",
    "                ##   ##  ##  ##      ##      ##  ##  ##  ##   ##",
    "                ##   ##  ##  #####   ##      ##  ##  ##  ##   ##",
    "                ##    ####   ##      ##      ##  ##  ##  ##   ##",
    "                ##     ##    ######  ######  #####    ####    ##",
    "                                ##############",
    "           #########################################################",
};

// Each row has room for 80 characters, and cells past the end of its pattern stay zero. A pattern
// longer than 80 would index out of range and fail to compile.
constexpr auto kBannerChars = [] {
  std::array<std::array<char, 80>, 9> rows{};
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < kBannerPattern[r].size(); ++c)
      rows[r][c] = kBannerPattern[r][c] == '#' ? kFullBlock : ' ';
  return rows;
}();

// Left-pointing triangle, two horizontal lines, right-pointing triangle.
constexpr std::string_view kTitleArrow = "\x11\xC4\xC4\x10";

}  // namespace

// The views point into kBannerChars, which has static storage, so they stay valid. Their length
// comes from the pattern, which keeps the zero padding out of the printed text. The extern
// declaration in the header gives this constexpr array external linkage; without it the name would
// be local to this source.
constexpr std::array<std::string_view, 9> title_banner = [] {
  std::array<std::string_view, 9> texts{};
  for (std::size_t r = 0; r < texts.size(); ++r) texts[r] = {kBannerChars[r].data(), kBannerPattern[r].size()};
  return texts;
}();

void title_screen(ProgramState& program) {
  Console& con = program.con;
  con.set_colours(PcColour::White, PcColour::Red);
  con.clear_screen();
  con.locate(title_banner_row, 1, Visibility::Hidden);
  for (const std::string_view text : title_banner) con.print_line(text);
  con.set_colours(PcColour::LightGrey, PcColour::Red);
  con.locate(19, 32);
  con.print_text("AN");
  con.sleep_seconds(1);
  con.print_text(" EXERCISE");
  con.sleep_seconds(1);
  con.print_text(" TIMER");
  con.sleep_seconds(1);
  con.locate(20, 37);
  con.print_text("Ver  1.0");
  con.sleep_seconds(2);
  con.set_colours(Blinking{PcColour::Yellow}, PcColour::Red);
  // The pauses before the arrows add up to 1 + 1 + 1 + 2 + 2 = 7 seconds.
  con.sleep_seconds(2);
  // Each arrow is four characters wide, so the two cover columns 35 to 38 and 41 to 44.
  con.locate(10, 35);
  con.print_text(kTitleArrow);
  con.locate(10, 41);
  con.print_text(kTitleArrow);
  con.timer_on();
  // The handler needs no state, because title_closing_steps receives the program again when it is
  // entered.
  con.arm_timer(5, [] { continue_at(GraphPoint::TitleClosingSteps); });
  con.idle();
}

void title_closing_steps(ProgramState& program) {
  Console& con = program.con;
  // The title's timer is stopped first so that it cannot fire again during the screens that
  // follow.
  con.timer_off();
  con.set_colours(PcColour::LightGrey, PcColour::Black);
  con.clear_screen();
  con.flush_keys();  // nothing typed on the title reaches the introduction
  continue_at(GraphPoint::IntroductionScreen);
}

}  // namespace veldo
