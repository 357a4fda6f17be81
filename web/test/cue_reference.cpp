// The terminal edition's run of the same session, for the browser tests: the program on the
// simulated host, given the key presses the page handed to its program (at the same model
// times), prints every tone it plays and its screen at the times asked for, as JSON.
//   cue_reference END_S [T_S...] < presses   (each line: cycles kind hex-text)
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "console/sim/sim_host.hpp"
#include "flow/run.hpp"

int main(int argc, char** argv) {
  using namespace veldo;
  if (argc < 2) return 2;
  const auto at = [](const char* s) { return Cycles{static_cast<std::int64_t>(std::stod(s) * kCyclesPerSecond)}; };
  SimHost sim;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::int64_t cycles = 0;
    int kind = 0;
    std::string hex;
    in >> cycles >> kind >> hex;
    KeyPress p{static_cast<KeyPress::Kind>(kind), {}};
    for (std::size_t i = 0; i + 1 < hex.size() && hex != "-"; i += 2)
      p.text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    sim.press(Cycles{cycles}, p);
  }
  std::map<std::string, Screen> screens;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    // Once everything due by then has been dealt with.
    sim.observe(at(argv[i]) + Cycles{1}, [&screens, name](const SimHost& h) { screens[name] = h.screen(); });
  }
  sim.stop_at(at(argv[1]));
  try {
    run_program(sim);
  } catch (const SimStop&) {
  }
  std::cout << "{\"tones\": [";
  for (std::size_t i = 0; i < sim.tones().size(); ++i) {
    const ToneSpan& t = sim.tones()[i];
    std::cout << (i ? "," : "") << "[" << t.start.count() << "," << t.end.count() << "," << t.frequency << "]";
  }
  std::cout << "],\n\"screens\": {";
  bool first = true;
  for (const auto& [name, screen] : screens) {
    std::cout << (first ? "" : ",") << "\"" << name << "\": [";
    first = false;
    for (int r = 1; r <= kRows; ++r) {
      std::cout << (r > 1 ? "," : "") << "[";
      for (int c = 1; c <= kColumns; ++c) std::cout << (c > 1 ? "," : "") << int{screen.cell(r, c).ch};
      std::cout << "]";
    }
    std::cout << "]";
  }
  std::cout << "}}\n";
}
