#pragma once
// The signed description a package carries inside itself, as the entry
// ".package-manifest.json" (never extracted):
//   {"product": "veltrion", "kind": "application" | "web",
//    "version": "<version code or web version>",
//    "files": {"<path>": "<SHA-256, 64 lower-case hex digits>", ...}}
// The package signature covers it, so unlike the server's version
// description it can be trusted to say what the package is: the updater and
// the engine refuse a package for another product or kind, one that is not
// newer than what runs, and one whose files differ from the list.
// Thread rules: a plain value.
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct PackageManifest {
  static constexpr const char* kEntryName = ".package-manifest.json";
  static constexpr const char* kProduct = "veltrion";
  static constexpr const char* kKindApplication = "application";
  static constexpr const char* kKindWeb = "web";

  std::string product;
  std::string kind;
  std::string version;
  std::map<std::string, std::string> files;  // path -> SHA-256 hex

  // Outside text (it comes out of a downloaded package): nullopt with a
  // reason for anything that is not a complete manifest.
  static std::optional<PackageManifest> Parse(std::string_view text, std::string* error = nullptr);
  std::string ToJson() const;
  // Why a package with this manifest may not replace `current_version` of
  // `kind`; empty when it may.
  std::string RefusalFor(std::string_view kind, std::string_view current_version) const;
};
