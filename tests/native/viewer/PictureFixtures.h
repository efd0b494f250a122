#pragma once
// Small pictures made on the spot for the viewer's tests: two-colour PNGs
// and JPEGs (left half one colour, right half another), a JPEG turned by
// its EXIF orientation, a hand-written animated GIF, and a PNG whose header
// claims a huge size.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <cstdlib>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/PictureFrame.h"

namespace vt::test {

struct Colour {
  std::uint8_t r, g, b;
};

inline GdkPixbuf* TwoColourPixbuf(int width, int height, Colour left, Colour right) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = x < width / 2 ? left : right;
      guint8* p = pixels + y * stride + x * 3;
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  return pixbuf;
}

inline std::string Encode(GdkPixbuf* pixbuf, const char* type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  if (std::string(type) == "jpeg") {
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, "quality", "95", nullptr);
  } else {
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

inline std::string TwoColourPng(int width, int height, Colour left, Colour right) {
  return Encode(TwoColourPixbuf(width, height, left, right), "png");
}
inline std::string TwoColourJpeg(int width, int height, Colour left, Colour right) {
  return Encode(TwoColourPixbuf(width, height, left, right), "jpeg");
}

// An EXIF block (big-endian TIFF, one entry: Orientation) put right after
// the JPEG's start marker.
inline std::string WithExifOrientation(const std::string& jpeg, int orientation) {
  std::string tiff("MM\0*\0\0\0\x08", 8);
  tiff += std::string("\0\x01", 2);                    // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, count 1
  tiff += std::string("\0", 1) + static_cast<char>(orientation) + std::string("\0\0", 2);
  tiff += std::string("\0\0\0\0", 4);  // no next directory
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// A GIF of `colours.size()` frames of width x height, frame i filled with
// colour i, each shown `delay_cs` hundredths of a second, looping.
inline std::string SolidFramesGif(int width, int height, const std::vector<Colour>& colours, int delay_cs = 10) {
  auto le16 = [](std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  std::string gif = "GIF89a";
  le16(gif, width);
  le16(gif, height);
  gif += static_cast<char>(0x81);  // global table of 4 entries
  gif += '\0';
  gif += '\0';
  for (int i = 0; i < 4; ++i) {
    const Colour c = i < static_cast<int>(colours.size()) ? colours[i] : Colour{0, 0, 0};
    gif += static_cast<char>(c.r);
    gif += static_cast<char>(c.g);
    gif += static_cast<char>(c.b);
  }
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
  for (std::size_t f = 0; f < colours.size(); ++f) {
    gif += std::string("\x21\xF9\x04\x04", 4);  // graphic control: dispose "do not"
    le16(gif, delay_cs);
    gif += std::string("\0\0", 2);
    gif += '\x2C';
    le16(gif, 0);
    le16(gif, 0);
    le16(gif, width);
    le16(gif, height);
    gif += '\0';
    gif += '\x02';  // minimum code size
    // 3-bit codes: a clear code before every two pixels keeps the width.
    std::vector<int> codes;
    for (int p = 0; p < width * height; ++p) {
      if (p % 2 == 0) codes.push_back(4);
      codes.push_back(static_cast<int>(f % 4));
    }
    codes.push_back(5);
    std::string data;
    unsigned bits = 0, count = 0;
    for (int code : codes) {
      bits |= static_cast<unsigned>(code) << count;
      count += 3;
      while (count >= 8) {
        data += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        count -= 8;
      }
    }
    if (count) data += static_cast<char>(bits & 0xFF);
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      gif += static_cast<char>(block.size());
      gif += block;
    }
    gif += '\0';
  }
  gif += '\x3B';
  return gif;
}

// A PNG signature and header chunk claiming width x height, then nothing.
inline std::string PngClaimingSize(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string chunk = "IHDR";
  be32(chunk, width);
  be32(chunk, height);
  chunk += std::string("\x08\x02\0\0\0", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  be32(png, 13);
  png += chunk;
  be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
  return png;
}

// The colour of a frame's pixel (premultiplied ARGB32, opaque pictures).
inline Colour PixelAt(const platform::toolkit::PictureFrame& frame, int x, int y) {
  const auto* row = reinterpret_cast<const std::uint32_t*>(frame.pixels.data() + y * frame.stride);
  const std::uint32_t p = row[x];
  return Colour{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
}

// Close enough for JPEG's rounding.
inline bool Near(Colour a, Colour b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace vt::test
