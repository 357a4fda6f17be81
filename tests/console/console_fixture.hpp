#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "console/console.hpp"
#include "console/sim/sim_host.hpp"
#include "support/harness.hpp"

namespace veldo::test {

// A console on the simulated host, for the operations one by one.
class ConsoleTest : public ::testing::Test {
 protected:
  // Stands in for `continue at`: unwinds handlers up to the test.
  struct Leave {
    int where;
  };

  // Idles until the simulation reaches `t`, or until a handler leaves.
  // Returns where a handler left to, or -1 when the time ran out.
  int idle_until(Cycles t) {
    host.stop_at(t);
    try {
      con.idle();
    } catch (const SimStop&) {
      return -1;
    } catch (const Leave& l) {
      con.continued();
      return l.where;
    }
  }

  SimHost host;
  Console con{host};
  std::vector<Cycles> fired;  // when a handler ran
};

}  // namespace veldo::test
