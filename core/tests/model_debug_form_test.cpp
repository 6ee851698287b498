// Debug forms used by the "[state]" and "[ws]" diagnostic lines.

#include "vornix/core/debug_form.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace form = vornix::core::debug_form;

namespace {

// Absent values print as None and present ones inside Some(...), even when the inner value is NaN
// or an empty map. Whole numbers keep a decimal, so 3.0 does not shrink to 3, and UTF-8 text
// passes through unescaped. Map entries come out in key order: the map is given z before a, but
// std::map sorts it and a is printed first.
TEST(DebugForm, WritesEachKindOfValue) {
  using Map = std::map<std::string, std::string>;
  // The actual column is a std::string, so the comparison below is by characters and not by
  // pointer.
  const struct {
    std::string actual;
    const char* expected;
  } cases[] = {
      {form::text("plain"), R"("plain")"},
      {form::text(""), R"("")"},
      {form::text(R"(say "hi" \ bye)"), R"("say \"hi\" \\ bye")"},
      // Control characters are escaped so one diagnostic stays one line.
      {form::text("a\nb\r\tc\x1b"), R"("a\nb\r\tc\u{1b}")"},
      {form::text("caf\xc3\xa9"), "\"caf\xc3\xa9\""},
      {form::optional_text("x"), R"(Some("x"))"},
      {form::optional_text(std::nullopt), "None"},
      {form::number(1.5), "1.5"},
      {form::number(3.0), "3.0"},
      {form::number(-0.25), "-0.25"},
      {form::number(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {form::optional_number(1.5), "Some(1.5)"},
      {form::optional_number(3.0), "Some(3.0)"},
      {form::optional_number(std::numeric_limits<double>::quiet_NaN()), "Some(NaN)"},
      {form::optional_number(std::nullopt), "None"},
      {form::boolean(true), "true"},
      {form::boolean(false), "false"},
      {form::optional_boolean(false), "Some(false)"},
      {form::optional_boolean(std::nullopt), "None"},
      {form::text_list({}), "[]"},
      {form::text_list({"a", "b"}), R"(["a", "b"])"},
      {form::optional_text_map(Map{{"z", "1"}, {"a", "x\"y"}}), R"(Some({"a": "x\"y", "z": "1"}))"},
      {form::optional_text_map(Map{}), "Some({})"},
      {form::optional_text_map(std::nullopt), "None"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
