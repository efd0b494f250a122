/*
 * Turns the manifest entry's JSON into a PackageManifest and back, and decides whether a manifest
 * may replace a running version. Parse checks every field, file path and digest, and it refuses
 * the whole manifest at the first fault with a reason prefixed by "manifest: ". ToJson writes the
 * compact form that PackageArchive::Write stores. RefusalFor gives the first reason that applies,
 * or an empty string.
 */
#include "update/PackageManifest.h"

#include <json/json.h>

#include "core/OutsideJson.h"
#include "core/VersionOrder.h"
#include "update/PackageArchive.h"

namespace {

bool IsSha256Hex(const std::string& text) {
  // Requires exactly 64 lower-case hex digits, the form Sha256Hex produces; upper-case digests are
  // refused.
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Names and versions are short printable ASCII: they are compared, logged
// and shown to the person.
bool IsPlainWord(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    // Bytes of 0x80 and above fall outside 0x21 to 0x7E whether char is signed or not, and so does
    // the space, so a word holds neither spaces nor non-ASCII.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::optional<PackageManifest> PackageManifest::Parse(std::string_view text, std::string* error) {
  std::string reason;
  const std::optional<Json::Value> root = OutsideJson::ParseObject(text, &reason);
  auto refuse = [&](const std::string& why) -> std::optional<PackageManifest> {
    if (error) *error = "manifest: " + why;
    return std::nullopt;
  };
  if (!root) return refuse(reason);
  PackageManifest manifest;
  for (const auto& [key, out] : {std::pair<const char*, std::string*>{"product", &manifest.product},
                                 {"kind", &manifest.kind},
                                 {"version", &manifest.version}}) {
    const Json::Value& value = (*root)[key];
    // Each of the three keys must hold a plain word of 1 to 64 characters. The first key that does
    // not is named in the reason.
    if (!value.isString() || !IsPlainWord(value.asString())) return refuse(std::string("no plain \"") + key + "\"");
    *out = value.asString();
  }
  const Json::Value& files = (*root)["files"];
  if (!files.isObject()) return refuse("no file list");
  for (const std::string& path : files.getMemberNames()) {
    const Json::Value& digest = files[path];
    // The manifest's own name is refused because MatchesManifest never counts that entry, so
    // listing it would make the counts differ. An empty file list passes.
    if (!PackageArchive::IsSafeRelativePath(path) || path == kEntryName) return refuse("refused path " + path);
    if (!digest.isString() || !IsSha256Hex(digest.asString())) return refuse("bad digest for " + path);
    manifest.files[path] = digest.asString();
  }
  return manifest;
}

std::string PackageManifest::ToJson() const {
  Json::Value root(Json::objectValue);
  root["product"] = product;
  root["kind"] = kind;
  root["version"] = version;
  Json::Value list(Json::objectValue);
  for (const auto& [path, digest] : files) list[path] = digest;
  root["files"] = list;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Without indentation the text is compact, and since jsoncpp keeps object keys sorted, the same
  // manifest always gives the same text.
  return Json::writeString(builder, root);
}

// Checks run in the order product, kind, version, and only the first failing check is reported.
std::string PackageManifest::RefusalFor(std::string_view wanted_kind, std::string_view current_version) const {
  if (product != kProduct) return "the package is for another product (" + product + ")";
  if (kind != wanted_kind)
    return "the package is a " + kind + " package, not a " + std::string(wanted_kind) + " package";
  if (!VersionOrder::IsNewer(current_version, version)) {
    return "the package's version " + version + " is not newer than " + std::string(current_version);
  }
  return {};
}
