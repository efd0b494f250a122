/*
 * Reads a picture's format, size, completeness and, for GIF, frame count straight from its bytes
 * without decoding. Read picks a parser by the leading signature. Each parser reads fixed offsets
 * or walks the format's blocks, and answers nothing when a size is zero or cannot be reached. A
 * header is marked complete only when the end mark or the declared length lies within the bytes.
 */
#include "native/viewer/PictureHeader.h"

#include <cstdint>

namespace native {

namespace {

unsigned Byte(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
unsigned Be16(std::string_view b, std::size_t at) { return Byte(b, at) << 8 | Byte(b, at + 1); }
unsigned Le16(std::string_view b, std::size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
unsigned Le24(std::string_view b, std::size_t at) { return Le16(b, at) | Byte(b, at + 2) << 16; }
std::uint32_t Be32(std::string_view b, std::size_t at) { return std::uint32_t{Be16(b, at)} << 16 | Be16(b, at + 2); }

std::optional<PictureHeader> Png(std::string_view b) {
  // The first chunk's type sits at 12, after the signature and its length; width and height follow
  // at 16 and 20.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  const std::uint32_t w = Be32(b, 16), h = Be32(b, 20);
  // The upper bound keeps both values within int.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
  PictureHeader header{"png", "png", static_cast<int>(w), static_cast<int>(h), 1, false};
  // Each chunk takes 12 bytes plus its data length. The walk stops without finding IEND once the
  // next chunk's length and type no longer fit.
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint64_t length = Be32(b, at);
    if (b.substr(at + 4, 4) == "IEND") {
      header.complete = true;
      break;
    }
    at += 12 + length;
  }
  return header;
}

std::optional<PictureHeader> Jpeg(std::string_view b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (Byte(b, at) != 0xFF) return std::nullopt;
    const unsigned marker = Byte(b, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan data before any frame header
    // The length counts its own two bytes, so a value under 2 is malformed, and the next marker
    // lies 2 + length further on.
    const unsigned length = Be16(b, at + 2);
    if (length < 2) return std::nullopt;
    const bool frame_header = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame_header) {
      if (at + 9 > b.size()) return std::nullopt;
      const int h = static_cast<int>(Be16(b, at + 5)), w = static_cast<int>(Be16(b, at + 7));
      if (w == 0 || h == 0) return std::nullopt;
      // Complete only when an end-of-image mark lies after this frame header; the search runs from
      // the end of the bytes.
      const std::size_t end = b.rfind("\xFF\xD9");
      return PictureHeader{"jpeg", "jpg", w, h, 1, end != std::string_view::npos && end > at};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Walks the blocks to count the images; a file cut short counts what is
// there and is not complete.
int GifFrames(std::string_view b, bool* complete) {
  std::size_t at = 13;
  // A global colour table follows the 13-byte header when the flag bit is set. It takes 3 bytes
  // times 2^(N+1) entries, so N = 7 skips 768 bytes.
  if (Byte(b, 10) & 0x80) at += 3u << ((Byte(b, 10) & 7) + 1);
  int frames = 0;
  auto skip_sub_blocks = [&] {
    while (at < b.size()) {
      const unsigned size = Byte(b, at);
      at += 1 + size;
      // A zero-size block ends the run. Running past the bytes answers false, and the caller stops
      // counting.
      if (size == 0) return true;
    }
    return false;
  };
  while (at < b.size()) {
    const unsigned kind = Byte(b, at);
    if (kind == 0x3B) {  // trailer
      *complete = true;
      break;
    }
    if (kind == 0x21) {  // extension: label, sub-blocks
      at += 2;
      if (!skip_sub_blocks()) break;
    } else if (kind == 0x2C) {  // image: descriptor, local colour table, code size, data
      if (at + 10 > b.size()) break;
      const unsigned flags = Byte(b, at + 9);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      // Skips the code-size byte ahead of the image data's sub-blocks. The frame is counted even
      // if those sub-blocks are cut short.
      at += 1;
      ++frames;
      if (!skip_sub_blocks()) break;
    } else {
      // Any other byte ends the walk, with complete left false.
      break;
    }
  }
  return frames;
}

std::optional<PictureHeader> Gif(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  const int w = static_cast<int>(Le16(b, 6)), h = static_cast<int>(Le16(b, 8));
  if (w == 0 || h == 0) return std::nullopt;
  bool complete = false;
  const int frames = GifFrames(b, &complete);
  return PictureHeader{"gif", "gif", w, h, frames, complete};
}

std::optional<PictureHeader> Webp(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  int w = 0, h = 0;
  if (chunk == "VP8 ") {
    w = static_cast<int>(Le16(b, 26) & 0x3FFF);
    h = static_cast<int>(Le16(b, 28) & 0x3FFF);
  } else if (chunk == "VP8L") {
    const std::uint32_t bits = Byte(b, 21) | Byte(b, 22) << 8 | Byte(b, 23) << 16 | std::uint32_t{Byte(b, 24)} << 24;
    // VP8L and VP8X store both sides less one, so those branches never give 0. Only the VP8 branch
    // can reach the zero check.
    w = static_cast<int>((bits & 0x3FFF) + 1);
    h = static_cast<int>(((bits >> 14) & 0x3FFF) + 1);
  } else if (chunk == "VP8X") {
    w = static_cast<int>(Le24(b, 24) + 1);
    h = static_cast<int>(Le24(b, 27) + 1);
  } else {
    return std::nullopt;
  }
  if (w == 0 || h == 0) return std::nullopt;
  // The RIFF length at 4 counts the bytes after the first 8, so the file is whole when that length
  // plus 8 fits.
  const std::uint64_t riff_size = Le16(b, 4) | std::uint64_t{Le16(b, 6)} << 16;
  return PictureHeader{"webp", "webp", w, h, 1, riff_size + 8 <= b.size()};
}

}  // namespace

std::optional<PictureHeader> PictureHeader::Read(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Png(bytes);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return Jpeg(bytes);
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) return Gif(bytes);
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return Webp(bytes);
  return std::nullopt;
}

}  // namespace native
