// The table of TWS's codes: what each kind of errMsg ends.

#include <tws/codes.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using tws::CodeClass;

TEST(TwsCodes, WhatEachCodeEnds) {
  struct Case {
    int code;
    CodeClass code_class;
    bool ends_order;
    bool ends_request;
  };
  const std::vector<Case> cases = {
      // Errors: an order reject ends the order, a refused request ends it.
      {201, CodeClass::Error, true, true},    // order rejected
      {103, CodeClass::Error, true, true},    // duplicate order id
      {110, CodeClass::Error, true, true},    // price off the tick
      {200, CodeClass::Error, true, true},    // no security definition
      {354, CodeClass::Error, true, true},    // no live market data subscription
      {10168, CodeClass::Error, true, true},  // delayed market data not enabled
      {100, CodeClass::Error, true, true},    // message rate exceeded
      {300, CodeClass::Error, true, true},    // unknown ticker id
      {9999, CodeClass::Error, true, true},   // a code nobody listed
      // A cancel's answers: the confirmation ends nothing, a refusal ends the
      // cancel and leaves the order.
      {202, CodeClass::CancelConfirmed, false, false},
      {10147, CodeClass::CancelRefused, false, true},
      {10148, CodeClass::CancelRefused, false, true},
      {161, CodeClass::CancelRefused, false, true},
      {135, CodeClass::CancelRefused, false, true},
      // Warnings about an order or a request.
      {399, CodeClass::Warning, false, false},
      {404, CodeClass::Warning, false, false},
      {2109, CodeClass::Warning, false, false},
      {2137, CodeClass::Warning, false, false},
      {10167, CodeClass::Warning, false, false},
      {165, CodeClass::Warning, false, false},
      // The session.
      {326, CodeClass::SessionEnded, false, true},
      {1300, CodeClass::SessionEnded, false, true},
      // TWS's link to its servers, and its data farms.
      {1100, CodeClass::LinkLost, false, false},
      {1101, CodeClass::LinkRestoredDataLost, false, false},
      {1102, CodeClass::LinkRestored, false, false},
      {2103, CodeClass::FarmBroken, false, false},
      {2105, CodeClass::FarmBroken, false, false},
      {2157, CodeClass::FarmBroken, false, false},
      {2110, CodeClass::FarmBroken, false, false},
      {2104, CodeClass::FarmOk, false, false},
      {2106, CodeClass::FarmOk, false, false},
      {2158, CodeClass::FarmOk, false, false},
      {2107, CodeClass::FarmOk, false, false},
      {2108, CodeClass::FarmOk, false, false},
      {2119, CodeClass::FarmOk, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(tws::code_class(c.code), c.code_class);
    EXPECT_EQ(tws::ends_order(c.code), c.ends_order);
    EXPECT_EQ(tws::ends_request(c.code), c.ends_request);
  }
}

}  // namespace
