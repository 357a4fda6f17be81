#include "support/harness.hpp"

#include <sstream>

#include "flow/screen_graph.hpp"

namespace veldo::test {

std::string row_text(const Screen& screen, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(screen.cell(row, c).ch);
  return s;
}

std::string row_trimmed(const Screen& screen, int row) {
  std::string s = row_text(screen, row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool attr_is(const Screen& screen, int row, int from, int to, int foreground, int background) {
  const Attr want = Attr::from_colours(foreground, background);
  for (int c = from; c <= to; ++c)
    if (screen.cell(row, c).attr != want) return false;
  return true;
}

std::string describe_attr(const Screen& screen, int row, int column) {
  const Attr a = screen.cell(row, column).attr;
  std::ostringstream out;
  out << a.foreground() << " on " << a.background() << (a.blink() ? " blinking" : "");
  return out.str();
}

std::optional<int> ProgramRun::run() {
  try {
    return run_screen_graph(program, [this](const ContinueAt& to) { points.push_back(to); });
  } catch (const SimStop& stop) {
    stopped = stop;
    return std::nullopt;
  }
}

}  // namespace veldo::test
