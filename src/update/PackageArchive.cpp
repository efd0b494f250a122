#include "update/PackageArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

constexpr char kMagic[8] = {'V', 'T', 'U', 'P', 'K', 'G', '1', '\n'};
constexpr std::uint8_t kKindFile = 1;
constexpr std::uint8_t kKindFolder = 2;
constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::size_t kCopyChunkBytes = 1 << 20;

template <typename T>
void PutLittleEndian(std::ostream& out, T value) {
  std::array<char, sizeof(T)> bytes{};
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  out.write(bytes.data(), bytes.size());
}

template <typename T>
bool GetLittleEndian(std::istream& in, T& value) {
  std::array<unsigned char, sizeof(T)> bytes{};
  if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return false;
  value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[i]) << (8 * i);
  return true;
}

bool WriteEntry(std::ostream& out, std::uint8_t kind, std::uint32_t mode, const std::string& path,
                const std::filesystem::path& file, std::uint64_t size, std::string& error) {
  out.put(static_cast<char>(kind));
  PutLittleEndian(out, mode);
  PutLittleEndian(out, static_cast<std::uint32_t>(path.size()));
  out.write(path.data(), static_cast<std::streamsize>(path.size()));
  PutLittleEndian(out, size);
  if (kind != kKindFile) return static_cast<bool>(out);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(kCopyChunkBytes);
  std::uint64_t left = size;
  while (left > 0 && in) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(chunk));
    if (static_cast<std::size_t>(in.gcount()) != chunk) break;
    out.write(buffer.data(), static_cast<std::streamsize>(chunk));
    left -= chunk;
  }
  if (left != 0) {
    error = "cannot read " + file.string();
    return false;
  }
  return static_cast<bool>(out);
}

}  // namespace

bool PackageArchive::IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path.size() > kMaxPathBytes || path.front() == '/') return false;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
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
                           std::string& error) {
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + archive.string();
    return false;
  }
  out.write(kMagic, sizeof kMagic);
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(source_folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) {
    error = "cannot list " + source_folder.string();
    return false;
  }
  std::sort(entries.begin(), entries.end());
  for (const std::filesystem::path& entry : entries) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) continue;
    const std::string relative = entry.lexically_relative(source_folder).generic_string();
    const std::uint32_t mode = info.st_mode & 0777;
    bool ok = true;
    if (S_ISDIR(info.st_mode)) {
      ok = WriteEntry(out, kKindFolder, mode, relative, entry, 0, error);
    } else if (S_ISREG(info.st_mode)) {
      ok = WriteEntry(out, kKindFile, mode, relative, entry, static_cast<std::uint64_t>(info.st_size), error);
    }
    if (!ok) {
      if (error.empty()) error = "cannot write " + archive.string();
      return false;
    }
  }
  out.flush();
  if (!out) {
    error = "cannot write " + archive.string();
    return false;
  }
  return true;
}

bool PackageArchive::Extract(const std::filesystem::path& archive, const std::filesystem::path& destination_folder,
                             std::string& error) {
  std::ifstream in(archive, std::ios::binary);
  std::array<char, sizeof kMagic> magic{};
  if (!in || !in.read(magic.data(), magic.size()) || !std::equal(magic.begin(), magic.end(), kMagic)) {
    error = "not a package";
    return false;
  }
  std::vector<char> buffer(kCopyChunkBytes);
  while (true) {
    const int kind = in.get();
    if (kind == std::char_traits<char>::eof()) return true;
    std::uint32_t mode = 0;
    std::uint32_t path_length = 0;
    std::uint64_t size = 0;
    if (!GetLittleEndian(in, mode) || !GetLittleEndian(in, path_length) || path_length > kMaxPathBytes) {
      error = "damaged entry";
      return false;
    }
    std::string path(path_length, '\0');
    if (!in.read(path.data(), path_length) || !GetLittleEndian(in, size)) {
      error = "damaged entry";
      return false;
    }
    if (!IsSafeRelativePath(path)) {
      error = "refused path: " + path;
      return false;
    }
    const std::filesystem::path target = destination_folder / path;
    std::error_code ec;
    if (kind == kKindFolder) {
      std::filesystem::create_directories(target, ec);
      if (ec || !std::filesystem::is_directory(target)) {
        error = "cannot create folder " + path;
        return false;
      }
      ::chmod(target.c_str(), (mode & 0777) | 0700);
      continue;
    }
    if (kind != kKindFile) {
      error = "unknown entry kind";
      return false;
    }
    std::filesystem::create_directories(target.parent_path(), ec);
    // A link or folder at the target is never followed or written through.
    if (std::filesystem::is_symlink(target) || std::filesystem::is_directory(target)) {
      std::filesystem::remove_all(target, ec);
    } else {
      std::filesystem::remove(target, ec);
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot create " + path;
      return false;
    }
    std::uint64_t left = size;
    bool ok = true;
    while (left > 0 && ok) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!in.read(buffer.data(), static_cast<std::streamsize>(chunk))) {
        ok = false;
        break;
      }
      std::size_t written = 0;
      while (written < chunk) {
        const ssize_t n = ::write(fd, buffer.data() + written, chunk - written);
        if (n <= 0) {
          ok = false;
          break;
        }
        written += static_cast<std::size_t>(n);
      }
      left -= chunk;
    }
    ok = ::fchmod(fd, mode & 0777) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      error = "cannot write " + path;
      return false;
    }
  }
}
