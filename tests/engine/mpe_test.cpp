#include "engine/mpe.h"

#include <gtest/gtest.h>

#include "engine/memory_midi.h"

namespace talm {
namespace {

TEST(PitchBend, CentsMapToWireCodes) {
  struct Case {
    double cents;
    int code;
  };
  const Case cases[] = {{0.0, 8192},     {100.0, 8363},  {-50.0, 8107},
                        {4800.0, 16383}, {4900.0, 16383}, {-4800.0, 1}, {-1e300, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(8192 + pitch_cents_to_pb(c.cents), c.code) << c.cents;
  }
}

}  // namespace
}  // namespace talm
