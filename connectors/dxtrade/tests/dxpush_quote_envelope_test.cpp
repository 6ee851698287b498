// The short way of QUOTE envelopes: what it answers is what the general
// reading gives, and what it does not answer for is left to the general
// reading, whatever that then makes of it.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../src/push/conversions.hpp"
#include "../src/push/quote_envelope.hpp"
#include "dxpush_support.hpp"

namespace dxpush_test {
namespace {

using vornix::core::PriceQuote;

// The general reading's quotes for `text`; absent when it gives anything
// but quotes (a refused envelope, an Unhandled message, another type).
std::optional<std::vector<PriceQuote>> general_quotes(const std::string& text) {
  auto envelope = types::WsEnvelope::parse(text);
  if (!envelope) return std::nullopt;
  auto message = types::WsEnvelope::into_message(std::move(*envelope));
  // get_if gives null for whichever other message the envelope became, so an Unhandled message and
  // a well-formed TRADE both end as nullopt, just like a refused parse.
  auto* quotes = std::get_if<message::Quotes>(&message);
  if (quotes == nullptr) return std::nullopt;
  // The pointer leads into the local message, so the list is copied out before that message goes
  // away.
  return quotes->quotes;
}

// Nullopt here means the short way declined, while an empty list means it answered with no quotes;
// callers rely on that difference. The wire records go through quotes_from_wire so that both
// readings can be compared as PriceQuote lists.
std::optional<std::vector<PriceQuote>> short_quotes(const std::string& text) {
  auto records = types::read_quote_envelope(text);
  if (!records) return std::nullopt;
  return types::convert::quotes_from_wire(std::move(*records));
}

struct AnsweredCase {
  std::string name;
  std::string text;
  // A plain list, not an optional: compared with an optional result, a nullopt is unequal even to
  // an empty list. The case with "body" : [ ] therefore still demands an answer.
  std::vector<PriceQuote> quotes;
};

class QuoteEnvelopeAnswered : public ::testing::TestWithParam<AnsweredCase> {};

// Both readings are held against the same written-out list, so a mistake they share shows up as
// well as a difference between them.
TEST_P(QuoteEnvelopeAnswered, GivesTheGeneralReadingsQuotes) {
  const AnsweredCase& c = GetParam();
  EXPECT_EQ(short_quotes(c.text), c.quotes);
  EXPECT_EQ(general_quotes(c.text), c.quotes);
}

// The numbers sit on the edges of what is answered. A date of -5 leaves the quote in place without
// a time, and 9223372036854775807, the largest int64, is kept in full. The bid
// 18446744073709551615 is the largest uint64 and rounds to 2^64 as a double. Null prices become
// absent, whereas a quote with a null symbol disappears from the list altogether, so two elements
// give one quote.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, QuoteEnvelopeAnswered,
    ::testing::Values(
        AnsweredCase{"AsThePlatformWritesIt", R"({"accountId":null,"body":[{"bid":333.33,"symbol":"ZZTOP"}],"type":"QUOTE"})",
                     {PriceQuote{"ZZTOP", 333.33, std::nullopt, std::nullopt, std::nullopt}}},
        AnsweredCase{"EveryMemberInAnyOrder",
                     R"({"type":"QUOTE","body":[{"date":1700000000000,"markPrice":189.55,"ask":189.6,"bid":189.5,"symbol":"AAPL"}]})",
                     {PriceQuote{"AAPL", 189.5, 189.6, 189.55, 1700000000000u}}},
        AnsweredCase{"WhiteSpaceAndAnAccountIdText", " {\n \"type\" : \"QUOTE\" ,\t\"accountId\":\"A-1\", \"body\" : [ ] }\r\n", {}},
        AnsweredCase{"AccountIdNumber", R"({"accountId":7,"type":"QUOTE","body":[{"symbol":"X","bid":1}]})",
                     {PriceQuote{"X", 1.0, std::nullopt, std::nullopt, std::nullopt}}},
        AnsweredCase{"NullsAreAbsentAndNoSymbolIsDropped",
                     R"({"type":"QUOTE","accountId":true,"body":[{"symbol":null,"bid":1},{"symbol":"M","bid":null,"ask":-2,"date":null}]})",
                     {PriceQuote{"M", std::nullopt, -2.0, std::nullopt, std::nullopt}}},
        AnsweredCase{"NegativeDateHasNoInstant", R"({"type":"QUOTE","body":[{"symbol":"N","date":-5}]})",
                     {PriceQuote{"N", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}},
        AnsweredCase{"LargestDateAndWholeNumberPrices",
                     R"({"type":"QUOTE","body":[{"symbol":"L","bid":18446744073709551615,"ask":1e2,"date":9223372036854775807}]})",
                     {PriceQuote{"L", 18446744073709551615.0, 100.0, std::nullopt, 9223372036854775807u}}},
        AnsweredCase{"SymbolOfPrintableCharacters", R"({"type":"QUOTE","body":[{"symbol":"BRK.B/:{}[],x y"}]})",
                     {PriceQuote{"BRK.B/:{}[],x y", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}}),
    CaseName{});

// Texts left to the general reading, each with what that makes of it: its
// quotes, or none (refused, Unhandled, another type).
struct DeclinedCase {
  std::string name;
  std::string text;
  // Nullopt stands for a text that gives no quotes in the general reading either; a list means
  // that declining costs nothing but the quicker path.
  std::optional<std::vector<PriceQuote>> general;
};

class QuoteEnvelopeDeclined : public ::testing::TestWithParam<DeclinedCase> {};

// The reader's own result is checked before any conversion, so a pass shows that
// read_quote_envelope itself declined. The second check pins what a caller then gets from the
// general reading.
TEST_P(QuoteEnvelopeDeclined, LeavesItToTheGeneralReading) {
  const DeclinedCase& c = GetParam();
  EXPECT_EQ(types::read_quote_envelope(c.text), std::nullopt);
  EXPECT_EQ(general_quotes(c.text), c.general);
}

// Shared by the cases in which the general reading still finds symbol X with a bid of 1, however
// unusual the spelling. In the array form ["X",1] the position gives the member: symbol first,
// then bid.
const std::vector<PriceQuote> one_x{PriceQuote{"X", 1.0, std::nullopt, std::nullopt, std::nullopt}};

// Several of these are valid to the general reading: escapes, text beyond ASCII, array forms and
// members it ignores. The bid 18446744073709551616 is one past the largest uint64, so it is
// declined here although it is the same double as the answered ...615. The date
// 9223372036854775808 is one past int64 and is refused by both. A member given twice is refused
// even for accountId, whose value may otherwise be an object. The invalid UTF-8 case is an
// ordinary literal because a raw string would keep \xff as four characters.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, QuoteEnvelopeDeclined,
    ::testing::Values(
        DeclinedCase{"EscapeInAName", R"({"typ\u0065":"QUOTE","body":[{"symbol":"X","bid":1}]})", one_x},
        DeclinedCase{"EscapeInTheSymbol", R"({"type":"QUOTE","body":[{"symbol":"\u0058","bid":1}]})", one_x},
        DeclinedCase{"SymbolBeyondAscii", R"({"type":"QUOTE","body":[{"symbol":"É","bid":1}]})",
                     std::vector<PriceQuote>{PriceQuote{"É", 1.0, std::nullopt, std::nullopt, std::nullopt}}},
        DeclinedCase{"IntegerBeyond64Bits", R"({"type":"QUOTE","body":[{"symbol":"X","bid":18446744073709551616}]})",
                     std::vector<PriceQuote>{PriceQuote{"X", 18446744073709551616.0, std::nullopt, std::nullopt,
                                                        std::nullopt}}},
        DeclinedCase{"PriceBeyondTheDoublesRange", R"({"type":"QUOTE","body":[{"symbol":"X","bid":1e999}]})",
                     std::nullopt},
        DeclinedCase{"ArrayEnvelope", R"(["QUOTE",null,[{"symbol":"X","bid":1}]])", one_x},
        DeclinedCase{"ArrayQuote", R"({"type":"QUOTE","body":[["X",1]]})", one_x},
        DeclinedCase{"MemberTheEnvelopeIgnores", R"({"type":"QUOTE","id":3,"body":[{"symbol":"X","bid":1}]})", one_x},
        DeclinedCase{"MemberTheQuoteIgnores", R"({"type":"QUOTE","body":[{"symbol":"X","bid":1,"volume":9}]})", one_x},
        DeclinedCase{"AccountIdObject", R"({"type":"QUOTE","accountId":{},"body":[{"symbol":"X","bid":1}]})", one_x},
        DeclinedCase{"AccountIdGivenTwice", R"({"type":"QUOTE","accountId":1,"accountId":2,"body":[]})", std::nullopt},
        DeclinedCase{"TypeGivenTwice", R"({"type":"QUOTE","type":"QUOTE","body":[]})", std::nullopt},
        DeclinedCase{"MemberOfAQuoteGivenTwice", R"({"type":"QUOTE","body":[{"symbol":"X","bid":1,"bid":2}]})", std::nullopt},
        DeclinedCase{"AnotherType", R"({"type":"TRADE","body":[{"symbol":"X","last":1}]})", std::nullopt},
        DeclinedCase{"TypeInLowerCase", R"({"type":"quote","body":[{"symbol":"X"}]})", std::nullopt},
        DeclinedCase{"TypeNotText", R"({"type":5,"body":[]})", std::nullopt},
        DeclinedCase{"NoType", R"({"body":[{"symbol":"X","bid":1}]})", std::nullopt},
        DeclinedCase{"NoBody", R"({"type":"QUOTE"})", std::nullopt},
        DeclinedCase{"BodyNull", R"({"type":"QUOTE","body":null})", std::nullopt},
        DeclinedCase{"BodyObject", R"({"type":"QUOTE","body":{"symbol":"X"}})", std::nullopt},
        DeclinedCase{"ScalarElement", R"({"type":"QUOTE","body":[7]})", std::nullopt},
        DeclinedCase{"FractionalDate", R"({"type":"QUOTE","body":[{"symbol":"X","date":1.5}]})", std::nullopt},
        DeclinedCase{"DateBeyondInt64", R"({"type":"QUOTE","body":[{"symbol":"X","date":9223372036854775808}]})",
                     std::nullopt},
        DeclinedCase{"BidText", R"({"type":"QUOTE","body":[{"symbol":"X","bid":"1.0"}]})", std::nullopt},
        DeclinedCase{"BidBoolean", R"({"type":"QUOTE","body":[{"symbol":"X","bid":true}]})", std::nullopt},
        DeclinedCase{"SymbolNumber", R"({"type":"QUOTE","body":[{"symbol":5}]})", std::nullopt},
        DeclinedCase{"NestedValue", R"({"type":"QUOTE","body":[{"symbol":"X","bid":[1]}]})", std::nullopt},
        DeclinedCase{"NoCommaBetweenQuotes", R"({"type":"QUOTE","body":[{"symbol":"X"}{"symbol":"Y"}]})", std::nullopt},
        DeclinedCase{"NoCommaBetweenMembers", R"({"type":"QUOTE" "body":[]})", std::nullopt},
        DeclinedCase{"CommaAfterTheLastQuote", R"({"type":"QUOTE","body":[{"symbol":"X"},]})", std::nullopt},
        DeclinedCase{"CommaBeforeTheFirstMember", R"({"type":"QUOTE","body":[{,"symbol":"X"}]})", std::nullopt},
        DeclinedCase{"LeadingZero", R"({"type":"QUOTE","body":[{"symbol":"X","bid":01}]})", std::nullopt},
        DeclinedCase{"TextAfterTheValue", R"({"type":"QUOTE","body":[]} x)", std::nullopt},
        DeclinedCase{"CutShort", R"({"type":"QUOTE","body":[{"symbol":"X")", std::nullopt},
        DeclinedCase{"InvalidUtf8", "{\"type\":\"QUOTE\",\"body\":[{\"symbol\":\"\xff\"}]}", std::nullopt},
        DeclinedCase{"NotJson", "QUOTE", std::nullopt}),
    CaseName{});

// Envelopes put together at random from right and wrong pieces: whatever
// the short way answers, the general reading gives the same quotes for, and
// it answers for every envelope made of right pieces only.
TEST(QuoteEnvelopeRandom, AnswersOnlyWhatTheGeneralReadingGives) {
  // The fixed seed repeats the same envelopes from run to run with one build. Distributions and
  // shuffle may draw differently in another standard library, so the totals at the end are bounds
  // and not exact counts.
  std::mt19937 random(20270105);
  // The list must not be empty: size() - 1 would wrap round to the largest size_t.
  const auto pick = [&](const std::vector<std::string>& pieces) {
    return pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  };
  // Draws 0 to 99, so chance(40) holds for 0 to 39, forty times in a hundred on average.
  const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  // The empty string stands twice so that about half of the gaps have no white space.
  const std::vector<std::string> space{"", "", " ", "\n\t "};
  // The value goes in as raw JSON text, so string pieces bring their own quotation marks. White
  // space may fall in each of the four places around the name, colon and value.
  const auto member = [&](const std::string& name, const std::string& value) {
    return pick(space) + "\"" + name + "\"" + pick(space) + ":" + pick(space) + value + pick(space);
  };
  // Takes the list by value, so the shuffle leaves the caller's order alone. No members at all
  // gives "{}", which is a right piece too: a quote without a symbol.
  const auto object = [&](std::vector<std::string> members) {
    std::shuffle(members.begin(), members.end(), random);
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    return text + "}";
  };
  const std::vector<std::string> right_symbols{"\"AAPL\"", "\"ZZTOP\"", "\"BRK.B\"", "null"};
  // Wrong for the short way only: the general reading reads these as quotes.
  const std::vector<std::string> wrong_symbols{"5", "true", "[]", "\"B\\u0052K.B\"", "\"\u00c9\""};
  const std::vector<std::string> right_prices{"1", "-2", "189.55", "0.5e3", "-0", "18446744073709551615", "1E-7", "null"};
  const std::vector<std::string> wrong_prices{"\"1.0\"", "false", "{}", "18446744073709551616", "1e999", "01", "1.", "+1"};
  const std::vector<std::string> right_dates{"1700000000000", "-1", "0", "9223372036854775807", "null"};
  const std::vector<std::string> wrong_dates{"1.5", "9223372036854775808", "1e3", "\"1\""};
  const std::vector<std::string> right_accounts{"null", "\"A-1\"", "7", "false"};
  const std::vector<std::string> wrong_accounts{"{}", "[1]"};

  int answered = 0;
  int right_ones = 0;
  for (int round = 0; round < 5000; ++round) {
    // Decided once for the whole envelope. Each wrong choice below is guarded by this flag, since
    // a single one slipping into a right round would break the demand that the short way answers.
    const bool all_right = chance(40);
    const auto right_or_wrong = [&](const std::vector<std::string>& right, const std::vector<std::string>& wrong) {
      return !all_right && chance(10) ? pick(wrong) : pick(right);
    };
    std::string body = "[";
    const int quotes = std::uniform_int_distribution<int>(0, 3)(random);
    for (int q = 0; q < quotes; ++q) {
      std::vector<std::string> members;
      // The symbol is left out in about a fifth of the quotes, right rounds included: such a quote
      // is of the usual form and is dropped from the result, not a reason to decline.
      if (chance(80)) members.push_back(member("symbol", right_or_wrong(right_symbols, wrong_symbols)));
      for (const char* name : {"bid", "ask", "markPrice"}) {
        if (chance(60)) members.push_back(member(name, right_or_wrong(right_prices, wrong_prices)));
      }
      if (chance(50)) members.push_back(member("date", right_or_wrong(right_dates, wrong_dates)));
      if (!all_right && chance(5)) members.push_back(member("volume", "1"));
      // Repeats the first member pushed, usually the symbol, with the same value; object() then
      // shuffles, so the two need not stand side by side.
      if (!all_right && chance(5) && !members.empty()) members.push_back(members.front());
      body += (q > 0 ? "," : "") + (!all_right && chance(3) ? std::string("[\"X\",1]") : object(members));
    }
    body += "]";
    std::vector<std::string> envelope{member("body", !all_right && chance(3) ? "{}" : body)};
    envelope.push_back(member("type", all_right || chance(90) ? "\"QUOTE\"" : pick({"\"TRADE\"", "\"quote\"", "1"})));
    if (chance(70)) envelope.push_back(member("accountId", right_or_wrong(right_accounts, wrong_accounts)));
    if (!all_right && chance(5)) envelope.push_back(member("id", "1"));
    // The front is still the body at this point, because shuffling happens on object()'s copy. The
    // repeated member is therefore the body.
    if (!all_right && chance(3)) envelope.push_back(envelope.front());
    std::string text = pick(space) + object(envelope) + pick(space);
    // A byte taken out or put in: broken JSON more often than not.
    if (!all_right && chance(15)) {
      // The text holds at least the braces, so size() - 1 cannot wrap. An insertion goes before
      // the chosen byte and so never after the last one.
      const auto at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
      if (chance(50)) {
        text.erase(at, 1);
      } else {
        text.insert(at, pick({",", ":", "{", "}", "[", "]", "\"", "0", "-", ".", "e", "a", "\\", " "}));
      }
    }

    const auto short_way = short_quotes(text);
    // Without this check a short way that declined everything would pass the comparison below.
    if (all_right) {
      ++right_ones;
      EXPECT_TRUE(short_way.has_value()) << text;
    }
    // Declining is allowed in a round with wrong pieces, whatever the general reading makes of the
    // text.
    if (!short_way) continue;
    ++answered;
    // The short result holds a value here, so a general reading that refuses the text fails the
    // check as surely as one with different quotes.
    EXPECT_EQ(short_way, general_quotes(text)) << text;
  }
  // About 2000 of the 5000 rounds are expected to be right ones (40 percent); 1500 leaves ample
  // room for the draw.
  EXPECT_GT(right_ones, 1500);
  // Right rounds are all answered if the check above held, so a larger count proves that mixed
  // rounds reached the comparison too.
  EXPECT_GT(answered, right_ones) << "some envelopes with wrong pieces are still quotes of the usual form";
}

TEST(QuoteEnvelopeFrame, AFrameOfQuotesReadsAsTheGeneralReadingHasIt) {
  const std::string part = R"({"accountId":null,"body":[{"bid":1.25,"symbol":"A"},{"ask":2,"symbol":"B"}],"type":"QUOTE"})";
  // The frame gives the part's length in bytes, then the part between bars: here "91|{...}|".
  const auto frame = types::parse_atmosphere_frame(std::to_string(part.size()) + "|" + part + "|");
  // This and the null check below are ASSERTs because the lines after them index the list and
  // follow the pointer.
  ASSERT_EQ(frame.messages.size(), 1u);
  const auto* quotes = std::get_if<message::Quotes>(&frame.messages[0]);
  ASSERT_NE(quotes, nullptr);
  EXPECT_EQ(quotes->quotes, general_quotes(part));
}

}  // namespace
}  // namespace dxpush_test
