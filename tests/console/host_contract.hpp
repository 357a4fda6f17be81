#pragma once
// The checks that every host passes, written once against the Host interface. Each host's
// test runs them through a driver that presses keys as that host's user does: scripted on
// the simulated host, bytes into a pseudo-terminal, key events in the page. They need no
// test framework, so that the browser runs the same code.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.hpp"

namespace veldo::contract {

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Host& host() = 0;
  // Presses these letter keys in this order, as the host's user would. They arrive some
  // time later on a real host, at once on the simulated one.
  virtual void type(std::string_view letters) = 0;
  // The same, `after` from now: while the host waits.
  virtual void type_after(std::chrono::milliseconds after, std::string_view letters) = 0;
  // Lets real time pass outside the host, so that what was typed can arrive. The simulated
  // host's clock moves only in its waits, so there this does nothing.
  virtual void pause(std::chrono::milliseconds how_long) = 0;
  // Whether row `row` of what the user sees starts with `text`, within `within` (a real
  // terminal shows what was written a little later).
  virtual bool shows(int row, std::string_view text, std::chrono::milliseconds within) = 0;
  // The tones that reached the host's sound side so far, in the order they came.
  virtual std::vector<ToneSpan> tones_heard() = 0;
};

using Failures = std::vector<std::string>;
using Check = void (*)(Driver&, Failures&);

void waits_never_end_early(Driver& d, Failures& failures);
void a_key_ends_a_wait(Driver& d, Failures& failures);
void presses_come_oldest_first(Driver& d, Failures& failures);
void take_presses_never_blocks(Driver& d, Failures& failures);
void take_presses_hands_over_what_came(Driver& d, Failures& failures);
void tones_are_handed_on_in_order(Driver& d, Failures& failures);
void blinking_is_painted_as_given(Driver& d, Failures& failures);

struct NamedCheck {
  const char* name;
  Check check;
};
inline constexpr NamedCheck kChecks[] = {
    {"waits never end early", waits_never_end_early},
    {"a key ends a wait", a_key_ends_a_wait},
    {"presses come oldest first", presses_come_oldest_first},
    {"take_presses never blocks", take_presses_never_blocks},
    {"take_presses hands over what came", take_presses_hands_over_what_came},
    {"tones are handed on in order", tones_are_handed_on_in_order},
    {"blinking is painted as given", blinking_is_painted_as_given},
};

}  // namespace veldo::contract
