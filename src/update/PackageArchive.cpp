/*
 * Packs a folder tree into the flat package format and reads it back. Write lists and sorts the
 * tree, builds every header and file body in memory, and places the manifest entry directly after
 * the magic bytes. Reading starts with List, which bounds-checks each entry and records where its
 * data lies in the caller's bytes. ManifestText and MatchesManifest then check those entries, and
 * ExtractInto rebuilds the tree through descriptors opened one component at a time. Entries hold
 * offsets, not copies, so every later call must be given the same bytes that List read.
 */
#include "update/PackageArchive.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "update/PackageManifest.h"

namespace {

constexpr char kMagic[8] = {'V', 'T', 'U', 'P', 'K', 'G', '1', '\n'};
constexpr std::uint8_t kKindFile = 1;
constexpr std::uint8_t kKindFolder = 2;
// Caps a path's length both when an entry is read and in IsSafeRelativePath, so a damaged length
// field cannot make List copy a huge path.
constexpr std::uint32_t kMaxPathBytes = 4096;

// Appends the low byte first: the u32 0x01020304 becomes 04 03 02 01.
template <typename T>
void PutLittleEndian(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

template <typename T>
bool GetLittleEndian(std::string_view bytes, std::uint64_t& at, T& value) {
  // Written as two comparisons so that `bytes.size() - at` cannot wrap when `at` lies past the
  // end.
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
  value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // The cast to unsigned char comes first so a byte such as 0xff does not sign-extend into the
    // upper bits.
    value |= static_cast<T>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  at += sizeof(T);
  return true;
}

// For a 3-byte file "a" this gives 1 + 4 + 4 + 1 + 8 = 18 header bytes, and the caller appends the
// data after them.
std::string Header(std::uint8_t kind, std::uint32_t mode, const std::string& path, std::uint64_t size) {
  std::string out;
  out.push_back(static_cast<char>(kind));
  PutLittleEndian(out, mode);
  PutLittleEndian(out, static_cast<std::uint32_t>(path.size()));
  out += path;
  PutLittleEndian(out, size);
  return out;
}

std::string ReadAll(const std::filesystem::path& file, bool& ok) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // ok is false when the stream failed, as when the file could not be opened.
  ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

// Move-only owner of a descriptor, which it closes on destruction. Move assignment swaps, so the
// descriptor held before is closed when the moved-from temporary dies; ExtractInto relies on this
// to release each parent folder as it steps down.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens (creating when missing) the folder `name` inside `parent`, never
// through a link.
Fd OpenFolderBeneath(int parent, const std::string& name) {
  // With O_DIRECTORY and O_NOFOLLOW, a link or a file at `name` fails with an error other than
  // ENOENT, so it is neither followed nor replaced by a new folder. Only a truly absent name is
  // created and then opened again.
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && ::mkdirat(parent, name.c_str(), 0755) == 0) {
    fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return Fd(fd);
}

bool WriteAllTo(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // An interrupted write is retried. A zero-byte write counts as failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string PackageArchive::Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // For SHA-256, `length` comes back as 32, so the loop yields 64 digits, high nibble first: a
  // byte 0xa7 gives "a7".
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

namespace {

// Paths are UTF-8 by the format; anything else would be written under a
// name no manifest or log could state faithfully.
bool IsUtf8(const std::string& text) {
  // Accepts only shortest-form UTF-8 of scalar values. Lead bytes 0xC0, 0xC1 and above 0xF4 are
  // refused outright, and the decoded value must reach the smallest value for its length, stay at
  // or below 0x10FFFF and not be a surrogate. For example, E0 80 80 decodes to 0, which is below
  // 0x800, so it is refused.
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Refuses when fewer than `extra` bytes follow the lead: a two-byte lead as the last byte
    // leaves size - i = 1, which is not more than 1.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool PackageArchive::IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path.size() > kMaxPathBytes || path.front() == '/') return false;
  if (!IsUtf8(path)) return false;
  // A NUL byte passes IsUtf8, since it is below 0x80, so it is refused here together with
  // backslashes.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  // The loop runs once more after the last slash, so a trailing or doubled slash yields an empty
  // component and is refused. A "./" prefix yields "." and "a/../b" yields "..", and both are
  // refused too.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool PackageArchive::Write(const std::filesystem::path& source_folder, const std::filesystem::path& archive,
                           const std::string& kind, const std::string& version, std::string& error) {
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  // The iterator does not descend through linked folders. Any listing error fails the whole write
  // rather than packing part of the tree.
  for (auto it = std::filesystem::recursive_directory_iterator(source_folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    found.push_back(it->path());
  }
  if (ec) {
    error = "cannot list " + source_folder.string();
    return false;
  }
  // Paths compare component by component, so each folder sorts before everything inside it and the
  // archive lists a parent before its children. The order is also the same on every run.
  std::sort(found.begin(), found.end());
  PackageManifest manifest;
  manifest.product = PackageManifest::kProduct;
  manifest.kind = kind;
  manifest.version = version;
  std::string body;
  for (const std::filesystem::path& entry : found) {
    struct stat info {};
    // lstat reports a link as a link, so links match neither branch below and are left out. An
    // entry that vanished after the listing is skipped.
    if (::lstat(entry.c_str(), &info) != 0) continue;
    const std::string relative = entry.lexically_relative(source_folder).generic_string();
    // Only the permission bits are kept; set-id and sticky bits are dropped here.
    const std::uint32_t mode = info.st_mode & 0777;
    if (S_ISDIR(info.st_mode)) {
      body += Header(kKindFolder, mode, relative, 0);
    } else if (S_ISREG(info.st_mode)) {
      bool ok = false;
      const std::string data = ReadAll(entry, ok);
      if (!ok) {
        error = "cannot read " + entry.string();
        return false;
      }
      // The digest covers exactly the stored bytes and is keyed by the same "/"-separated path the
      // entry carries, so MatchesManifest can compare the two directly.
      manifest.files[relative] = Sha256Hex(data);
      body += Header(kKindFile, mode, relative, data.size());
      body += data;
    }
  }
  const std::string manifest_text = manifest.ToJson();
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out.write(kMagic, sizeof kMagic);
  // The manifest is the first entry after the magic bytes and does not appear in its own file map.
  const std::string manifest_header = Header(kKindFile, 0644, PackageManifest::kEntryName, manifest_text.size());
  out << manifest_header << manifest_text << body;
  out.flush();
  // The stream state after flush reflects the open, every write and the flush; the archive is not
  // synced here.
  if (!out) {
    error = "cannot write " + archive.string();
    return false;
  }
  return true;
}

bool PackageArchive::List(std::string_view bytes, std::vector<PackageEntry>& entries, std::string& error) {
  entries.clear();
  // Anything shorter than the magic bytes, or starting with other bytes, is refused before any
  // entry is read.
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    error = "not a package";
    return false;
  }
  std::uint64_t at = sizeof kMagic;
  // Each pass consumes one whole entry. Every length is checked against the bytes left, so the
  // loop ends exactly at the end of the buffer or with an error.
  while (at < bytes.size()) {
    const std::uint8_t kind = static_cast<std::uint8_t>(bytes[at++]);
    PackageEntry entry;
    std::uint32_t path_length = 0;
    if (!GetLittleEndian(bytes, at, entry.mode) || !GetLittleEndian(bytes, at, path_length) ||
        path_length > kMaxPathBytes || bytes.size() - at < path_length) {
      error = "damaged entry";
      return false;
    }
    entry.path.assign(bytes.data() + at, path_length);
    at += path_length;
    // The data must fit wholly within the remaining bytes; a size running past the end is reported
    // as damage.
    if (!GetLittleEndian(bytes, at, entry.size) || bytes.size() - at < entry.size) {
      error = "damaged entry";
      return false;
    }
    if (kind != kKindFile && kind != kKindFolder) {
      error = "unknown entry kind";
      return false;
    }
    // Checking each path here lets later steps split it on "/" and rely on every component being a
    // real, non-dot name.
    if (!IsSafeRelativePath(entry.path)) {
      error = "refused path: " + entry.path;
      return false;
    }
    entry.folder = kind == kKindFolder;
    // offset is the first data byte within `bytes`. A folder must have size 0, so its offset is
    // where the next entry starts.
    entry.offset = at;
    if (entry.folder && entry.size != 0) {
      error = "damaged entry";
      return false;
    }
    at += entry.size;
    entries.push_back(std::move(entry));
  }
  return true;
}

std::string_view PackageArchive::ManifestText(std::string_view bytes, const std::vector<PackageEntry>& entries) {
  for (const PackageEntry& entry : entries) {
    // The first file entry with the manifest's name is used; if there is none, the result is an
    // empty view.
    if (!entry.folder && entry.path == PackageManifest::kEntryName) return bytes.substr(entry.offset, entry.size);
  }
  return {};
}

bool PackageArchive::MatchesManifest(std::string_view bytes, const std::vector<PackageEntry>& entries,
                                     const PackageManifest& manifest, std::string& error, bool check_digests) {
  std::size_t listed = 0;
  for (const PackageEntry& entry : entries) {
    // Folders and the manifest entry itself carry no digest and are not counted.
    if (entry.folder || entry.path == PackageManifest::kEntryName) continue;
    const auto found = manifest.files.find(entry.path);
    if (found == manifest.files.end()) {
      error = "not in the manifest: " + entry.path;
      return false;
    }
    if (check_digests && Sha256Hex(bytes.substr(entry.offset, entry.size)) != found->second) {
      error = "digest differs from the manifest: " + entry.path;
      return false;
    }
    ++listed;
  }
  // Every counted entry matched a key of the manifest, so a count that differs from the manifest's
  // size refuses the package. For example, three listed files with two present gives 2 != 3.
  if (listed != manifest.files.size()) {
    error = "the package lacks files its manifest lists";
    return false;
  }
  return true;
}

bool PackageArchive::ExtractInto(std::string_view bytes, const std::vector<PackageEntry>& entries, int destination_fd,
                                 std::string& error, const PackageManifest* manifest) {
  for (const PackageEntry& entry : entries) {
    if (entry.path == PackageManifest::kEntryName) continue;
    // Walk the folders one component at a time, never through a link.
    std::vector<std::string> parts;
    // Splits the path on "/", so "bin/tool" gives {"bin", "tool"}. For entries from List, no part
    // is empty, "." or "..".
    for (std::size_t start = 0; start <= entry.path.size();) {
      std::size_t end = entry.path.find('/', start);
      if (end == std::string::npos) end = entry.path.size();
      parts.push_back(entry.path.substr(start, end - start));
      start = end + 1;
    }
    // A folder entry opens all its components, while a file opens all but its own name: one folder
    // for "bin/tool".
    const std::size_t folders = entry.folder ? parts.size() : parts.size() - 1;
    // The destination descriptor is duplicated so that replacing `current` while stepping down
    // never closes the caller's descriptor.
    Fd current(::fcntl(destination_fd, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < folders && current.get() >= 0; ++i)
      current = OpenFolderBeneath(current.get(), parts[i]);
    if (current.get() < 0) {
      error = "cannot create folder for " + entry.path + " (a link or file is in the way)";
      return false;
    }
    if (entry.folder) {
      ::fchmod(current.get(), (entry.mode & 0777) | 0700);
      continue;
    }
    const std::string& name = parts.back();
    if (manifest != nullptr) {
      const auto listed = manifest->files.find(entry.path);
      // The digest is compared before anything at the target is removed, so a mismatched file
      // leaves the earlier content in place.
      if (listed == manifest->files.end() || Sha256Hex(bytes.substr(entry.offset, entry.size)) != listed->second) {
        error = "digest differs from the manifest: " + entry.path;
        return false;
      }
    }
    // Whatever is at the target (a file or a link) is replaced, never
    // followed; a folder there stops the extraction.
    if (::unlinkat(current.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      error = "cannot replace " + entry.path;
      return false;
    }
    // O_EXCL with O_NOFOLLOW makes the create fail if anything appeared at the name after the
    // unlink, instead of writing through it. Mode 0600 keeps the file private until its data is
    // in.
    Fd file(::openat(current.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0 || !WriteAllTo(file.get(), bytes.substr(entry.offset, entry.size)) ||
        ::fchmod(file.get(), entry.mode & 0777) != 0 || ::fsync(file.get()) != 0) {
      error = "cannot write " + entry.path;
      return false;
    }
  }
  return true;
}

bool PackageArchive::Extract(const std::filesystem::path& archive, const std::filesystem::path& destination_folder,
                             std::string& error) {
  bool ok = false;
  const std::string bytes = ReadAll(archive, ok);
  if (!ok) {
    error = "cannot read " + archive.string();
    return false;
  }
  std::vector<PackageEntry> entries;
  if (!List(bytes, entries, error)) return false;
  Fd destination(::open(destination_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (destination.get() < 0) {
    error = "cannot open " + destination_folder.string();
    return false;
  }
  // No manifest is passed, so no digests are checked on this path.
  return ExtractInto(bytes, entries, destination.get(), error);
}
