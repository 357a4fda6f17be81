// The host contract on the simulated host and on the terminal host in a pseudo-terminal;
// web/test/host_contract.mjs runs the same checks on the browser host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "console/host_contract.hpp"
#include "console/pc_display.hpp"
#include "console/sim/sim_host.hpp"
#include "console/terminal/pty_host.hpp"
#include "console/terminal/terminal_host.hpp"
#include "console/tone_sound.hpp"
#include "support/pty_terminal.hpp"

namespace veldo::contract {
namespace {

// Runs the checks without threads or real time: a press is put on the simulated clock beforehand,
// and a later wait of the host runs up to it.
class SimDriver final : public Driver {
 public:
  Host& host() override { return host_; }
  void type(std::string_view letters) override { type_at(host_.now(), letters); }
  // The press is scheduled before this returns, so the wait that follows already has it ahead; 50
  // ms here is simulated time only.
  void type_after(std::chrono::milliseconds after, std::string_view letters) override {
    type_at(host_.now() + from_nanoseconds(after), letters);
  }
  void pause(std::chrono::milliseconds) override {}
  std::vector<ToneSpan> tones_heard() override { return host_.tones(); }
  // Rebuilds what a user would see from the cells and the blink phase last presented, so a
  // blinking cell counts as a space in the blank phase. Columns start at 1, hence the + 1. The
  // time limit goes unused because there is no terminal to lag behind.
  bool shows(int row, std::string_view text, std::chrono::milliseconds) override {
    const Screen& s = host_.screen();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const Cell& c = s.cell(row, static_cast<int>(i) + 1);
      const char shown = c.attr.blink() && !host_.blink_on() ? ' ' : static_cast<char>(c.ch);
      if (shown != text[i]) return false;
    }
    return true;
  }

 private:
  // All letters of one call get the same stamp, so their order rests on the host keeping presses
  // of equal time in the order they were made.
  void type_at(Cycles at, std::string_view letters) {
    for (const char c : letters) host_.press(at, KeyPress::key(char_key(c)));
  }
  SimHost host_;
};

// Runs the checks in real time: letters go in as bytes through the pseudo-terminal, and the screen
// is read back from the terminal emulator at its other end.
class TerminalDriver final : public Driver {
 public:
  TerminalDriver() : pty_(80, 25, test::Answers::Plain) {
    // The host gets the address of the sink and options made from the terminal, so both must exist
    // before it.
    host_ = std::make_unique<terminal::TerminalHost>(ModelClock{}, &sink_, terminal::options_for(pty_, nullptr));
  }
  ~TerminalDriver() override {
    // The typing threads use pty_, so they must end before the members go; destroying a
    // std::thread that is still joinable would also terminate the program.
    for (std::thread& t : typists_) t.join();
  }
  TerminalDriver(const TerminalDriver&) = delete;
  TerminalDriver& operator=(const TerminalDriver&) = delete;

  Host& host() override { return *host_; }
  void type(std::string_view letters) override { pty_.type(letters); }
  void type_after(std::chrono::milliseconds after, std::string_view letters) override {
    // The thread keeps its own copy of the letters, since the caller's view may be gone by the
    // time it wakes. It also holds `this`, which is why the driver cannot be copied.
    typists_.emplace_back([this, after, text = std::string(letters)] {
      std::this_thread::sleep_for(after);
      pty_.type(text);
    });
  }
  void pause(std::chrono::milliseconds how_long) override { std::this_thread::sleep_for(how_long); }
  std::vector<ToneSpan> tones_heard() override { return sink_.tones; }
  bool shows(int row, std::string_view text, std::chrono::milliseconds within) override {
    return pty_.wait_for([&](const test::VtermScreen& vt) { return vt.row_text(row).starts_with(text); }, within);
  }

 private:
  struct Recording final : ToneSink {
    void queue_tone(const ToneSpan& tone) override { tones.push_back(tone); }
    std::vector<ToneSpan> tones;
  };
  Recording sink_;
  test::PtyTerminal pty_;
  // Declared after the sink and the terminal, so it is destroyed before them and never outlives
  // what it points to.
  std::unique_ptr<terminal::TerminalHost> host_;
  std::vector<std::thread> typists_;
};

// gtest builds a new fixture for each test, so every check starts with a fresh driver and host.
template <class D>
class HostContract : public ::testing::Test {
 protected:
  void expect_passes(Check check) {
    // The checks know nothing of gtest and only collect texts; each text becomes a failure of its
    // own, so one run shows them all.
    Failures failures;
    check(driver_, failures);
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
  D driver_;
};

struct HostName {
  template <class D>
  static std::string GetName(int) {
    // Any driver other than SimDriver gets the second name, so a third host needs its own branch
    // here.
    return std::is_same_v<D, SimDriver> ? "Simulated" : "TerminalInPty";
  }
};

using Hosts = ::testing::Types<SimDriver, TerminalDriver>;
TYPED_TEST_SUITE(HostContract, Hosts, HostName);

// The base class depends on the type parameter, so the inherited helper is found only through
// `this->`.
TYPED_TEST(HostContract, WaitsNeverEndEarly) { this->expect_passes(waits_never_end_early); }
TYPED_TEST(HostContract, AKeyEndsAWait) { this->expect_passes(a_key_ends_a_wait); }
TYPED_TEST(HostContract, PressesComeOldestFirst) { this->expect_passes(presses_come_oldest_first); }
TYPED_TEST(HostContract, TakePressesNeverBlocks) { this->expect_passes(take_presses_never_blocks); }
TYPED_TEST(HostContract, TakePressesHandsOverWhatCame) { this->expect_passes(take_presses_hands_over_what_came); }
TYPED_TEST(HostContract, TonesAreHandedOnInOrder) { this->expect_passes(tones_are_handed_on_in_order); }
TYPED_TEST(HostContract, BlinkingIsPaintedAsGiven) { this->expect_passes(blinking_is_painted_as_given); }

// Each check must find the fault it is there for: hosts that break one rule each.
enum class Fault {
  EndsWaitsEarly,
  RoundsDownToMilliseconds,
  HandsPressesNewestFirst,
  StampsInTheFuture,
  KeepsPressesForWaits,
  DropsSilentTones,
  BlinksOnItsOwn,
};

// Forwards everything to a working host and spoils just the one behaviour that its fault names, so
// a check that fails here fails because of that fault.
class FaultyHost final : public Host {
 public:
  FaultyHost(Host& inner, Fault fault) : inner_(inner), fault_(fault) {}
  Cycles now() override { return inner_.now(); }
  void present(const Screen& screen, bool blink_on) override {
    // A copy is kept so that a later wait can paint the same screen again in a phase nobody asked
    // for.
    shown_ = screen;
    inner_.present(screen, blink_on);
  }
  std::vector<TimedPress> wait_until(Cycles deadline) override {
    // The page's own timer of old: the phase by the clock, whatever was given.
    if (fault_ == Fault::BlinksOnItsOwn && shown_) inner_.present(*shown_, blink_visible(inner_.now()));
    // One cycle is the smallest possible shortfall, so the check may allow no tolerance on the
    // early side.
    if (fault_ == Fault::EndsWaitsEarly) deadline = deadline - Cycles{1};
    if (fault_ == Fault::RoundsDownToMilliseconds) {
      const std::int64_t per_ms = kCyclesPerSecond / 1000;
      // Integer division cuts the deadline itself, not the length of the wait. If a millisecond
      // had 1000 cycles, 2500 would become 2000, and the wait would end 500 cycles short.
      deadline = Cycles{deadline.count() / per_ms * per_ms};
    }
    std::vector<TimedPress> got = inner_.wait_until(deadline);
    if (fault_ == Fault::KeepsPressesForWaits) {
      // Held presses go in front because they came before the ones this wait brought.
      got.insert(got.begin(), kept_.begin(), kept_.end());
      kept_.clear();
    }
    return mangled(std::move(got));
  }
  std::vector<TimedPress> take_presses() override {
    std::vector<TimedPress> got = inner_.take_presses();
    if (fault_ == Fault::KeepsPressesForWaits) {
      // The presses leave the inner host but the caller gets nothing, so a program that only
      // polls, as the check does, never sees them.
      kept_.insert(kept_.end(), got.begin(), got.end());
      return {};
    }
    return mangled(std::move(got));
  }
  void queue_tone(const ToneSpan& tone) override {
    // Of the check's three tones only the 32200 Hz one, the gap, goes missing.
    if (fault_ != Fault::DropsSilentTones || audible(tone.frequency)) inner_.queue_tone(tone);
  }

 private:
  std::vector<TimedPress> mangled(std::vector<TimedPress> got) {
    // The order changes within one batch only, so the fault shows only when a call hands over two
    // or more presses.
    if (fault_ == Fault::HandsPressesNewestFirst) std::reverse(got.begin(), got.end());
    if (fault_ == Fault::StampsInTheFuture)
      for (TimedPress& p : got) p.at = inner_.now() + Cycles{kCyclesPerTick};
    // With StampsInTheFuture each press now lies one tick past the clock; simulated time stands
    // still outside waits, so the check reads an earlier time right afterwards.
    return got;
  }
  Host& inner_;
  Fault fault_;
  std::vector<TimedPress> kept_;
  std::optional<Screen> shown_;
};

// Keys, tones and the screen go straight to the simulated driver; only calls made through host()
// meet the fault.
class FaultyDriver final : public Driver {
 public:
  explicit FaultyDriver(Fault fault) : host_(sim_.host(), fault) {}
  Host& host() override { return host_; }
  void type(std::string_view letters) override { sim_.type(letters); }
  void type_after(std::chrono::milliseconds after, std::string_view letters) override {
    sim_.type_after(after, letters);
  }
  void pause(std::chrono::milliseconds how_long) override { sim_.pause(how_long); }
  std::vector<ToneSpan> tones_heard() override { return sim_.tones_heard(); }
  bool shows(int row, std::string_view text, std::chrono::milliseconds within) override {
    return sim_.shows(row, text, within);
  }

 private:
  // Must stay ahead of host_, which is built with a reference to this driver's host.
  SimDriver sim_;
  FaultyHost host_;
};

TEST(HostContractChecks, EachFindsTheFaultItIsFor) {
  const struct {
    const char* name;
    Fault fault;
    Check check;
  } cases[] = {
      {"ends waits a cycle early", Fault::EndsWaitsEarly, waits_never_end_early},
      {"rounds deadlines down to milliseconds", Fault::RoundsDownToMilliseconds, waits_never_end_early},
      {"hands presses newest first", Fault::HandsPressesNewestFirst, presses_come_oldest_first},
      {"stamps presses in the future", Fault::StampsInTheFuture, a_key_ends_a_wait},
      {"keeps presses for the next wait", Fault::KeepsPressesForWaits, take_presses_hands_over_what_came},
      {"drops the silent gaps", Fault::DropsSilentTones, tones_are_handed_on_in_order},
      {"blinks on its own", Fault::BlinksOnItsOwn, blinking_is_painted_as_given},
  };
  // A new driver for each case keeps presses, tones and clock time of one fault out of the next.
  // Any failure text at all counts as finding the fault.
  for (const auto& c : cases) {
    FaultyDriver driver(c.fault);
    Failures failures;
    c.check(driver, failures);
    EXPECT_FALSE(failures.empty()) << c.name;
  }
}

}  // namespace
}  // namespace veldo::contract
