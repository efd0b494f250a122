/*
 * Turns a ProcessMessage into bytes and back in the little-endian wire form. Serialize writes the
 * magic, then the name through PutBytes, then the arguments through the recursive PutList. Parse
 * checks the magic, and a Reader then walks the same layout with a cursor, checking the bytes left
 * before each read. The Reader keeps one running count of entries across all nested lists, so
 * kMaxEntries caps the message as a whole, not each list.
 */
#include "platform/engine/ProcessMessage.h"

#include <bit>
#include <cstring>

namespace platform::engine {

namespace {

constexpr char kMagic[4] = {'V', 'P', 'M', '1'};

void PutU32(std::string& out, std::uint32_t v) {
  // Writes the lowest byte first whatever the host's byte order, e.g. 0x01020304 becomes 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutBytes(std::string& out, const std::string& s) {
  // A four-byte length precedes the raw bytes and no terminator follows, so strings may hold NUL
  // bytes.
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

void PutList(std::string& out, const ListValue& list) {
  PutU32(out, static_cast<std::uint32_t>(list.GetSize()));
  for (std::size_t i = 0; i < list.GetSize(); ++i) {
    const Value& v = list.Get(i);
    // The kind byte is the ValueType's position in the enum, matching the numbering the reader
    // switches on.
    out.push_back(static_cast<char>(v.GetType()));
    switch (v.GetType()) {
      case ValueType::Null: break;
      case ValueType::Bool: out.push_back(v.GetBool() ? 1 : 0); break;
      // Negative ints travel as their two's-complement bits, e.g. -1 as ff ff ff ff, and the
      // reader casts them back.
      case ValueType::Int: PutU32(out, static_cast<std::uint32_t>(v.GetInt())); break;
      // bit_cast keeps the exact IEEE bits, including -0.0 and NaN payloads.
      case ValueType::Double: PutU64(out, std::bit_cast<std::uint64_t>(v.GetDouble())); break;
      case ValueType::String: PutBytes(out, v.GetString()); break;
      case ValueType::List: PutList(out, v.GetList()); break;
    }
  }
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool U8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<std::uint8_t>(bytes_[pos_++])) << (8 * i);
    return true;
  }
  bool U64(std::uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<std::uint8_t>(bytes_[pos_++])) << (8 * i);
    return true;
  }
  bool Bytes(std::string& s) {
    std::uint32_t n = 0;
    // Checking the bytes left before assign keeps a length such as 0xffffffff in a short message
    // from reading past the end.
    if (!U32(n) || left() < n) return false;
    s.assign(bytes_, pos_, n);
    pos_ += n;
    return true;
  }
  bool List(ListValue& list, int depth) {
    // Parse starts at depth 1, so with kMaxDepth 64 the top list plus 63 nested levels pass and a
    // 65th level fails.
    if (depth > ProcessMessage::kMaxDepth) return false;
    std::uint32_t count = 0;
    // Every entry takes at least one byte: a count beyond that is a lie
    // and must not drive a huge allocation.
    if (!U32(count) || count > left() || count > ProcessMessage::kMaxEntries - entries_) return false;
    // The subtraction above runs before this addition, so entries_ never passes kMaxEntries; e.g.
    // with 65,000 counted, a list claiming 600 fails because only 536 remain.
    entries_ += count;
    // SetSize fills every slot with null, so a Null entry needs no step and every other kind
    // overwrites slot i.
    list.SetSize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint8_t kind = 0;
      if (!U8(kind)) return false;
      switch (static_cast<ValueType>(kind)) {
        case ValueType::Null: break;
        case ValueType::Bool: {
          std::uint8_t b = 0;
          // Only 0 and 1 pass, so each bool has exactly one byte form.
          if (!U8(b) || b > 1) return false;
          list.SetBool(i, b == 1);
          break;
        }
        case ValueType::Int: {
          std::uint32_t v = 0;
          if (!U32(v)) return false;
          list.SetInt(i, static_cast<std::int32_t>(v));
          break;
        }
        case ValueType::Double: {
          std::uint64_t v = 0;
          if (!U64(v)) return false;
          list.SetDouble(i, std::bit_cast<double>(v));
          break;
        }
        case ValueType::String: {
          std::string s;
          if (!Bytes(s)) return false;
          list.SetString(i, std::move(s));
          break;
        }
        case ValueType::List: {
          ListValue nested;
          if (!List(nested, depth + 1)) return false;
          list.SetList(i, std::move(nested));
          break;
        }
        // Kind bytes that name no ValueType (6 and above) reject the whole message.
        default: return false;
      }
    }
    return true;
  }
  std::size_t left() const { return bytes_.size() - pos_; }
  void Skip(std::size_t n) { pos_ += n; }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
  std::size_t entries_ = 0;  // in all lists read so far
};

}  // namespace

std::string ProcessMessage::Serialize() const {
  // Output starts with the four magic bytes; the name follows at once.
  std::string out(kMagic, sizeof kMagic);
  PutBytes(out, name_);
  PutList(out, arguments_);
  return out;
}

std::optional<ProcessMessage> ProcessMessage::Parse(const std::string& bytes) {
  // The magic is compared before any Reader is built, so bytes of another format are rejected
  // without further reading.
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  Reader reader(bytes);
  reader.Skip(sizeof kMagic);
  ProcessMessage message;
  // Requiring left() == 0 makes padding, or two messages joined together, fail instead of yielding
  // the first.
  if (!reader.Bytes(message.name_) || !reader.List(message.arguments_, 1) || reader.left() != 0) return std::nullopt;
  return message;
}

}  // namespace platform::engine
