#pragma once
// Script text built from outside data on both halves of the gtk engine.
// Thread rules: pure functions.
#include <optional>
#include <string>

namespace platform::gtk {

// A double-quoted script string literal holding `text` exactly (quotes,
// backslashes, control characters and line separators escaped).
std::string JsStringLiteral(const std::string& text);

// For "javascript:CODE" the percent-decoded CODE; nullopt for other URLs.
std::optional<std::string> JavascriptUrlCode(const std::string& url);

}  // namespace platform::gtk
