#pragma once
// The one reader for JSON that came from outside the program: a page, a file
// a page can write, a server, another program or a peer. Outside text must
// never end the process, so the reader
//   - refuses text larger than `max_bytes` before looking at it,
//   - refuses nesting deeper than `max_depth` with a linear scan before the
//     JSON library sees the text (the library throws past its own limit),
//   - catches anything the library still throws,
// and reports a plain-language reason in `error`.
// Thread rules: stateless; any thread.
#include <json/value.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct OutsideJsonLimits {
  // Large enough for every settings file, server answer and page request we
  // know of; callers with bigger legitimate texts pass their own.
  std::size_t max_bytes = 8 * 1024 * 1024;
  int max_depth = 64;
};

class OutsideJson {
 public:
  // Any JSON value; nullopt (and `error` set) when the text is refused.
  static std::optional<Json::Value> Parse(std::string_view text, std::string* error = nullptr,
                                          const OutsideJsonLimits& limits = {});
  // Only a JSON object counts; anything else is refused with a reason.
  static std::optional<Json::Value> ParseObject(std::string_view text, std::string* error = nullptr,
                                                const OutsideJsonLimits& limits = {});
  // The deepest nesting of arrays and objects outside strings, stopping as
  // soon as `stop_above` is passed (so a hostile text costs one pass at most).
  static int NestingDepth(std::string_view text, int stop_above);
};
