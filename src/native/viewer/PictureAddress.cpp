/*
 * Pure string helpers that turn a picture address into what the viewer needs: a scheme test that
 * ignores case, the last path segment, a download URL built on the address's origin, a name with
 * path-breaking characters replaced, and the picture's place in a conversation group. DownloadUrl,
 * the cache name and IndexInGroup all start from LastSegment, so the address's final segment is
 * what identifies the picture.
 */
#include "native/viewer/PictureAddress.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace native {

namespace {

// The text's letters are lowered and compared with the prefix as given, so the prefix must already
// be lower case.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool PictureAddress::IsNetworkAddress(const std::string& address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

std::string PictureAddress::LastSegment(const std::string& address) {
  const std::size_t slash = address.rfind('/');
  return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string PictureAddress::DownloadUrl(const std::string& address) {
  std::string origin;
  const std::size_t scheme_end = address.find("://");
  if (scheme_end != std::string::npos) {
    const std::size_t path = address.find('/', scheme_end + 3);
    // With no "/" after the host the whole address is the origin; with no "://" at all the origin
    // stays empty and the URL begins with "/microblog/filesvr/".
    origin = path == std::string::npos ? address : address.substr(0, path);
  }
  std::string url = origin + "/microblog/filesvr/" + LastSegment(address);
  if (address.find("?original") == std::string::npos) url += "?original";
  return url;
}

std::string PictureAddress::SafeName(const std::string& text) {
  std::string name = text;
  for (char& c : name) {
    if (std::string_view("\\/:*?<>\"|").find(c) != std::string_view::npos) c = '_';
  }
  // An empty name also passes all_of and so becomes "_".
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) name.insert(0, "_");
  return name;
}

// With no "_" find gives npos, and the whole id is the key.
std::string PictureAddress::FileKey(const std::string& file_id) { return file_id.substr(0, file_id.find('_')); }

std::optional<std::size_t> PictureAddress::IndexInGroup(const std::vector<PictureRecord>& group,
                                                        const std::string& address, std::int64_t send_time) {
  const std::string key = FileKey(LastSegment(address));
  for (std::size_t i = 0; i < group.size(); ++i) {
    // Both the key and the send time must match; the first match wins.
    if (FileKey(group[i].file_id) == key && group[i].send_time == send_time) return i;
  }
  return std::nullopt;
}

}  // namespace native
