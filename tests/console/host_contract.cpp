#include "console/host_contract.hpp"

#include <algorithm>
#include <cstdio>

#include "console/pc_display.hpp"
#include "console/screen.hpp"

namespace veldo::contract {
namespace {

using std::chrono::milliseconds;

Cycles cycles_of(std::chrono::nanoseconds ns) { return from_nanoseconds(ns); }

std::string ms_text(Cycles c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f ms", static_cast<double>(c.count()) * 1000.0 / kCyclesPerSecond);
  return buffer;
}

std::string letters_of(const std::vector<TimedPress>& presses) {
  std::string out;
  for (const TimedPress& p : presses) out += p.press.kind == KeyPress::Kind::Text ? p.press.text : "?";
  return out;
}

// A host may be late by the machine's load; later than this it keeps no time at all.
const Cycles kMostLate = cycles_of(milliseconds(500));

// Waits until `count` presses have come or `most` has passed.
std::vector<TimedPress> collect(Host& host, std::size_t count, Cycles most) {
  std::vector<TimedPress> got = host.take_presses();
  const Cycles end = host.now() + most;
  while (got.size() < count && host.now() < end)
    for (TimedPress& p : host.wait_until(end)) got.push_back(std::move(p));
  return got;
}

// Presses come in the order they were made, each stamped no earlier than the press before
// it, no earlier than `from` and no later than the host's clock reads when they are handed.
void expect_in_order(const std::vector<TimedPress>& got, std::string_view want, Cycles from, Cycles handed,
                     Failures& failures) {
  if (letters_of(got) != want)
    failures.push_back("presses \"" + letters_of(got) + "\", wanted \"" + std::string(want) + "\"");
  Cycles last = from;
  for (const TimedPress& p : got) {
    if (p.at < last) failures.push_back("a press stamped " + ms_text(last - p.at) + " before the one before it");
    if (p.at > handed) failures.push_back("a press stamped " + ms_text(p.at - handed) + " after it was handed over");
    last = std::max(last, p.at);
  }
}

}  // namespace

// A wait that ended short of its deadline would have the console wait again at once, and
// again: a spin. Deadlines off the millisecond grid find a host that rounds down.
void waits_never_end_early(Driver& d, Failures& failures) {
  Host& host = d.host();
  const Cycles offsets[] = {Cycles{1}, cycles_of(std::chrono::microseconds(300)),
                            cycles_of(milliseconds(1)) + Cycles{1}, cycles_of(std::chrono::microseconds(10'700)),
                            Cycles{kCyclesPerTick}};
  for (const Cycles offset : offsets) {
    const Cycles deadline = host.now() + offset;
    const std::vector<TimedPress> presses = host.wait_until(deadline);
    const Cycles after = host.now();
    if (!presses.empty()) failures.push_back("a wait of " + ms_text(offset) + " brought presses nobody made");
    if (after < deadline)
      failures.push_back("a wait of " + ms_text(offset) + " ended " + ms_text(deadline - after) + " early");
    if (after > deadline + kMostLate)
      failures.push_back("a wait of " + ms_text(offset) + " ended " + ms_text(after - deadline) + " late");
  }
  // A deadline that has come already does not block.
  const Cycles now = host.now();
  host.wait_until(now);
  if (host.now() > now + kMostLate)
    failures.push_back("a wait for a deadline that had come blocked " + ms_text(host.now() - now));
}

void a_key_ends_a_wait(Driver& d, Failures& failures) {
  Host& host = d.host();
  const Cycles from = host.now();
  d.type_after(milliseconds(50), "k");
  const std::vector<TimedPress> got = host.wait_until(from + cycles_of(std::chrono::seconds(10)));
  const Cycles after = host.now();
  if (after - from > cycles_of(std::chrono::seconds(5)))
    failures.push_back("the wait went on " + ms_text(after - from) + " after a key 50 ms in");
  if (!got.empty() && got.front().at < from + cycles_of(milliseconds(50)) - kMostLate)
    failures.push_back("the key is stamped before it was pressed");
  expect_in_order(got, "k", from, after, failures);
}

void presses_come_oldest_first(Driver& d, Failures& failures) {
  Host& host = d.host();
  const Cycles from = host.now();
  d.type("abc");
  d.pause(milliseconds(20));
  d.type("de");
  d.type_after(milliseconds(30), "fg");
  const std::vector<TimedPress> got = collect(host, 7, cycles_of(std::chrono::seconds(5)));
  expect_in_order(got, "abcdefg", from, host.now(), failures);
}

// The console asks before every operation, tens of thousands of times a second in a busy
// screen: a host that blocked here, or took a system call each time, would hold the program up.
void take_presses_never_blocks(Driver& d, Failures& failures) {
  Host& host = d.host();
  const Cycles from = host.now();
  std::size_t came = 0;
  for (int i = 0; i < 10'000; ++i) came += host.take_presses().size();
  const Cycles took = host.now() - from;
  if (came != 0) failures.push_back(std::to_string(came) + " presses came that nobody made");
  if (took > cycles_of(std::chrono::seconds(1))) failures.push_back("10000 asks with no key took " + ms_text(took));
}

// Keys that came while the program worked are seen at its next operation, without a wait.
void take_presses_hands_over_what_came(Driver& d, Failures& failures) {
  Host& host = d.host();
  const Cycles from = host.now();
  d.type("xy");
  std::vector<TimedPress> got;
  for (int tries = 0; tries < 2000 && got.size() < 2; ++tries) {
    d.pause(milliseconds(1));
    for (TimedPress& p : host.take_presses()) got.push_back(std::move(p));
  }
  expect_in_order(got, "xy", from, host.now(), failures);
}

// Tones come long before they start, the gaps above hearing among them; each goes on to the
// sound side as it came, none dropped, merged or moved.
void tones_are_handed_on_in_order(Driver& d, Failures& failures) {
  Host& host = d.host();
  const std::size_t before = d.tones_heard().size();
  const Cycles t = host.now() + Cycles{kCyclesPerSecond};
  const ToneSpan tones[] = {{t, t + Cycles{kCyclesPerTick * 5}, 2200},
                            {t + Cycles{kCyclesPerTick * 5}, t + Cycles{kCyclesPerTick * 8}, 32200},
                            {t + Cycles{kCyclesPerTick * 8}, t + Cycles{kCyclesPerTick * 8 + 13 * 2048}, 800}};
  for (const ToneSpan& tone : tones) host.queue_tone(tone);
  const std::vector<ToneSpan> heard = d.tones_heard();
  const std::vector<ToneSpan> got(heard.begin() + static_cast<std::ptrdiff_t>(std::min(before, heard.size())),
                                  heard.end());
  if (got != std::vector<ToneSpan>(std::begin(tones), std::end(tones))) {
    std::string text = "tones handed on:";
    for (const ToneSpan& s : got)
      text += " " + std::to_string(s.frequency) + " Hz at +" + ms_text(s.start - host.now()) + " for " +
              ms_text(s.end - s.start);
    failures.push_back(text + " (wanted 2200, 32200 and 800 Hz as queued)");
  }
}

// The console keeps the blink's time and presents at every flip; a host paints the phase it
// is given and never flips a cell on its own, which would show a blink out of step.
void blinking_is_painted_as_given(Driver& d, Failures& failures) {
  Host& host = d.host();
  Screen screen;
  screen.locate(1, 1);
  screen.set_colours(7, 0);
  screen.print_text("STEADY ");
  screen.set_colours(14 + 16, 0);  // blinking yellow
  screen.print_text("BLINK");
  const milliseconds soon(2000);
  host.present(screen, true);
  if (!d.shows(1, "STEADY BLINK", soon)) failures.push_back("the blinking text is not shown in its shown phase");
  host.present(screen, false);
  if (!d.shows(1, "STEADY      ", soon)) failures.push_back("the blinking text is shown in its blank phase");
  // Over more than a whole blink cycle with nothing presented, it stays as it was painted.
  const Cycles end = host.now() + kBlinkHalf * 3;
  while (host.now() < end) {
    host.wait_until(std::min(end, host.now() + cycles_of(milliseconds(100))));
    if (!d.shows(1, "STEADY      ", milliseconds(0))) {
      failures.push_back("the host flipped a blinking cell on its own");
      break;
    }
  }
}

}  // namespace veldo::contract
