#include "core/OutsideJson.h"

#include <json/reader.h>

#include <exception>
#include <memory>

namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

int OutsideJson::NestingDepth(std::string_view text, int stop_above) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > stop_above) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::optional<Json::Value> OutsideJson::Parse(std::string_view text, std::string* error,
                                              const OutsideJsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    SetError(error, "the text is " + std::to_string(text.size()) + " bytes, more than the limit of " +
                        std::to_string(limits.max_bytes));
    return std::nullopt;
  }
  if (NestingDepth(text, limits.max_depth) > limits.max_depth) {
    SetError(error, "the text nests deeper than " + std::to_string(limits.max_depth) + " levels");
    return std::nullopt;
  }
  try {
    Json::CharReaderBuilder builder;
    // One more than ours: our scan already refused anything deeper, so the
    // library's own limit is never what stops a text.
    builder["stackLimit"] = limits.max_depth + 1;
    builder["rejectDupKeys"] = false;
    // Comments are allowed but not kept: a value written back out (an
    // answer, a settings file) must not carry a sender's comment, which the
    // compact writer would put on the value's own line and so comment the
    // value out.
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string reader_errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &reader_errors)) {
      SetError(error, reader_errors.empty() ? "the text is not JSON" : "the text is not JSON: " + reader_errors);
      return std::nullopt;
    }
    return root;
  } catch (const std::exception& e) {
    SetError(error, std::string("the text could not be read: ") + e.what());
  } catch (...) {
    SetError(error, "the text could not be read");
  }
  return std::nullopt;
}

std::optional<Json::Value> OutsideJson::ParseObject(std::string_view text, std::string* error,
                                                    const OutsideJsonLimits& limits) {
  auto value = Parse(text, error, limits);
  if (!value) return std::nullopt;
  if (!value->isObject()) {
    SetError(error, "the text is JSON but not an object");
    return std::nullopt;
  }
  return value;
}
