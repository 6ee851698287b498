#include <gtest/gtest.h>

#include "vornix/dxtrade/auth.hpp"
#include "vornix/dxtrade/cookie_jar.hpp"

namespace vornix::dxtrade {
namespace {

struct MergeCase {
  const char* name;
  std::vector<std::string> set_cookies;
  std::map<std::string, std::string> expected;
};

void PrintTo(const MergeCase& test_case, std::ostream* os) { *os << test_case.name; }

class CookieMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(CookieMerge, KeepsNameAndValueOnly) {
  net::HttpResponse response;
  response.set_cookies = GetParam().set_cookies;
  CookieJar jar;
  jar.merge_from_response(response);
  EXPECT_EQ(jar.cookies(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieMerge,
    ::testing::Values(
        MergeCase{"later_same_name_wins",
                  {"SID=first; Path=/api", "SID=second; HttpOnly"},
                  {{"SID", "second"}}},
        MergeCase{"value_without_equals_ignored", {"garbage; Path=/", "A=1"}, {{"A", "1"}}},
        MergeCase{"equals_only_after_semicolon_ignored", {"flag; x=y"}, {}},
        MergeCase{"trimmed_and_second_equals_kept",
                  {"  tok  =  a=b=c  ; Secure"},
                  {{"tok", "a=b=c"}}},
        MergeCase{"empty_value_allowed", {"EMPTY=; Max-Age=0"}, {{"EMPTY", ""}}},
        MergeCase{"attributes_dropped_whatever_their_path",
                  {"A=1; Path=/x; Domain=other.example; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
                  {{"A", "1"}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(CookieJar, HeaderStringJoinsEveryPair) {
  CookieJar jar;
  EXPECT_EQ(jar.to_header_string(), "");
  jar.merge_set_cookie("b=2");
  jar.merge_set_cookie("a=1; Path=/");
  EXPECT_EQ(jar.to_header_string(), "a=1; b=2");
}

TEST(CookieJar, LaterResponseReplacesOnlyItsOwnNames) {
  CookieJar jar;
  net::HttpResponse page;
  page.set_cookies = {"DXTFID=page; Path=/", "keep=me"};
  net::HttpResponse login;
  login.set_cookies = {"DXTFID=session; HttpOnly"};
  jar.merge_from_response(page);
  jar.merge_from_response(login);
  EXPECT_EQ(jar.to_header_string(), "DXTFID=session; keep=me");
}

struct CsrfCase {
  const char* name;
  const char* page;
  const char* token;
};

void PrintTo(const CsrfCase& test_case, std::ostream* os) { *os << test_case.name; }

class CsrfScrape : public ::testing::TestWithParam<CsrfCase> {};

TEST_P(CsrfScrape, FindsTheTokenOrNothing) {
  EXPECT_EQ(auth::scrape_csrf_token(GetParam().page), GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsrfScrape,
    ::testing::Values(
        CsrfCase{"meta_tag", R"(<meta name="csrf" content="tok-1">)", "tok-1"},
        CsrfCase{"no_csrf_name", R"(<meta name="other" content="x">)", ""},
        CsrfCase{"name_without_later_content", R"(<meta content="x" name="csrf">)", ""},
        CsrfCase{"content_before_name_takes_next_content",
                 R"(<meta content="first" name="csrf"><meta name="a" content="second">)", "second"},
        CsrfCase{"unterminated_content", R"(<meta name="csrf" content="abc)", ""},
        CsrfCase{"empty_content", R"(<meta name="csrf" content="">)", ""}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(BaseUrl, LosesEveryTrailingSlash) {
  EXPECT_EQ(auth::trim_base_url("https://dx.example.com///"), "https://dx.example.com");
  EXPECT_EQ(auth::trim_base_url("https://dx.example.com/web/"), "https://dx.example.com/web");
  EXPECT_EQ(auth::trim_base_url("https://dx.example.com"), "https://dx.example.com");
}

}  // namespace
}  // namespace vornix::dxtrade
