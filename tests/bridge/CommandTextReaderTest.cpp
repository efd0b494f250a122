// The two readers of command texts: what the quick one takes it must read
// exactly as the general JSON parser does, and everything else must reach
// the general parser.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bridge/browser/CommandTextReader.h"

namespace {

using Result = CommandTextReader::Result;

// Collects the codes in command order, so a case can be checked against one list; the cases expect
// -1 wherever the code is missing or is not an integer that fits 32 bits.
std::vector<int> Codes(const std::vector<CommandEntry>& commands) {
  std::vector<int> codes;
  for (const CommandEntry& command : commands) codes.push_back(command.code);
  return codes;
}

// Both readers on `text`; false (with a message) when the quick one takes
// it and reads it otherwise than the full one.
::testing::AssertionResult QuickAgreesWithFull(CommandTextReader& reader, const std::string& text, bool* taken) {
  std::vector<CommandEntry> quick;
  std::vector<CommandEntry> full;
  *taken = CommandTextReader::ReadQuick(text, &quick);
  // A declined text counts as agreement; the caller learns through taken whether a comparison was
  // made, which the mutation test counts.
  if (!*taken) return ::testing::AssertionSuccess();
  // Whatever the quick reader takes must also be accepted in full as commands; otherwise the quick
  // reader took a text the parser rejects.
  if (reader.ReadFull(text, &full) != Result::kCommands) {
    return ::testing::AssertionFailure() << "taken but not read in full: " << text;
  }
  if (quick.size() != full.size()) return ::testing::AssertionFailure() << "command count differs: " << text;
  for (std::size_t i = 0; i < quick.size(); ++i) {
    // Value equality includes the type: an int is not a uint or a double.
    if (quick[i].code != full[i].code || !(quick[i].param == full[i].param)) {
      return ::testing::AssertionFailure()
             << "command " << i << " differs: " << text << "\nquick " << quick[i].param.toStyledString() << "full "
             << full[i].param.toStyledString();
    }
  }
  return ::testing::AssertionSuccess();
}

// Every case must be taken by the quick reader, give the listed codes and match the full reader
// entry for entry.
TEST(CommandTextReader, PlainTextsAreReadQuicklyAndAsTheParserReadsThem) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  };
  // The cases cover non-object entries that are skipped (six entries, one command), non-integer or
  // missing codes giving -1, and range edges. 4294967496 is 2^32 + 200, so it gives -1 rather than
  // a wrapped 200. -2147483648 fits exactly, -0 gives 0, and an 18-digit code gives -1 while its
  // param still holds the same size of number.
  const Case cases[] = {
      {R"([{"code":109,"param":{"id":""}},{"code":202,"param":{"reason":"bench"}}])", {109, 202}},
      {R"([1, "x", null, true, [], {"code":200,"param":{}}])", {200}},
      {R"([{"code":"200","param":{}}, {"code":true,"param":{}}, {"code":{},"param":{}}, {"param":{}}])",
       {-1, -1, -1, -1}},
      {R"([{"code":4294967496,"param":{}}, {"code":-2147483648,"param":{}}, {"code":-0,"param":{}}])",
       {-1, -2147483648, 0}},
      {R"([{"code":123456789012345678,"param":{"n":-123456789012345678}}])", {-1}},
      // Repeated keys: the last one counts.
      {R"([{"param":{"a":1},"code":5,"param":{"b":[1,{"c":null},[]]},"code":7}])", {7}},
      {R"([{"code":100,"param":{"title":"消息盒子","left":-12,"modal":true,"x":false,"":""}}])", {100}},
      {R"([{"code":100}, {"code":100,"param":[]}, {"code":100,"param":"p"}])", {100, 100, 100}},
      {" \n\t[ ]\r\n", {}},
  };
  CommandTextReader reader;
  // Missing, array and string params still yield a command with its code, and surrounding
  // whitespace around an empty array yields none.
  for (const Case& c : cases) {
    std::vector<CommandEntry> commands;
    ASSERT_TRUE(CommandTextReader::ReadQuick(c.text, &commands)) << c.text;
    EXPECT_EQ(Codes(commands), c.codes) << c.text;
    bool taken = false;
    EXPECT_TRUE(QuickAgreesWithFull(reader, c.text, &taken));
  }
  std::vector<CommandEntry> commands;
  // cases[5] is the repeated-key text: the kept param is the last one, and its styled form shows
  // that nesting, null and the empty array survive.
  ASSERT_TRUE(CommandTextReader::ReadQuick(cases[5].text, &commands));
  EXPECT_EQ(commands[0].param.toStyledString(),
            "{\n\t\"b\" : \n\t[\n\t\t1,\n\t\t{\n\t\t\t\"c\" : null\n\t\t},\n\t\t[]\n\t]\n}\n");
}

// Each text here must be declined by the quick reader, while Read still gives the full parser's
// result and codes.
TEST(CommandTextReader, EverythingElseIsLeftToTheFullParser) {
  struct Case {
    std::string text;
    Result full;
    std::vector<int> codes;
  };
  // deep nests 41 arrays, which the full parser accepts; too_deep nests 151 and is reported as not
  // JSON.
  const std::string deep = "[" + std::string(40, '[') + std::string(40, ']') + R"(,{"code":1,"param":{}}])";
  const std::string too_deep = "[" + std::string(150, '[') + std::string(150, ']') + "]";
  // Comments, 200.0 and 2e2 read as 200 while 200.5 gives -1, a leading zero, a 19-digit code,
  // escapes, a raw newline in a string, a trailing comma, trailing text and a byte-order mark are
  // all left to the full parser.
  const Case cases[] = {
      {"/* c */ [{\"code\":200,\"param\":{}}] // end", Result::kCommands, {200}},
      {R"([{"code":200.0,"param":{}}, {"code":2e2,"param":{}}, {"code":200.5,"param":{}}])",
       Result::kCommands,
       {200, 200, -1}},
      {R"([{"code":0200,"param":{}}])", Result::kCommands, {200}},
      {R"([{"code":1234567890123456789,"param":{}}])", Result::kCommands, {-1}},
      {R"([{"code":1,"param":{"t":"a\"b\u4e2d"}}])", Result::kCommands, {1}},
      {"[{\"code\":1,\"param\":{\"t\":\"line\nbreak\"}}]", Result::kCommands, {1}},
      {R"([{"code":1,"param":{}},])", Result::kCommands, {1}},
      {R"([{"code":1,"param":{}}] trailing)", Result::kCommands, {1}},
      {"\xEF\xBB\xBF[{\"code\":1,\"param\":{}}]", Result::kCommands, {1}},
      {deep, Result::kCommands, {1}},
      {R"({"code":200,"param":{}})", Result::kNotAnArray, {}},
      {too_deep, Result::kNotJson, {}},
      {R"([{"code":200,"param":{}})", Result::kNotJson, {}},
      {"", Result::kNotJson, {}},
  };
  CommandTextReader reader;
  for (const Case& c : cases) {
    std::vector<CommandEntry> commands;
    EXPECT_FALSE(CommandTextReader::ReadQuick(c.text, &commands)) << c.text;
    EXPECT_EQ(reader.Read(c.text, &commands), c.full) << c.text;
    // Failing texts expect an empty list, so no partial commands may remain in the vector after
    // either reader.
    EXPECT_EQ(Codes(commands), c.codes) << c.text;
  }
}

// Mutated command texts: whenever the quick reader takes one, it must read
// it as the parser does. Fixed seed, so a failure repeats.
TEST(CommandTextReader, MutatedTextsTakenQuicklyReadAsTheParserReadsThem) {
  // The seeds include entries that are not objects, and one with param before code, so mutations
  // reach those paths too.
  const std::string seeds[] = {
      R"([{"code":109,"param":{"id":""}},{"code":202,"param":{"reason":"bench"}}])",
      R"([{"code":100,"param":{"id":"chat","url":"kvfs://webkvfs/chat.html","width":800,"modal":false}}])",
      R"([{"code":306,"param":{"groupIds":["a","b"],"isNew":true}},{"code":307,"param":{"groupInfos":[{"id":1},{}]}}])",
      R"([1,null,{"param":{"n":-12,"x":[true,false,null]},"code":5}])",
  };
  // The alphabet mixes structure, number characters, letters of the JSON literals, escape and
  // comment characters, control bytes and a lone non-ASCII byte.
  const std::string alphabet = "{}[]\",:0123456789-.eE tfnrula\\/*\n\t\x01\xC3";
  std::mt19937 random(20261213);
  CommandTextReader reader;
  int taken_count = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % std::size(seeds)];
    const int edits = 1 + static_cast<int>(random() % 3);
    // The loop stops on an emptied text, since text.size() is the modulus below.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      // Four edits: replace a byte, insert one, delete one, or copy a slice of up to 12 bytes from
      // elsewhere (substr stops at the end).
      switch (random() % 4) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 2: text.erase(at, 1); break;
        default: {
          const std::size_t length = 1 + random() % 12;
          text.insert(at, text.substr(random() % text.size(), length));
        }
      }
    }
    bool taken = false;
    // ASSERT stops at the first disagreement, so the message shows the text that caused it.
    ASSERT_TRUE(QuickAgreesWithFull(reader, text, &taken));
    taken_count += taken ? 1 : 0;
  }
  // Enough of them are still plain JSON for the comparison to mean something.
  EXPECT_GT(taken_count, 1000);
}

}  // namespace
