/*
 * Turns a command text into CommandEntry values in up to two passes. QuickParser moves one cursor
 * forward through the bytes and builds each object element's code and param directly, skipping
 * everything else. Any construct it does not accept makes it give up. Read then hands the whole
 * text to ReadFull, which clears the list again, parses through OutsideJson with byte and depth
 * limits, and takes code and param from the resulting tree.
 */
#include "bridge/browser/CommandTextReader.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>

#include "browser/JsonParam.h"
#include "core/OutsideJson.h"

namespace {

// Recursive descent over the plain-JSON subset described in the header.
// Every "false" means "not mine": the full reader decides about the text.
class QuickParser {
 public:
  // `at_` only ever moves forward; `end_` is fixed one past the last byte.
  explicit QuickParser(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool ReadCommands(std::vector<CommandEntry>* commands) {
    // Only whitespace may come before the outer '['. A top-level value that is not an array makes
    // the quick reader give up, and the full reader then answers kNotAnArray.
    SkipSpaces();
    if (!Take('[')) return false;
    SkipSpaces();
    if (!Take(']')) {
      for (;;) {
        if (!ReadElement(commands)) return false;
        SkipSpaces();
        if (Take(']')) break;
        if (!Take(',')) return false;
        SkipSpaces();
      }
    }
    SkipSpaces();
    return at_ == end_;  // text after the array: the full reader's rules
  }

 private:
  bool ReadElement(std::vector<CommandEntry>* commands) {
    // Elements that are not objects are still parsed, at depth 2, to find where they end, but they
    // add no entry.
    if (Peek() != '{') {
      Json::Value ignored;
      return ReadValue(&ignored, 2);
    }
    // The entry is added before its members are read. If the read then fails, ReadFull clears the
    // half-filled list.
    CommandEntry& entry = commands->emplace_back();
    return ReadMembers([this, &entry](std::string_view key) {
      // Keys are compared as raw bytes. Escaped keys never get here, because ReadString refuses
      // backslashes. The param sits at depth 3: the outer array is 1 and the element is 2.
      if (key == "code") return ReadCode(&entry.code);
      if (key == "param") return ReadValue(&entry.param, 3);
      Json::Value ignored;
      return ReadValue(&ignored, 3);
    });
  }

  // An object from its opening brace on; `read_value(key)` reads each
  // member's value (repeated keys are read again: the last one wins).
  template <class ReadMemberValue>
  bool ReadMembers(ReadMemberValue read_value) {
    // Steps over the '{' the caller has already peeked at.
    ++at_;
    SkipSpaces();
    if (Take('}')) return true;
    for (;;) {
      std::string_view key;
      if (!ReadString(&key)) return false;
      SkipSpaces();
      if (!Take(':')) return false;
      SkipSpaces();
      if (!read_value(key)) return false;
      SkipSpaces();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      SkipSpaces();
    }
  }

  bool ReadCode(int* code) {
    const char c = Peek();
    // A number becomes its value, or -1 outside int: 200 gives 200 and 3000000000 gives -1. 200.0
    // or 2e2 makes ReadInteger fail, and the full reader decides.
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::int64_t number = 0;
      if (!ReadInteger(&number)) return false;
      const bool in_range = number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
      *code = in_range ? static_cast<int>(number) : -1;
      return true;
    }
    // Strings, booleans, null, objects and arrays are no code.
    Json::Value ignored;
    if (!ReadValue(&ignored, 3)) return false;
    *code = -1;
    return true;
  }

  bool ReadValue(Json::Value* out, int depth) {
    // Anything nested deeper than 32 levels, counting the outer array as 1, goes to the full
    // reader, which allows up to kMaxNesting.
    if (depth > CommandTextReader::kQuickDepthLimit) return false;
    switch (Peek()) {
      case '{': return ReadObject(out, depth);
      case '[': return ReadArray(out, depth);
      case '"': {
        std::string_view text;
        if (!ReadString(&text)) return false;
        *out = Json::Value(text.data(), text.data() + text.size());
        return true;
      }
      case 't': return ReadWord("true", Json::Value(true), out);
      case 'f': return ReadWord("false", Json::Value(false), out);
      case 'n': return ReadWord("null", Json::Value(), out);
      // Anything else, such as '+', '.' or the end of the text (Peek gives '\0'), reaches
      // ReadInteger, which fails without digits.
      default: {
        std::int64_t number = 0;
        if (!ReadInteger(&number)) return false;
        *out = Json::Value(static_cast<Json::Int64>(number));
        return true;
      }
    }
  }

  bool ReadObject(Json::Value* out, int depth) {
    *out = Json::Value(Json::objectValue);
    return ReadMembers([out, depth, this](std::string_view key) {
      // demand creates the member or returns the existing one, so a repeated key's later value
      // overwrites the earlier one.
      return ReadValue(out->demand(key.data(), key.data() + key.size()), depth + 1);
    });
  }

  bool ReadArray(Json::Value* out, int depth) {
    ++at_;
    *out = Json::Value(Json::arrayValue);
    SkipSpaces();
    if (Take(']')) return true;
    for (;;) {
      // The item is appended before it is read. On failure the whole quick parse is abandoned, so
      // the partial array is never used.
      Json::Value& item = out->append(Json::Value());
      if (!ReadValue(&item, depth + 1)) return false;
      SkipSpaces();
      if (Take(']')) return true;
      if (!Take(',')) return false;
      SkipSpaces();
    }
  }

  // Raw bytes between quotes; escapes and control characters are the full
  // reader's.
  bool ReadString(std::string_view* text) {
    if (!Take('"')) return false;
    const char* start = at_;
    for (; at_ < end_; ++at_) {
      const unsigned char c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        *text = std::string_view(start, static_cast<std::size_t>(at_ - start));
        ++at_;
        return true;
      }
      // A backslash starts an escape whose decoding is left to the full reader. Raw bytes below
      // 0x20, NUL among them, make it give up too. Bytes from 0x80 up pass unchanged.
      if (c == '\\' || c < 0x20) return false;
    }
    return false;
  }

  // -?(0|[1-9][0-9]*) with at most 18 digits, so it fits without checks;
  // fractions, exponents, leading zeros and longer numbers are left over.
  bool ReadInteger(std::int64_t* number) {
    constexpr int kMaxDigits = 18;
    const bool negative = Take('-');
    const char* digits = at_;
    std::int64_t value = 0;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
      // Gives up at the 19th digit. Eighteen digits stay below 10^18, well under the int64 limit,
      // so value * 10 + digit cannot overflow.
      if (at_ - digits == kMaxDigits) return false;
      value = value * 10 + (*at_ - '0');
      ++at_;
    }
    const std::ptrdiff_t count = at_ - digits;
    // Rejects a lone "-", no digits at all, and leading zeros such as "012". "0" and "-0" pass.
    if (count == 0 || (count > 1 && *digits == '0')) return false;
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    *number = negative ? -value : value;
    return true;
  }

  bool ReadWord(std::string_view word, Json::Value value, Json::Value* out) {
    // Needs the whole word to be present. Letters after it, as in "trueX", make the caller's next
    // Take fail.
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    *out = std::move(value);
    return true;
  }

  void SkipSpaces() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }
  // At the end of the text it gives '\0', which matches none of the characters the parser expects.
  char Peek() const { return at_ < end_ ? *at_ : '\0'; }
  bool Take(char c) {
    if (at_ < end_ && *at_ == c) {
      ++at_;
      return true;
    }
    return false;
  }

  const char* at_;
  const char* const end_;
};

}  // namespace

CommandTextReader::Result CommandTextReader::Read(std::string_view text, std::vector<CommandEntry>* commands) {
  // Any give-up falls through to ReadFull, which clears whatever the quick reader left in the
  // list.
  if (ReadQuick(text, commands)) return Result::kCommands;
  return ReadFull(text, commands);
}

bool CommandTextReader::ReadQuick(std::string_view text, std::vector<CommandEntry>* commands) {
  commands->clear();
  return QuickParser(text).ReadCommands(commands);
}

CommandTextReader::Result CommandTextReader::ReadFull(std::string_view text, std::vector<CommandEntry>* commands) {
  commands->clear();
  // Any failure, including exceeding 64 MiB or 100 levels of nesting, yields kNotJson.
  auto parsed = OutsideJson::Parse(text, nullptr, {.max_bytes = kMaxTextBytes, .max_depth = kMaxNesting});
  if (!parsed) return Result::kNotJson;
  Json::Value root = std::move(*parsed);
  if (!root.isArray()) return Result::kNotAnArray;
  // Reserves room for every element, including ones that are skipped because they are not objects.
  commands->reserve(root.size());
  for (Json::Value& element : root) {
    if (!element.isObject()) continue;
    CommandEntry& entry = commands->emplace_back();
    const Json::Value* code = nullptr;
    for (auto member = element.begin(), end = element.end(); member != end; ++member) {
      const char* name_end = nullptr;
      const char* name = member.memberName(&name_end);
      const std::string_view key(name, static_cast<std::size_t>(name_end - name));
      if (key == "code") {
        code = &*member;
      } else if (key == "param") {
        // The param is moved out of `root` by swapping, not copied. `root` is a local value that
        // is discarded on return.
        entry.param.swap(*member);
      }
    }
    // A missing "code" gives -1; otherwise json_param::AsInt decides, with -1 as the fallback.
    entry.code = code ? json_param::AsInt(*code).value_or(-1) : -1;
  }
  return Result::kCommands;
}
