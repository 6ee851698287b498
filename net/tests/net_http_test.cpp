// The HTTP client against a real server on 127.0.0.1: what goes on the wire,
// what comes back, and how failures read.

#include <gtest/gtest.h>

#include <thread>

#include "net_support.hpp"
#include "vornix/net/http.hpp"
#include "vornix/testing/loopback_server.hpp"
#include "vornix/testing/test_support.hpp"

namespace vornix::net {
namespace {

using testing::Fields;
using testing::LoopbackServer;
using testing::Request;
using testing::Response;
using testing::ScopedEnv;

// The same constant configures the client and appears in the expected headers, so the wire
// comparison checks the value character for character.
const std::string kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 Safari/537.36";

HttpClientOptions browser() { return HttpClientOptions{.user_agent = kUserAgent}; }

// The order of this list matters, because the test compares it with what the server received.
// X-CSRF-Token is empty on purpose: a header without a value must still be sent, not dropped.
// Origin and Referer are built from base, so pass the address of the server under test.
Headers script_headers(const std::string& base) {
  return {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", ""},
      {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", R"("Linux")"},
      {"Origin", base},
      {"Referer", base + "/"},
      {"Cookie", "a=1; b=2"},
  };
}

// Turns the client's header type into the server's name and value pairs, keeping order and
// duplicates, so that both sides can be compared with ==.
Fields as_fields(const Headers& headers) {
  Fields out;
  for (const auto& h : headers) out.emplace_back(h.name, h.value);
  return out;
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and open connections
// do not carry over. The client is declared after the server and is therefore destroyed first,
// while the server still exists.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("GET", "/ok", [](const Request&) { return Response::text(200, "fine"); });
  }
  std::string url(const std::string& path) const { return server.base_url() + path; }

  LoopbackServer server;
  HttpClient client{browser()};
};

struct WireCase {
  std::string method;
  // No value means a request without a body, which differs from a body that is empty text.
  std::optional<std::string> body;
  Fields trailer;  // what the client adds after the caller's headers
};

TEST_F(HttpClientTest, SendsExactlyTheCallersHeadersInOrder) {
  // A body brings a Content-Length counted in bytes: {"password":"p","username":"u"} is 31. A POST
  // without a body still announces length 0, while GET and DELETE without one add nothing.
  const std::vector<WireCase> cases = {
      {"GET", std::nullopt, {}},
      {"DELETE", std::nullopt, {}},
      {"POST", std::string(R"({"password":"p","username":"u"})"), {{"Content-Length", "31"}}},
      {"POST", std::nullopt, {{"Content-Length", "0"}}},
      {"PUT", std::string("{}"), {{"Content-Length", "2"}}},
      {"DELETE", std::string("[1]"), {{"Content-Length", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.body ? " with body" : " without body"));
    server.route(c.method, "/api/x", [](const Request&) { return Response::json("{}"); });
    // The server records requests across the loop, so the record is emptied to let the check for
    // exactly one request hold in each case.
    server.clear_requests();
    auto headers = script_headers(server.base_url());
    auto response = client.send(c.method, url("/api/x?a=1"), headers, c.body);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, 200);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& seen = requests.front();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/api/x?a=1");
    // The expected order is Host, User-Agent, the caller's headers, then the trailer. The port is
    // part of Host because it is not the default one for http.
    Fields expected = {{"Host", "127.0.0.1:" + std::to_string(server.port())}, {"User-Agent", kUserAgent}};
    for (auto& f : as_fields(headers)) expected.push_back(f);
    for (auto& f : c.trailer) expected.push_back(f);
    // Comparing the whole list catches an extra, missing, renamed or reordered header, which
    // looking up single names would not.
    EXPECT_EQ(seen.headers, expected);
    EXPECT_EQ(seen.body, c.body.value_or(""));
  }
}

TEST_F(HttpClientTest, WithoutCallerHeadersAddsNothingOfItsOwn) {
  // Default options set no user agent, so not even that header is sent and Host alone remains. A
  // default Accept, as HTTP libraries often add, would fail here.
  HttpClient bare{HttpClientOptions{}};
  auto response = bare.send("GET", url("/ok"), {});
  ASSERT_TRUE(response) << response.error().display();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests().front().headers,
            (Fields{{"Host", "127.0.0.1:" + std::to_string(server.port())}}));
}

TEST_F(HttpClientTest, ReturnsEverySetCookieAndHeaderInOrder) {
  server.route("GET", "/cookies", [](const Request&) {
    Response r = Response::text(200, "body");
    r.headers.emplace_back("Set-Cookie", "JSESSIONID=abc; Path=/; HttpOnly");
    r.headers.emplace_back("X-Between", "1");
    // The lower-case name checks that cookies are collected whatever the case of the header name,
    // and X-Between that other headers in the middle do not disturb their order.
    r.headers.emplace_back("set-cookie", "DXTFID=x=y; Secure");
    r.headers.emplace_back("Set-Cookie", "JSESSIONID=def");
    return r;
  });
  auto response = client.send("GET", url("/cookies"), {});
  ASSERT_TRUE(response) << response.error().display();
  // Each value keeps its attributes, and the second JSESSIONID does not replace the first: working
  // out which one counts is left to the caller.
  EXPECT_EQ(response->set_cookies,
            (std::vector<std::string>{"JSESSIONID=abc; Path=/; HttpOnly", "DXTFID=x=y; Secure", "JSESSIONID=def"}));
  std::vector<std::string> names;
  for (auto& h : response->headers) names.push_back(h.name);
  // Names come back in the case the server used, with repeats kept. Content-Type and
  // Content-Length surround the route's own headers.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Set-Cookie", "X-Between", "set-cookie",
                                             "Set-Cookie", "Content-Length"}));
  EXPECT_EQ(response->body, "body");
}

TEST_F(HttpClientTest, DecodesCodedBodies) {
  // The long run of one letter gives the compressors something to shrink, so the coded bytes
  // differ clearly from the text.
  const std::string text = R"({"loginInfoTO":{"successful":true},"padding":")" + std::string(2000, 'x') + "\"}";
  const std::vector<std::pair<std::string, std::string>> codings = {{"gzip", "gzip -c"},
                                                                    {"zstd", "zstd -c -q"}};
  for (const auto& [coding, command] : codings) {
    SCOPED_TRACE(coding);
    std::string coded = test::compressed(command, text);
    // If the command had passed the text through unchanged, the decoding check below would prove
    // nothing.
    ASSERT_NE(coded, text);
    // Both values are captured by copy, since the route stays registered after this turn of the
    // loop has ended.
    server.route("GET", "/coded", [coded, coding](const Request&) {
      Response r = Response::json(coded);
      r.headers.emplace_back("Content-Encoding", coding);
      return r;
    });
    auto response = client.send("GET", url("/coded"), {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->body, text);
  }
}

TEST_F(HttpClientTest, AnAnswerBeyondTheBodyLimitIsRefused) {
  // 1 MiB of zeros gzips to about 1 KiB: the limit applies to the decoded body.
  const std::string expanded(1 << 20, '0');
  const std::string coded = test::compressed("gzip -c", expanded);
  server.route("GET", "/bomb", [coded](const Request&) {
    Response r = Response::json(coded);
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  // 64 * 1024 is the 65536 named in the error. The coded answer is far below it and the decoded
  // one is sixteen times as large, so a limit on received bytes alone would let it through.
  HttpClient small{HttpClientOptions{.user_agent = kUserAgent, .max_body = 64 * 1024}};
  auto refused = small.send("GET", url("/bomb"), {{"Accept-Encoding", "gzip"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "HTTP error: GET " + url("/bomb") + ": the answer is larger than 65536 bytes");

  // The same client is used again to show that a refused answer leaves it in working order.
  auto within = small.send("GET", url("/ok"), {});
  ASSERT_TRUE(within) << within.error().display();
  EXPECT_EQ(within->body, "fine");
}

TEST_F(HttpClientTest, FollowsUpToFiveRedirects) {
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  for (int n = 1; n <= 6; ++n) {
    // n is captured by value because each handler outlives its turn of the loop. Odd hops answer
    // 302 and even ones 301, so both statuses are followed within one chain.
    server.route("GET", "/hop/" + std::to_string(n), [n](const Request&) {
      return Response::redirect("/hop/" + std::to_string(n - 1), n % 2 ? 302 : 301);
    });
  }
  server.route("GET", "/hop/0", [](const Request&) { return Response::text(200, "landed"); });

  auto five = client.send("GET", url("/hop/5"), {{"Accept", "*/*"}});
  ASSERT_TRUE(five) << five.error().display();
  EXPECT_EQ(five->status, 200);
  EXPECT_EQ(five->body, "landed");
  // The reported URL is that of the last hop, made absolute although the Location headers held
  // only paths.
  EXPECT_EQ(five->url, url("/hop/0"));
  // The caller's headers go with every hop.
  for (auto& seen : server.requests()) EXPECT_EQ(seen.header("Accept"), "*/*");

  // Starting at /hop/6 takes six redirects, one more than allowed. The result is an error, not the
  // sixth redirect handed back as a response.
  auto six = client.send("GET", url("/hop/6"), {});
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().kind, core::Error::Kind::Http);
  EXPECT_NE(six.error().message.find("redirect"), std::string::npos) << six.error().message;
}

// A form or an order answered with a redirect (to a login page, typically)
// must not come back as that page's 200: only reading requests follow.
TEST_F(HttpClientTest, OnlyReadingRequestsFollowRedirects) {
  server.route("GET", "/login", [](const Request&) {
    return Response::text(200, "<html>login</html>", "text/html");
  });
  struct Case {
    std::string method;
    int status;
  };
  // The cases include 303, which commonly turns a POST into a GET, and 307 and 308, which would
  // repeat the method and body. None of them may be followed here.
  const std::vector<Case> cases = {{"POST", 302}, {"POST", 303}, {"POST", 308}, {"PUT", 307}, {"DELETE", 301}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    server.clear_requests();
    server.route(c.method, "/api/orders", [status = c.status](const Request&) {
      return Response::redirect("/login", status);
    });
    // The query is part of the target so that the error text is checked to name the full URL.
    const std::string target = url("/api/orders?accountId=A1");
    auto body = c.method == "DELETE" ? std::nullopt : std::optional<std::string>(R"({"quantity":1})");
    auto response = client.send(c.method, target, {{"Accept", "*/*"}}, body);
    ASSERT_FALSE(response) << response->status << " " << response->body;
    EXPECT_EQ(response.error().display(),
              core::Error::http("HTTP " + std::to_string(c.status) + " from " + target).display());
    auto seen = server.requests();
    // A single recorded request shows that /login was not fetched. On failure the message names
    // the last target that was.
    ASSERT_EQ(seen.size(), 1u) << "the redirect was followed to " << seen.back().target;
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].body, body.value_or(""));
  }
  // The counterpart: a GET that is redirected to the same page does follow and returns its 200.
  server.route("GET", "/account", [](const Request&) { return Response::redirect("/login"); });
  auto page = client.send("GET", url("/account"), {});
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<html>login</html>");
}

// The session cookie is often set by the answer that redirects.
TEST_F(HttpClientTest, KeepsTheSetCookiesOfEveryAnswerOnTheWayInOrder) {
  server.route("GET", "/start", [](const Request&) {
    Response r = Response::redirect("/middle", 302);
    r.headers.emplace_back("Set-Cookie", "JSESSIONID=first; Path=/; HttpOnly");
    r.headers.emplace_back("Set-Cookie", "DXTFID=x");
    return r;
  });
  server.route("GET", "/middle", [](const Request&) {
    Response r = Response::redirect("/end", 301);
    r.headers.emplace_back("set-cookie", "JSESSIONID=second");
    return r;
  });
  server.route("GET", "/end", [](const Request&) {
    Response r = Response::text(200, "landed");
    r.headers.emplace_back("Set-Cookie", "LAST=1");
    return r;
  });
  auto response = client.send("GET", url("/start"), {});
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->body, "landed");
  // Cookies are ordered by hop first and by position within each answer second. Both JSESSIONID
  // values stay, the later one last, so a caller that applies them in order ends with "second".
  EXPECT_EQ(response->set_cookies, (std::vector<std::string>{"JSESSIONID=first; Path=/; HttpOnly", "DXTFID=x",
                                                             "JSESSIONID=second", "LAST=1"}));
  // The headers stay the final answer's own.
  std::vector<std::string> names;
  for (auto& h : response->headers) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Set-Cookie", "Content-Length"}));
}

// Requests run where the user waits for them: a stalled server costs a
// bounded time and says which limit ran out.
TEST_F(HttpClientTest, AStalledServerRunsIntoATimeLimit) {
  // The defaults are tied to the named constants here, because the cases below set short limits of
  // their own and would not notice a change.
  EXPECT_EQ(HttpClientOptions{}.connect_timeout, kHttpConnectTimeout);
  EXPECT_EQ(HttpClientOptions{}.total_timeout, kHttpTotalTimeout);
  using Stall = test::StalledListener::Stall;
  struct Case {
    Stall stall;
    std::chrono::seconds connect_timeout;
    std::chrono::seconds total_timeout;
    std::string method;
    std::string expected;  // after "{METHOD} {url}: "
  };
  // In each case the limit under test is much shorter than the other one, so only that one can run
  // out. One and two seconds are both used to check the singular and the plural in the message.
  const std::vector<Case> cases = {
      {Stall::Answer, std::chrono::seconds(10), std::chrono::seconds(1), "POST",
       "timed out: no complete answer within 1 second"},
      {Stall::Answer, std::chrono::seconds(10), std::chrono::seconds(2), "GET",
       "timed out: no complete answer within 2 seconds"},
      {Stall::Connect, std::chrono::seconds(1), std::chrono::seconds(20), "DELETE",
       "timed out: could not connect within 1 second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    test::StalledListener listener(c.stall);
    HttpClient stalled(HttpClientOptions{.user_agent = kUserAgent,
                                         .connect_timeout = c.connect_timeout,
                                         .total_timeout = c.total_timeout});
    const std::string target = "http://127.0.0.1:" + std::to_string(listener.port()) + "/api/orders";
    auto response = stalled.send(c.method, target, {{"Accept", "*/*"}},
                                 c.method == "POST" ? std::optional<std::string>("{}") : std::nullopt);
    ASSERT_FALSE(response) << response->status;
    // The whole text is compared, so a connect timeout reported as a missing answer, or the other
    // way round, fails.
    EXPECT_EQ(response.error().display(), core::Error::http(c.method + " " + target + ": " + c.expected).display());
  }
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesUntilRequired) {
  // 399 and 400 sit on either side of the boundary: require_success passes everything listed below
  // 400. The 204 case has an empty body, as that status requires.
  const std::vector<std::pair<int, bool>> cases = {{200, true}, {204, true}, {399, true},
                                                   {400, false}, {404, false}, {500, false}};
  for (const auto& [status, passes] : cases) {
    SCOPED_TRACE(status);
    server.route("GET", "/status", [status](const Request&) {
      return Response::text(status, status == 204 ? "" : "server says " + std::to_string(status));
    });
    auto response = client.send("GET", url("/status?x=1"), {});
    // Even a 500 is a successful send. The status turns into an error only when the caller passes
    // the response to require_success.
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, status);
    auto required = require_success(*response);
    EXPECT_EQ(required.has_value(), passes);
    if (!passes) {
      // The error carries the status, the URL with its query and the server's own text, so a
      // failure can be understood from the message alone.
      EXPECT_EQ(required.error(), core::Error::http("HTTP " + std::to_string(status) + " from " +
                                                    url("/status?x=1") + ": server says " +
                                                    std::to_string(status)));
    }
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsAClearError) {
  // The message is searched for its parts, the full URL and the word "connect", so its remaining
  // wording may change.
  std::string dead = "http://127.0.0.1:" + std::to_string(test::dead_port()) + "/x";
  auto response = client.send("GET", dead, {});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, core::Error::Kind::Http);
  EXPECT_NE(response.error().message.find(dead), std::string::npos) << response.error().message;
  EXPECT_NE(response.error().message.find("connect"), std::string::npos) << response.error().message;
}

TEST_F(HttpClientTest, MalformedUrlIsAnError) {
  // Besides text that is no URL, this covers well-formed URLs with other schemes: ftp and file
  // must fail and must not be fetched.
  for (std::string bad : {"", "not a url", "ftp://127.0.0.1/file", "file:///etc/passwd"}) {
    SCOPED_TRACE(bad);
    auto response = client.send("GET", bad, {});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, core::Error::Kind::Http);
  }
}

TEST_F(HttpClientTest, IgnoresProxyEnvironment) {
  // The proxy address leads to a dead port, so a client that used it would fail to connect instead
  // of reaching the server.
  std::string proxy = "http://127.0.0.1:" + std::to_string(test::dead_port());
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    env.push_back(std::make_unique<ScopedEnv>(name, proxy));
  env.push_back(std::make_unique<ScopedEnv>("NO_PROXY", std::nullopt));
  env.push_back(std::make_unique<ScopedEnv>("no_proxy", std::nullopt));

  // This client is created once the variables are in place. The fixture's own was built earlier
  // and would miss settings that are read at construction. The guards in env stay alive until the
  // test ends.
  HttpClient fresh{browser()};
  auto response = fresh.send("GET", url("/ok"), {});
  ASSERT_TRUE(response) << response.error().display();
  EXPECT_EQ(response->body, "fine");
}

TEST_F(HttpClientTest, ReusesItsConnection) {
  ASSERT_TRUE(client.send("GET", url("/ok"), {}));
  ASSERT_TRUE(client.send("GET", url("/ok"), {}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The server tags each request with the connection it came in on, so equal tags mean the second
  // request opened no new one.
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

TEST_F(HttpClientTest, ServesSeveralThreadsAtOnce) {
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> threads;
  // Worker threads only count successes in this atomic. The single check runs after all of them
  // are joined, when the total must be 4 * 5 = 20.
  std::atomic<int> good = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        if (auto r = client.send("GET", url("/ok"), {}); r && r->body == "fine") ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, kThreads * kEach);
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldSplitTheRequest) {
  // A line break in a value would begin a header of its own, and a space or an empty name is not a
  // valid field name. The last value is given its length of 3, because a plain literal would end
  // at the NUL and become "a".
  const std::vector<Header> bad = {{"Cookie", "a=1\r\nX-Injected: yes"},
                                   {"Bad Name", "v"},
                                   {"", "v"},
                                   {"X-Nul", std::string("a\0b", 3)}};
  for (const auto& header : bad) {
    SCOPED_TRACE(header.name);
    auto response = client.send("GET", url("/ok"), {header});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, core::Error::Kind::Http);
  }
  // The refusal must come before anything is sent, so the server has seen no request for any of
  // the cases.
  EXPECT_TRUE(server.requests().empty());
}

TEST(PercentEncode, KeepsUnreservedAndEncodesTheRest) {
  // Letters, digits and "-._~" pass unchanged. A space becomes %20, not '+', and a literal '+' is
  // encoded too. Text beyond ASCII is encoded byte by byte with upper-case hex, so the two bytes
  // c3 a9 give "%C3%A9".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"x&y=z?#/", "x%26y%3Dz%3F%23%2F"},
      {"+%", "%2B%25"},
      {"\xc3\xa9", "%C3%A9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

}  // namespace
}  // namespace vornix::net
