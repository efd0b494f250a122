/*
 * These tests cover ProcessMessage serialization and ListValue conversions. A trip through
 * Serialize and Parse must keep the name, every value kind, nesting and edge values such as an
 * embedded NUL, the smallest int32 and negative zero. Parse must refuse malformed bytes, lists
 * nested deeper than kMaxDepth, and payloads holding more than kMaxEntries entries counted across
 * all levels of nesting. EveryKind builds the sample list that the first two tests serialize.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/ProcessMessage.h"

using platform::engine::ListValue;
using platform::engine::ProcessMessage;
using platform::engine::Value;
using platform::engine::ValueType;

namespace {

ListValue EveryKind() {
  ListValue inner;
  inner.SetInt(0, 3);
  // The explicit length keeps the embedded NUL and the bytes after it. A plain literal would stop
  // at the NUL.
  inner.SetString(1, std::string("nul\0byte", 8));
  ListValue deeper;
  // Negative zero compares equal to 0.0, so the round trip test checks its sign bit separately.
  deeper.SetDouble(0, -0.0);
  inner.SetList(2, deeper);
  ListValue list;
  list.SetNull(0);
  list.SetBool(1, true);
  list.SetBool(2, false);
  list.SetInt(3, std::numeric_limits<std::int32_t>::min());
  list.SetInt(4, 7);
  list.SetDouble(5, 7.0);  // stays a double although it is integral
  list.SetDouble(6, 2.5);
  list.SetString(7, "中文 text");
  list.SetString(8, "");
  list.SetList(9, inner);
  list.SetList(10, ListValue());
  return list;
}

TEST(ProcessMessage, RoundTripKeepsEveryKindAndNesting) {
  const ProcessMessage original("COMMAND", EveryKind());
  const auto parsed = ProcessMessage::Parse(original.Serialize());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->GetName(), "COMMAND");
  const ListValue& args = parsed->GetArgumentList();
  EXPECT_EQ(args, original.GetArgumentList());
  EXPECT_EQ(args.GetType(0), ValueType::Null);
  EXPECT_EQ(args.GetType(4), ValueType::Int);
  EXPECT_EQ(args.GetType(5), ValueType::Double);
  EXPECT_EQ(args.GetInt(3), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(args.GetList(9).GetString(1), std::string("nul\0byte", 8));
  // signbit is used because EXPECT_EQ against 0.0 would pass even if the sign were lost.
  EXPECT_TRUE(std::signbit(args.GetList(9).GetList(2).GetDouble(0)));
  EXPECT_EQ(args.GetType(10), ValueType::List);
  EXPECT_EQ(args.GetList(10).GetSize(), 0u);
}

TEST(ProcessMessage, MalformedBytesAreRefused) {
  const std::string good = ProcessMessage("n", EveryKind()).Serialize();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string huge_count = ProcessMessage("n").Serialize();
  // The test reads the last four bytes of a message without arguments as its entry count, and
  // replaces them with a count far larger than the bytes that follow.
  huge_count.replace(huge_count.size() - 4, 4, "\xff\xff\xff\x7f");
  // An empty list also ends in its four-byte count. Raising it to one and appending a single kind
  // byte keeps the length consistent, so only the unknown kind can make Parse fail.
  std::string bad_kind = ProcessMessage("n", ListValue()).Serialize();
  bad_kind[bad_kind.size() - 4] = 1;  // one entry ...
  bad_kind += '\x09';                 // ... of an unknown kind
  const Case cases[] = {
      {"empty", ""},
      {"wrong magic", "XPM1" + good.substr(4)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"count beyond the data", huge_count},
      {"unknown kind", bad_kind},
  };
  // Each case has to fail on its own, and the streamed label names the case that did not.
  for (const Case& c : cases) EXPECT_FALSE(ProcessMessage::Parse(c.bytes)) << c.what;
}

TEST(ProcessMessage, NestingDeeperThanTheLimitIsRefused) {
  auto nested = [](int depth) {
    ListValue list;
    // The loop starts at 1 because the innermost empty list already counts as one level. nested(3)
    // wraps it twice, giving three levels.
    for (int i = 1; i < depth; ++i) {
      ListValue outer;
      outer.SetList(0, list);
      list = outer;
    }
    return ProcessMessage("deep", list).Serialize();
  };
  // The limit itself is accepted and one level more is refused, which pins the check to the exact
  // boundary.
  EXPECT_TRUE(ProcessMessage::Parse(nested(ProcessMessage::kMaxDepth)));
  EXPECT_FALSE(ProcessMessage::Parse(nested(ProcessMessage::kMaxDepth + 1)));
}

TEST(ProcessMessage, MoreEntriesThanTheCapAreRefusedNestedOnesCounted) {
  // Null entries: one byte each on the wire, the cheapest way to make the
  // receiver allocate.
  auto nulls = [](std::size_t count) {
    // SetSize fills the list with Null entries, each one byte on the wire.
    ListValue list;
    list.SetSize(count);
    return list;
  };
  const std::size_t cap = ProcessMessage::kMaxEntries;
  EXPECT_TRUE(ProcessMessage::Parse(ProcessMessage("flat", nulls(cap)).Serialize()));
  EXPECT_FALSE(ProcessMessage::Parse(ProcessMessage("flat", nulls(cap + 1)).Serialize()));
  // Two nested lists and the outer list's two entries: cap + 1 in all.
  ListValue outer;
  // This gives cap/2 nulls plus cap/2 - 1 nulls plus the outer list's two entries, which is one
  // over the cap.
  outer.SetList(0, nulls(cap / 2));
  outer.SetList(1, nulls(cap / 2 - 1));
  EXPECT_FALSE(ProcessMessage::Parse(ProcessMessage("nested", outer).Serialize()));
  // Dropping one more null brings the total down to the cap, which is accepted. This shows that
  // nested entries are added into one shared total.
  outer.SetList(1, nulls(cap / 2 - 2));
  EXPECT_TRUE(ProcessMessage::Parse(ProcessMessage("nested", outer).Serialize()));
}

TEST(ListValue, GettersConvertOnlyWhereSound) {
  ListValue list;
  list.SetDouble(0, 3e10);
  list.SetDouble(1, -2.9);
  list.SetBool(2, true);
  list.SetString(3, "12");
  EXPECT_EQ(list.GetInt(0), 0);  // out of range: no undefined conversion
  // A double converts by truncation toward zero, so -2.9 becomes -2, not -3.
  EXPECT_EQ(list.GetInt(1), -2);
  EXPECT_EQ(list.GetInt(2), 1);
  // A string is not parsed as a number, so "12" reads as 0.
  EXPECT_EQ(list.GetInt(3), 0);
  // An index past the end reads as Null instead of failing.
  EXPECT_EQ(list.GetType(99), ValueType::Null);
  // Setting index 5 on a four-entry list grows it to six entries, and the gap at index 4 holds
  // Null.
  list.SetString(5, "grown");
  EXPECT_EQ(list.GetSize(), 6u);
  EXPECT_EQ(list.GetType(4), ValueType::Null);
}

}  // namespace
