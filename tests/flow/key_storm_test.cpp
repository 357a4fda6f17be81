// Key storms: a seeded random stream of every key the keyboard can report, thousands on
// each screen of the graph and through whole workouts, at random moments. After every point
// entered and at every key the program must still stand inside its screen graph, with every
// value inside its limits and no more than 15 keys waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace veldo::test {
namespace {

// ---- the keys ----

// Every key the keyboard can report, each once.
std::vector<KeyPress> every_key() {
  std::vector<KeyPress> keys;
  for (int c = 32; c <= 126; ++c) keys.push_back(key(static_cast<char>(c)));  // SPACE and "\" among them
  for (const char c : {'\r', '\x1B', '\b', '\t'}) keys.push_back(key(c));
  for (const std::uint8_t code : {scan::kUp, scan::kLeft, scan::kRight, scan::kDown, scan::kHome, scan::kEnd,
                                  scan::kPageUp, scan::kPageDown, scan::kInsert, scan::kDelete, scan::kShiftTab})
    keys.push_back(scan(code));
  for (std::uint8_t f = scan::kF2; f <= scan::kF2 + 8; ++f) keys.push_back(scan(f));
  for (char letter = 'a'; letter <= 'z'; ++letter) keys.push_back(scan(letter_scan_code(letter)));  // Alt+letter
  // Scan codes that upper-casing turns into left (107), right (109) and down (112).
  for (const int code : {107, 109, 112}) keys.push_back(scan(static_cast<std::uint8_t>(code)));
  keys.push_back(f1());
  keys.push_back(shift_alone());
  return keys;
}

// Keys that a storm draws more often than their share of the table, or a thousand keys
// would barely move a marker: on the setup screens the keys that move and change things
// (the keys that leave a screen keep their plain share, or no visit would last), on the
// screens that read no key F1 and the modifiers, which skip rests and end pauses.
enum class Favour { EditingKeys, QuitKey, Nothing };

std::vector<KeyPress> favoured_keys(Favour f) {
  switch (f) {
    case Favour::EditingKeys:
      return {down_arrow(), scan(scan::kLeft), scan(scan::kRight), key('2'), key('4'),  key('6'),     scan(107),
              scan(109),    scan(112),         scan(scan::kUp),    key('8'), key('\r'), shift_alone()};
    case Favour::QuitKey: return {f1(), shift_alone()};
    case Favour::Nothing: break;
  }
  return {};
}

// What a user leans on to push a custom value towards its limit.
std::vector<KeyPress> left_and_right_keys() {
  return {scan(scan::kLeft), scan(scan::kRight), key('4'), key('6'), scan(107), scan(109)};
}

std::string describe(const KeyPress& k) {
  switch (k.kind) {
    case KeyPress::Kind::QuitKey: return "F1";
    case KeyPress::Kind::Modifier: return "a modifier alone";
    case KeyPress::Kind::Text: break;
  }
  std::ostringstream out;
  if (k.text.size() == 2) {
    out << "scan " << int{static_cast<std::uint8_t>(k.text[1])};
  } else {
    const auto c = static_cast<std::uint8_t>(k.text[0]);
    if (c > 32 && c < 127)
      out << "'" << k.text << "'";
    else
      out << "char " << int{c};
  }
  return out.str();
}

// ---- the screen graph, as the storm checks it ----

constexpr GraphPoint kLastPoint = GraphPoint::RestEnd;

const char* name_of(GraphPoint p) {
  static constexpr const char* kNames[] = {"title screen",     "title closing steps",
                                           "introduction",     "quit prompt",
                                           "preset selection", "custom settings",
                                           "countdown start",  "countdown after a skipped rest",
                                           "countdown count",  "exercise phase",
                                           "repetition start", "return start",
                                           "repetition end",   "set end",
                                           "rest phase",       "rest count",
                                           "rest end"};
  static_assert(std::size(kNames) == static_cast<std::size_t>(kLastPoint) + 1);
  return kNames[static_cast<int>(p)];
}

// Which value of between_sets, at the entry of `from`, lets the edge be taken. The quit
// handler leads to a skipped rest while it is raised and to the quit prompt otherwise.
enum class When { Always, BetweenSets, NotBetweenSets };

struct Edge {
  GraphPoint from;
  GraphPoint to;
  When when;
};

// Every transition of the program, the quit handler's included where the quit trap can be on.
constexpr Edge kEdges[] = {
    {GraphPoint::TitleScreen, GraphPoint::TitleClosingSteps, When::Always},  // the title timer
    {GraphPoint::TitleScreen, GraphPoint::QuitPrompt, When::Always},         // F1
    {GraphPoint::TitleClosingSteps, GraphPoint::IntroductionScreen, When::Always},
    {GraphPoint::TitleClosingSteps, GraphPoint::QuitPrompt, When::Always},   // F1
    {GraphPoint::IntroductionScreen, GraphPoint::QuitPrompt, When::Always},  // SPACE or F1
    {GraphPoint::QuitPrompt, GraphPoint::PresetSelection, When::Always},     // first arrival, or any key but "\"
    {GraphPoint::QuitPrompt, GraphPoint::QuitPrompt, When::NotBetweenSets},  // F1 while it is drawn
    // F1 while it is drawn after the last set's siren: the skip finds no set left.
    {GraphPoint::QuitPrompt, GraphPoint::CountdownSkippedRest, When::BetweenSets},
    {GraphPoint::PresetSelection, GraphPoint::CustomSettings, When::Always},  // Esc
    {GraphPoint::PresetSelection, GraphPoint::QuitPrompt, When::Always},      // "\" or F1
    {GraphPoint::PresetSelection, GraphPoint::CountdownStart, When::Always},  // the set-mode prompt's answer
    {GraphPoint::CustomSettings, GraphPoint::QuitPrompt, When::Always},       // "\" or F1
    {GraphPoint::CustomSettings, GraphPoint::CountdownStart, When::Always},   // SPACE
    {GraphPoint::CountdownStart, GraphPoint::CountdownCount, When::Always},
    {GraphPoint::CountdownStart, GraphPoint::QuitPrompt, When::NotBetweenSets},  // F1
    {GraphPoint::CountdownStart, GraphPoint::CountdownSkippedRest, When::BetweenSets},
    {GraphPoint::CountdownSkippedRest, GraphPoint::CountdownCount, When::Always},
    {GraphPoint::CountdownSkippedRest, GraphPoint::QuitPrompt, When::Always},  // no set left, or F1
    {GraphPoint::CountdownCount, GraphPoint::CountdownCount, When::Always},
    {GraphPoint::CountdownCount, GraphPoint::ExercisePhase, When::Always},
    {GraphPoint::CountdownCount, GraphPoint::QuitPrompt, When::NotBetweenSets},
    {GraphPoint::CountdownCount, GraphPoint::CountdownSkippedRest, When::BetweenSets},
    {GraphPoint::ExercisePhase, GraphPoint::RepetitionStart, When::Always},
    {GraphPoint::ExercisePhase, GraphPoint::QuitPrompt, When::Always},
    // F1 found with the last count's firing reaches the phase before it lowers between_sets.
    {GraphPoint::ExercisePhase, GraphPoint::CountdownSkippedRest, When::BetweenSets},
    {GraphPoint::RepetitionStart, GraphPoint::ReturnStart, When::Always},
    {GraphPoint::RepetitionStart, GraphPoint::QuitPrompt, When::Always},
    {GraphPoint::ReturnStart, GraphPoint::RepetitionEnd, When::Always},
    {GraphPoint::ReturnStart, GraphPoint::QuitPrompt, When::Always},
    {GraphPoint::RepetitionEnd, GraphPoint::RepetitionStart, When::Always},
    {GraphPoint::RepetitionEnd, GraphPoint::SetEnd, When::Always},
    {GraphPoint::RepetitionEnd, GraphPoint::QuitPrompt, When::Always},
    {GraphPoint::SetEnd, GraphPoint::CountdownStart, When::Always},  // the second side
    {GraphPoint::SetEnd, GraphPoint::RestPhase, When::Always},
    {GraphPoint::SetEnd, GraphPoint::QuitPrompt, When::Always},            // the last set, or F1 on a first side
    {GraphPoint::SetEnd, GraphPoint::CountdownSkippedRest, When::Always},  // F1 during the siren
    {GraphPoint::RestPhase, GraphPoint::RestCount, When::Always},
    {GraphPoint::RestPhase, GraphPoint::CountdownSkippedRest, When::Always},
    {GraphPoint::RestCount, GraphPoint::RestCount, When::Always},
    {GraphPoint::RestCount, GraphPoint::RestEnd, When::Always},
    {GraphPoint::RestCount, GraphPoint::CountdownSkippedRest, When::Always},
    {GraphPoint::RestEnd, GraphPoint::CountdownStart, When::Always},
};

bool edge_exists(GraphPoint from, GraphPoint to, bool between_sets) {
  for (const Edge& e : kEdges)
    if (e.from == from && e.to == to) return e.when == When::Always || (e.when == When::BetweenSets) == between_sets;
  return false;
}

// The counts that points carry must follow one another.
std::optional<std::string> args_wrong(const ContinueAt& from, const ContinueAt& to, const WorkoutSettings& s) {
  const auto wrong = [&](int want) -> std::optional<std::string> {
    if (to.arg == want) return std::nullopt;
    return "arg " + std::to_string(to.arg) + " where " + std::to_string(want) + " follows";
  };
  switch (to.to) {
    case GraphPoint::CountdownCount: return wrong(from.to == GraphPoint::CountdownCount ? from.arg - 1 : 9);
    case GraphPoint::ExercisePhase:
      if (from.to == GraphPoint::CountdownCount && from.arg != 1)
        return "exercise after count " + std::to_string(from.arg);
      return wrong(0);
    case GraphPoint::RepetitionStart:
      if (to.arg > s.reps_per_set)
        return "repetition " + std::to_string(to.arg) + " of " + std::to_string(s.reps_per_set);
      return wrong(from.to == GraphPoint::ExercisePhase ? 1 : from.arg + 1);
    case GraphPoint::ReturnStart:
    case GraphPoint::RepetitionEnd: return wrong(from.arg);
    case GraphPoint::SetEnd:
      if (from.to == GraphPoint::RepetitionEnd && from.arg != s.reps_per_set)
        return "set end after repetition " + std::to_string(from.arg) + " of " + std::to_string(s.reps_per_set);
      return wrong(0);
    case GraphPoint::RestCount: return wrong(from.to == GraphPoint::RestCount ? from.arg - 1 : s.rest_count);
    case GraphPoint::RestEnd:
      if (from.to == GraphPoint::RestCount && from.arg != 10) return "rest end after count " + std::to_string(from.arg);
      return wrong(0);
    default: return wrong(0);
  }
}

// What between_sets must be as `to` is entered from `from`, or nothing where the path
// leaves it open. It is raised from the set end's siren until the next exercise phase
// lowers it; the quit handler lowers it when it skips a rest. `at_countdown` is what it
// was due to be when the countdown in progress started.
std::optional<bool> between_sets_due(GraphPoint from, GraphPoint to, bool at_countdown) {
  switch (to) {
    case GraphPoint::CountdownSkippedRest: return false;
    case GraphPoint::CountdownStart: return from == GraphPoint::RestEnd;
    case GraphPoint::CountdownCount:
    case GraphPoint::ExercisePhase: return at_countdown;
    case GraphPoint::RepetitionStart:
    case GraphPoint::ReturnStart:
    case GraphPoint::RepetitionEnd:
    case GraphPoint::SetEnd: return false;
    case GraphPoint::RestPhase:
    case GraphPoint::RestCount:
    case GraphPoint::RestEnd: return true;
    case GraphPoint::QuitPrompt:
      // After the last set's siren it is still raised; F1 before the siren finds it lowered.
      if (from == GraphPoint::SetEnd) return std::nullopt;
      return false;
    default: return std::nullopt;
  }
}

// ---- the values ----

bool within(int v, int low, int high) { return v >= low && v <= high; }

// The keyboard holds at most 15 keys; later presses are lost.
constexpr std::size_t kMostKeysWaiting = 15;

// The first value outside its limits, or nothing. Before the first setup the settings are
// all 0; once written they stay within the limits that the setup screens keep.
std::optional<std::string> value_wrong(const ProgramState& p, bool in_workout) {
  const ProgramWideValues& v = p.values;
  const WorkoutSettings& s = v.settings;
  const auto say = [](const auto&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return std::optional<std::string>(out.str());
  };
  if (!(s.split_mark == "X" || s.split_mark == "\xFB" || (s.split_mark.empty() && !in_workout)))
    return say("split_mark \"", s.split_mark, "\"");
  if (!within(s.sets_remaining, 0, 1000)) return say("sets_remaining ", s.sets_remaining);
  if (!within(s.sets_total, in_workout ? 1 : 0, 1000)) return say("sets_total ", s.sets_total);
  if (v.set_number < 0) return say("set_number ", v.set_number);
  if (in_workout && (v.set_number > s.sets_total || s.sets_remaining > s.sets_total))
    return say("set ", v.set_number, " with ", s.sets_remaining, " of ", s.sets_total, " remaining");
  const bool unset = s.reps_per_set == 0 && s.power_count == 0 && s.return_count == 0 && s.rest_count == 0;
  const bool within_limits = within(s.reps_per_set, 1, 999) && within(s.power_count, 1, 9) &&
                             within(s.return_count, 1, 9) && within(s.rest_count, 10, 999);
  if (!within_limits && (in_workout || !unset))
    return say("reps ", s.reps_per_set, ", power ", s.power_count, ", return ", s.return_count, ", rest ",
               s.rest_count);
  if (p.con.keys_waiting() > kMostKeysWaiting) return say(p.con.keys_waiting(), " keys waiting");
  return std::nullopt;
}

// ---- the screens the storm aims at ----

enum class Target {
  Title,
  Introduction,
  QuitPrompt,
  PresetSelection,
  SetModePrompt,
  CustomSettings,
  Countdown,
  Exercise,
  SetEnd,
  Rest,
  WholeWorkouts
};
constexpr int kTargets = 11;

const char* name_of(Target t) {
  static constexpr const char* kNames[] = {"title",           "introduction",    "quit prompt",   "preset selection",
                                           "set-mode prompt", "custom settings", "countdown",     "exercise phase",
                                           "set end",         "rest phase",      "whole workouts"};
  return kNames[static_cast<int>(t)];
}

bool in_workout_screen(Target t) {
  return t == Target::Countdown || t == Target::Exercise || t == Target::SetEnd || t == Target::Rest;
}

// The screens in storm order, with how closely the keys come: a screen that lasts half a
// second (the set-end siren) needs them closer than one that lasts a minute. Now and then
// a key is held down, mostly for a few repeats; on the setup screens sometimes for a
// thousand, mostly a left or right key after a few presses of the down arrow, as a user
// pushes a value. The storm through whole workouts draws every key alike, so that F1 comes
// seldom enough for workouts to reach their end.
struct Stage {
  Target target;
  double mean_gap_seconds;
  Favour favour;
  int favour_tenths;        // of the keys, how many come from the favoured ones
  int keys = 1000;          // to press while the target is on the screen
  int longest_hold = 1200;  // presses; hold lengths are spread evenly on a log scale
};
constexpr Stage kStages[] = {
    {Target::Title, 0.02, Favour::EditingKeys, 5},
    {Target::Introduction, 0.02, Favour::EditingKeys, 5},
    {Target::PresetSelection, 0.05, Favour::EditingKeys, 5},
    {Target::SetModePrompt, 0.05, Favour::EditingKeys, 5},
    {Target::CustomSettings, 0.05, Favour::EditingKeys, 5, 30000},
    {Target::QuitPrompt, 0.05, Favour::EditingKeys, 5},
    {Target::Countdown, 0.03, Favour::QuitKey, 1, 1000, 40},
    {Target::Exercise, 0.1, Favour::QuitKey, 1, 1000, 40},
    {Target::SetEnd, 0.003, Favour::Nothing, 0, 1000, 40},  // F1 at its plain share: each visit costs a set
    {Target::Rest, 0.1, Favour::QuitKey, 1, 1000, 40},
    {Target::WholeWorkouts, 3.0, Favour::Nothing, 0, 0, 40},
};
constexpr int kWholeWorkouts = 3;
// Far more than the stages need; a storm that gets stuck fails instead of running on.
constexpr int kMaxPrograms = 400;
constexpr double kMaxProgramHours = 200;

// The custom values in screen order (sets, reps, power, return, rest), each with its
// limits and a bit for each limit that the storm has seen held.
constexpr int kLowest[] = {1, 1, 1, 1, 10};
constexpr int kHighest[] = {999, 999, 9, 9, 999};
constexpr unsigned lower_bit(int value) { return 1u << (2 * value); }
constexpr unsigned upper_bit(int value) { return 1u << (2 * value + 1); }
constexpr unsigned kLimitsAStormReaches =
    lower_bit(0) | lower_bit(1) | lower_bit(2) | upper_bit(2) | lower_bit(3) | upper_bit(3) | lower_bit(4);

struct StormFault {
  std::string what;
};

// One storm: program after program on the simulated host, until every stage has had its
// keys. Presses are made by an observer of the host, one action at a time, each action
// choosing its key from what the program shows at that moment.
class KeyStorm {
 public:
  explicit KeyStorm(std::uint32_t seed)
      : rng_(seed),
        keys_(every_key()),
        favoured_{favoured_keys(Favour::EditingKeys), favoured_keys(Favour::QuitKey), {}},
        left_and_right_(left_and_right_keys()) {}

  // Runs the storm; the first fault found, with the events that led to it, or nothing.
  std::optional<std::string> run();
  int keys_on(Target t) const { return keys_on_[static_cast<std::size_t>(t)]; }
  int programs() const { return programs_; }
  int whole_workouts() const { return whole_workouts_; }
  // What the storm reached, without which its checks would show little: the custom values
  // at their limits, a full keyboard queue, rests skipped by F1. Of the limits, 999 is out
  // of a random storm's reach (a thousand presses of one key on one item); the setup of the
  // largest workouts pushes past it.
  int custom_limits_missed() const { return std::popcount(kLimitsAStormReaches & ~custom_limits_reached_); }
  std::size_t most_keys_waiting() const { return most_keys_waiting_; }
  unsigned limits_mask() const { return custom_limits_reached_; }
  int skips() const { return skips_; }
  bool finished() const { return stage_ == std::size(kStages); }

 private:
  void on_entry(const ContinueAt& to, const ProgramState& p);
  void act();
  Target showing() const;
  void note_reach(Target here);
  std::optional<KeyPress> guide(Target here, Target goal);
  void plan_short_workout();
  void press(const KeyPress& k);
  void schedule(Cycles gap);
  Cycles storm_gap(double mean_seconds);
  KeyPress pick(const std::vector<KeyPress>& from) {
    return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
  }
  KeyPress storm_key();
  [[noreturn]] void fault(const std::string& what) const;
  void remember(std::optional<ContinueAt> entered, const KeyPress& pressed = {});
  std::string history() const;

  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::mt19937 rng_;
  std::vector<KeyPress> keys_;
  std::array<std::vector<KeyPress>, 3> favoured_;  // by Favour
  std::vector<KeyPress> left_and_right_;
  // Presses still to come at the keyboard's repeat rate: a key held down, on the setup
  // screens after a few presses of the down arrow that take the marker to another item.
  std::deque<KeyPress> held_;
  // The keys the guide still means to type on the custom settings screen.
  std::deque<KeyPress> plan_;
  std::size_t stage_ = 0;
  std::array<int, kTargets> keys_on_{};
  int programs_ = 0;
  int whole_workouts_ = 0;
  unsigned custom_limits_reached_ = 0;
  std::size_t most_keys_waiting_ = 0;
  int skips_ = 0;

  // The program in progress, and what the checks know of it.
  SimRun* run_ = nullptr;
  std::optional<ContinueAt> previous_;
  bool between_at_previous_ = false;
  bool between_at_countdown_ = false;
  bool in_workout_ = false;
  // The latest points entered and keys pressed, told only when a check fails.
  struct Event {
    int program;
    Cycles at;
    std::optional<ContinueAt> entered;
    KeyPress pressed;
  };
  std::deque<Event> recent_;
};

std::optional<std::string> KeyStorm::run() {
  for (programs_ = 1; programs_ <= kMaxPrograms && !finished(); ++programs_) {
    auto run = std::make_unique<SimRun>();
    run_ = run.get();
    run->keep_trace = false;
    run->host.keep_shown_screen(false);
    run->host.stop_at(at_seconds(kMaxProgramHours * 3600));
    run->on_entry = [this](const ContinueAt& to, const ProgramState& p) { on_entry(to, p); };
    previous_.reset();
    in_workout_ = false;
    schedule(at_seconds(0.05));
    try {
      run->run_until();
      if (const std::optional<int> status = run->status) {
        if (*status != 0 || !previous_ || previous_->to != GraphPoint::QuitPrompt)
          fault("the program ended other than at the quit prompt");
        continue;
      }
      if (run->stopped && run->stopped->why == SimStop::Why::EndTime)
        fault("one program ran for " + std::to_string(kMaxProgramHours) + " virtual hours");
      // Starved: the storm has pressed its last key.
    } catch (const StormFault& f) {
      return f.what + "\nlatest events:" + history();
    }
  }
  return std::nullopt;
}

void KeyStorm::remember(std::optional<ContinueAt> entered, const KeyPress& pressed) {
  recent_.push_back({programs_, run_->host.time(), entered, pressed});
  if (recent_.size() > 30) recent_.pop_front();
}

std::string KeyStorm::history() const {
  std::ostringstream out;
  out.precision(6);
  for (const Event& e : recent_) {
    out << "\n  program " << e.program << ", " << std::fixed << seconds_of(e.at) << " s: ";
    if (e.entered) {
      out << "enters " << name_of(e.entered->to);
      if (e.entered->arg != 0) out << " " << e.entered->arg;
    } else {
      out << "presses " << describe(e.pressed);
    }
  }
  return out.str();
}

void KeyStorm::fault(const std::string& what) const {
  const Target stage = kStages[std::min(stage_, std::size(kStages) - 1)].target;
  throw StormFault{what + " (stage: " + name_of(stage) + ", program " + std::to_string(programs_) + ")"};
}

void KeyStorm::on_entry(const ContinueAt& to, const ProgramState& p) {
  const bool between_sets = p.values.between_sets;
  if (static_cast<int>(to.to) > static_cast<int>(kLastPoint)) fault("entered a point that does not exist");
  remember(to);
  if (!previous_) {
    if (to.to != GraphPoint::TitleScreen) fault("the program began elsewhere than at the title");
  } else {
    const ContinueAt& from = *previous_;
    if (!edge_exists(from.to, to.to, between_at_previous_))
      fault(std::string("no edge from ") + name_of(from.to) + " to " + name_of(to.to) +
            (between_at_previous_ ? " between sets" : ""));
    if (const auto wrong = args_wrong(from, to, p.values.settings)) fault(std::string(name_of(to.to)) + ": " + *wrong);
    if (to.to == GraphPoint::CountdownStart &&
        (from.to == GraphPoint::PresetSelection || from.to == GraphPoint::CustomSettings))
      in_workout_ = true;
    if (to.to == GraphPoint::QuitPrompt) {
      const int left = p.values.settings.sets_remaining;
      const bool ended =
          (from.to == GraphPoint::SetEnd && left == 1) ||
          ((from.to == GraphPoint::CountdownStart || from.to == GraphPoint::CountdownSkippedRest) && left == 0);
      if (in_workout_ && ended && !finished() && kStages[stage_].target == Target::WholeWorkouts) ++whole_workouts_;
      in_workout_ = false;
    }
  }
  if (const auto wrong = value_wrong(p, in_workout_)) fault("entering " + std::string(name_of(to.to)) + ": " + *wrong);
  if (previous_) {
    const std::optional<bool> due = between_sets_due(previous_->to, to.to, between_at_countdown_);
    if (due && *due != between_sets)
      fault(std::string("between_sets ") + (between_sets ? "raised" : "lowered") + " entering " + name_of(to.to) +
            " from " + name_of(previous_->to));
    if (to.to == GraphPoint::CountdownStart || to.to == GraphPoint::CountdownSkippedRest)
      between_at_countdown_ = between_sets;
  }
  switch (to.to) {
    case GraphPoint::CountdownSkippedRest: ++skips_; break;
    case GraphPoint::CountdownCount: {
      // Every set begun and every set still to run, the one beginning counted once.
      const WorkoutSettings& s = p.values.settings;
      if (to.arg == 9 && p.values.set_number + s.sets_remaining != s.sets_total + 1)
        fault("set " + std::to_string(p.values.set_number) + " begins with " + std::to_string(s.sets_remaining) +
              " of " + std::to_string(s.sets_total) + " remaining");
      break;
    }
    default: break;
  }
  previous_ = to;
  between_at_previous_ = between_sets;
}

Target KeyStorm::showing() const {
  switch (previous_ ? previous_->to : GraphPoint::TitleScreen) {
    case GraphPoint::TitleScreen:
    case GraphPoint::TitleClosingSteps: return Target::Title;
    case GraphPoint::IntroductionScreen: return Target::Introduction;
    case GraphPoint::QuitPrompt: return Target::QuitPrompt;
    case GraphPoint::PresetSelection:
      return row_text(run_->con.screen(), 17, 1, 24) == "SPACE BAR for normal set" ? Target::SetModePrompt
                                                                                   : Target::PresetSelection;
    case GraphPoint::CustomSettings: return Target::CustomSettings;
    case GraphPoint::CountdownStart:
    case GraphPoint::CountdownSkippedRest:
    case GraphPoint::CountdownCount: return Target::Countdown;
    case GraphPoint::ExercisePhase:
    case GraphPoint::RepetitionStart:
    case GraphPoint::ReturnStart:
    case GraphPoint::RepetitionEnd: return Target::Exercise;
    case GraphPoint::SetEnd: return Target::SetEnd;
    case GraphPoint::RestPhase:
    case GraphPoint::RestCount:
    case GraphPoint::RestEnd: return Target::Rest;
  }
  return Target::Title;
}

// The key that leads from `here` towards `goal`, or nothing to wait. The title and the
// introduction come again only when the program ends and starts anew.
std::optional<KeyPress> KeyStorm::guide(Target here, Target goal) {
  const bool restart = goal == Target::Title || goal == Target::Introduction;
  const bool workout = in_workout_screen(goal) || goal == Target::WholeWorkouts;
  const KeyPress quit = between(0, 1) == 0 ? f1() : backslash();
  switch (here) {
    case Target::Title:
      if (goal == Target::Introduction) return std::nullopt;
      return f1();
    case Target::Introduction: return space();
    case Target::QuitPrompt: return restart ? quit : space();
    case Target::PresetSelection:
      // A screen of the workout comes round sooner in a short workout of its own.
      if (goal == Target::CustomSettings || (workout && goal != Target::WholeWorkouts)) return esc();
      if (goal == Target::WholeWorkouts || goal == Target::SetModePrompt)
        return between(0, 2) == 0 ? down_arrow() : space();
      return quit;
    case Target::SetModePrompt:
      if (workout) return between(0, 1) == 0 ? space() : key('x');
      return quit;
    case Target::CustomSettings: {
      if (!workout || goal == Target::WholeWorkouts) return quit;
      if (plan_.empty()) plan_short_workout();
      const KeyPress k = plan_.front();
      plan_.pop_front();
      return k;
    }
    default: {
      // A workout. Wait for the screen aimed at, unless the storm built one too long to wait for.
      const WorkoutSettings& s = run_->program.values.settings;
      const bool long_one = s.sets_total > 10 || s.reps_per_set > 20 || s.rest_count > 120;
      if (workout && !long_one) return std::nullopt;
      return f1();
    }
  }
}

// From the custom defaults (3 sets of 10, power 4, return 2, rest 60) to a few sets of one
// repetition of one count each way and a rest of a few counts, now and then split.
void KeyStorm::plan_short_workout() {
  const auto type = [this](const KeyPress& k, int times) {
    plan_.insert(plan_.end(), static_cast<std::size_t>(times), k);
  };
  const KeyPress left = scan(scan::kLeft), right = scan(scan::kRight);
  if (between(0, 3) == 0) type(right, 1);  // split
  type(down_arrow(), 1);
  type(right, between(0, 3));
  type(down_arrow(), 1);
  type(left, 9);
  type(down_arrow(), 1);
  type(left, 3);
  type(down_arrow(), 1);
  type(left, 1);
  type(down_arrow(), 1);
  type(left, 50 - between(0, 5));
  type(space(), 1);
}

void KeyStorm::press(const KeyPress& k) {
  run_->host.press(run_->host.time(), k);
  remember(std::nullopt, k);
}

void KeyStorm::schedule(Cycles gap) {
  run_->host.observe(run_->host.time() + gap, [this](const SimHost&) { act(); });
}

// Mostly spread around the mean, but also bursts at one moment, presses a few tone steps
// apart and presses on the tick at which the clock counts.
Cycles KeyStorm::storm_gap(double mean_seconds) {
  switch (between(0, 9)) {
    case 0:
    case 1: return Cycles{0};
    case 2: return Cycles{between(1, 4 * kCyclesPerToneStep)};
    case 3: return tick_start(first_tick_after(run_->host.time())) - run_->host.time();
    default: return at_seconds(std::uniform_real_distribution<double>(0, 2 * mean_seconds)(rng_));
  }
}

// Now and then a key held down, mostly for a few repeats, sometimes for a thousand: far
// enough to drive a custom value to its limit, or to press F1 through set after set.
KeyPress KeyStorm::storm_key() {
  const Stage& stage = kStages[stage_];
  const std::vector<KeyPress>& favoured = favoured_[static_cast<std::size_t>(stage.favour)];
  const auto draw = [&] {
    return !favoured.empty() && between(0, 9) < stage.favour_tenths ? pick(favoured) : pick(keys_);
  };
  if (held_.empty() && between(0, 9) == 0) {
    const bool lean = stage.favour == Favour::EditingKeys && between(0, 9) < 8;
    if (lean) held_.insert(held_.end(), static_cast<std::size_t>(between(0, 5)), down_arrow());
    const double log_presses =
        std::uniform_real_distribution<double>(std::log(2.0), std::log(stage.longest_hold))(rng_);
    const double presses = std::exp(log_presses);
    held_.insert(held_.end(), static_cast<std::size_t>(presses), lean ? pick(left_and_right_) : draw());
  }
  if (!held_.empty()) {
    const KeyPress k = held_.front();
    held_.pop_front();
    return k;
  }
  return draw();
}

void KeyStorm::note_reach(Target here) {
  most_keys_waiting_ = std::max(most_keys_waiting_, run_->con.keys_waiting());
  if (here != Target::CustomSettings) return;
  const WorkoutSettings& s = run_->program.values.settings;
  const int values[] = {s.sets_remaining, s.reps_per_set, s.power_count, s.return_count, s.rest_count};
  for (int i = 0; i < 5; ++i) {
    if (values[i] == kLowest[i]) custom_limits_reached_ |= lower_bit(i);
    if (values[i] == kHighest[i]) custom_limits_reached_ |= upper_bit(i);
  }
}

void KeyStorm::act() {
  if (const auto wrong = value_wrong(run_->program, in_workout_)) fault("while waiting: " + *wrong);
  if (finished()) return;
  const Stage& stage = kStages[stage_];
  const Target here = showing();
  note_reach(here);
  const bool storming = stage.target == Target::WholeWorkouts ? in_workout_screen(here) : here == stage.target;
  if (!storming) held_.clear();  // the guide takes over
  if (here != Target::CustomSettings) plan_.clear();
  if (storming) {
    press(storm_key());
    ++keys_on_[static_cast<std::size_t>(here)];
    if (stage.target == Target::WholeWorkouts) ++keys_on_[static_cast<std::size_t>(Target::WholeWorkouts)];
  } else if (const std::optional<KeyPress> k = guide(here, stage.target)) {
    press(*k);
  }
  const bool done =
      stage.target == Target::WholeWorkouts ? whole_workouts_ >= kWholeWorkouts : keys_on(stage.target) >= stage.keys;
  if (done) {
    ++stage_;
    if (finished()) return;
  }
  if (!storming)
    schedule(at_seconds(between(30, 300) / 1000.0));
  else if (!held_.empty())
    schedule(at_seconds(between(25, 45) / 1000.0));  // autorepeat
  else
    schedule(storm_gap(kStages[stage_].mean_gap_seconds));
}

class KeyStorms : public testing::TestWithParam<std::uint32_t> {};

TEST_P(KeyStorms, StayInsideTheGraphAndTheLimitsOnEveryScreen) {
  const std::uint32_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  KeyStorm storm(seed);
  const std::optional<std::string> fault = storm.run();
  ASSERT_FALSE(fault.has_value()) << "seed " << seed << ": " << *fault;
  EXPECT_TRUE(storm.finished()) << "seed " << seed << ": the storm did not reach every screen in " << kMaxPrograms
                                << " programs";
  EXPECT_EQ(storm.custom_limits_missed(), 0) << "seed " << seed << ", limits seen " << std::hex << storm.limits_mask();
  EXPECT_EQ(storm.most_keys_waiting(), kMostKeysWaiting) << "seed " << seed;
  EXPECT_GT(storm.skips(), 10) << "seed " << seed;
  std::ostringstream summary;
  for (int t = 0; t < kTargets; ++t)
    summary << " " << name_of(static_cast<Target>(t)) << " " << storm.keys_on(static_cast<Target>(t)) << ",";
  std::cout << "seed " << seed << ": " << storm.programs() << " programs, " << storm.whole_workouts()
            << " whole workouts, " << storm.skips() << " skips; keys on" << summary.str() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Seeded, KeyStorms, testing::Values(1u, 20240611u, 777u),
                         [](const testing::TestParamInfo<std::uint32_t>& seed) {
                           return "seed" + std::to_string(seed.param);
                         });

}  // namespace
}  // namespace veldo::test
