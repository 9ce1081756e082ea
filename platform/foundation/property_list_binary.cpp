// The binary property-list format ("bplist00"): a reader that checks every
// offset, size and reference against the buffer before using it, and a
// writer with minimal reference and offset sizes.
//
// Layout: the magic, the objects, a table of object offsets, and a 32-byte
// trailer (6 unused bytes, offset size, reference size, object count, top
// object, offset-table position; numbers big-endian).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

#include "foundation/property_list_private.h"
#include "foundation/strings.h"

namespace foundation::detail {

namespace {

// The trailer sits at the very end of the file, so the reader finds it by counting back this many
// bytes from the end, and the writer appends it last.
constexpr std::size_t kTrailerSize = 32;
// Bounds the recursion of readObject. The top object is read at depth 0, so an object at depth 512
// is still accepted and one at depth 513 is refused.
constexpr int kMaxDepth = 512;

// The high nibble gives the type and the low nibble a size or length, so most of these values are
// combined with a low nibble by OR. Null, false, true, fill and date are complete bytes and must
// match as a whole.
enum Marker : std::uint8_t {
  kMarkerNull = 0x00,
  kMarkerFalse = 0x08,
  kMarkerTrue = 0x09,
  kMarkerFill = 0x0F,
  kMarkerInteger = 0x10,
  kMarkerReal = 0x20,
  kMarkerDate = 0x33,
  kMarkerData = 0x40,
  kMarkerASCIIString = 0x50,
  kMarkerUTF16String = 0x60,
  kMarkerUID = 0x80,
  kMarkerArray = 0xA0,
  kMarkerOrderedSet = 0xB0,
  kMarkerSet = 0xC0,
  kMarkerDictionary = 0xD0,
};

// Does no bounds check of its own: the caller must have proved that n bytes lie at p. With n above
// 8 the leading bytes would be shifted out of the result. The bytes 0x01 0x2C give 1 << 8 | 0x2C =
// 300.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Any n other than 4 is read as 8 bytes, so callers settle the size first. The bits are assembled
// as an integer and then copied, which makes the result independent of the machine's byte order
// and of the alignment of p.
double readDouble(const std::uint8_t* p, std::size_t n) {
  if (n == 4) {
    std::uint32_t bits = static_cast<std::uint32_t>(readBigEndian(p, 4));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::uint64_t bits = readBigEndian(p, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// --- Reader ---------------------------------------------------------------------

class Reader {
 public:
  // Keeps only a pointer into bytes, so the buffer must outlive the reader. read() checks the
  // trailer and fills the fields that the other methods rely on for their bounds; none of them may
  // run before it.
  Reader(std::string_view bytes, Error* error)
      : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()), error_(error) {}

  std::optional<Value> read() {
    // The size test comes first so that memcmp never reads past a short buffer.
    if (size_ < 8 || std::memcmp(p_, kBinaryPropertyListMagic.data(), 8) != 0) {
      if (size_ >= 8 && std::memcmp(p_, "bplist", 6) == 0)
        return fail("Unknown binary property-list version \"" + std::string(reinterpret_cast<const char*>(p_) + 6, 2) +
                    "\"");
      return fail("Not a binary property list (no bplist00 header)");
    }
    // The smallest possible file has the 8-byte magic, one table byte and the trailer, 41 bytes.
    // Passing this also keeps the subtractions of kTrailerSize below from wrapping.
    if (size_ < 8 + 1 + kTrailerSize) return fail(format("The file is too short (%zu bytes) to hold a trailer", size_));
    const std::uint8_t* trailer = p_ + size_ - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    std::uint64_t topObject = readBigEndian(trailer + 16, 8);
    std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    // The range 1 to 8 does two jobs: the size is a divisor in the table check below, and
    // readBigEndian can hold no more than 8 bytes.
    if (offsetSize_ < 1 || offsetSize_ > 8) return fail(format("Offset size %u in the trailer is invalid", offsetSize_));
    if (refSize_ < 1 || refSize_ > 8) return fail(format("Object reference size %u in the trailer is invalid", refSize_));
    if (objectCount == 0) return fail("The trailer counts no objects");
    if (topObject >= objectCount)
      return fail(format("The top object %llu is not below the object count %llu", ull(topObject), ull(objectCount)));
    // Objects lie between the header and the offset table, the table between
    // them and the trailer.
    std::uint64_t tableEnd = size_ - kTrailerSize;
    // The table cannot start before 9, because at least one object byte must follow the magic.
    if (tableOffset < 9 || tableOffset > tableEnd)
      return fail(format("The offset table position %llu lies outside the file", ull(tableOffset)));
    // Dividing the room instead of multiplying the count avoids overflow with a huge count. In a
    // 100-byte file tableEnd is 68; a table at 50 with 2-byte offsets has room for (68 - 50) / 2 =
    // 9 entries.
    if (objectCount > (tableEnd - tableOffset) / offsetSize_)
      return fail(format("The offset table of %llu entries does not fit before the trailer", ull(objectCount)));
    // A reference size too small for the object count cannot name every object.
    if (refSize_ < 8 && objectCount > (std::uint64_t{1} << (8 * refSize_)))
      return fail(format("Reference size %u cannot address %llu objects", refSize_, ull(objectCount)));
    table_ = p_ + tableOffset;
    objectsEnd_ = static_cast<std::size_t>(tableOffset);
    objectCount_ = static_cast<std::size_t>(objectCount);
    // Allocated only after the count was checked against the file size, so a false count in the
    // trailer cannot ask for a huge vector.
    onPath_.assign(objectCount_, false);
    // Shared references make a tree larger than the file; the budget stops
    // a small file from expanding without bound.
    budget_ = 16u * 1024 * 1024 + 64 * static_cast<std::uint64_t>(size_);
    return readObject(static_cast<std::size_t>(topObject), 0);
  }

 private:
  static unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

  // Returning nullopt_t lets methods with different optional types all end with "return
  // fail(...)". The text must not be empty, since its last character is inspected to add the full
  // stop.
  std::nullopt_t fail(const std::string& what) {
    setError(error_, propertyListReadError(what + (what.back() == '.' ? "" : ".")));
    return std::nullopt;
  }
  std::nullopt_t failAt(std::size_t object, std::size_t offset, const std::string& what) {
    return fail(format("Object %zu at offset %zu: %@", object, offset, what));
  }

  // Compares before subtracting, because the unsigned budget would otherwise wrap to a huge value.
  // A refused cost leaves the budget as it was.
  bool spend(std::uint64_t cost) {
    if (cost > budget_) return false;
    budget_ -= cost;
    return true;
  }

  // Reads the length of a container, data or string: the marker's low nibble,
  // or for 0xF an integer object that follows. *pos moves past it.
  std::optional<std::uint64_t> readLength(std::size_t object, std::size_t offset, std::size_t* pos) {
    std::uint8_t low = p_[offset] & 0x0F;
    *pos = offset + 1;
    // Lengths 0 to 14 sit in the marker itself: 0x53 is an ASCII string of 3 bytes, and *pos is
    // then the byte right after the marker.
    if (low != 0x0F) return low;
    if (*pos >= objectsEnd_) return failAt(object, offset, "the length runs past the objects");
    std::uint8_t marker = p_[*pos];
    if ((marker & 0xF0) != kMarkerInteger || (marker & 0x0F) > 3)
      return failAt(object, offset, "the length is not an integer of 1, 2, 4 or 8 bytes");
    // The nibble is the power of two of the size: 0 to 3 mean 1, 2, 4 and 8 bytes.
    std::size_t n = std::size_t{1} << (marker & 0x0F);
    // The check above showed *pos below objectsEnd_, so this subtraction cannot wrap.
    if (n > objectsEnd_ - *pos - 1) return failAt(object, offset, "the length runs past the objects");
    std::uint64_t length = readBigEndian(p_ + *pos + 1, n);
    // Eight-byte integers are signed in this format, so a set top bit means a negative number.
    // Shorter ones are unsigned and need no such test.
    if (n == 8 && length > static_cast<std::uint64_t>(INT64_MAX)) return failAt(object, offset, "negative length");
    *pos += 1 + n;
    return length;
  }

  // Checks that count items of unit bytes fit between pos and the table.
  bool fits(std::size_t pos, std::uint64_t count, std::size_t unit) const {
    // The first test guards the subtraction and the division avoids computing count * unit, which
    // could overflow for a length taken from the file.
    return pos <= objectsEnd_ && count <= (objectsEnd_ - pos) / unit;
  }

  // The object number must already be below objectCount_, or the table read would leave the table.
  // read() checks this for the top object and reference() for all others.
  std::optional<std::size_t> objectOffset(std::size_t object) {
    std::uint64_t offset = readBigEndian(table_ + object * offsetSize_, offsetSize_);
    // The lower bound keeps objects out of the magic. The upper bound means that the marker byte
    // at least can be read, and that objectsEnd_ - offset - 1 in the callers does not wrap.
    if (offset < 8 || offset >= objectsEnd_)
      return fail(format("Object %zu has offset %llu outside the object area", object, ull(offset)));
    return static_cast<std::size_t>(offset);
  }

  // The caller has checked with fits() that the refSize_ bytes at this position lie in the object
  // area; only the number read there is judged here. object and offset name the container in the
  // error.
  std::optional<std::size_t> reference(std::size_t object, std::size_t offset, std::size_t at) {
    std::uint64_t ref = readBigEndian(p_ + at, refSize_);
    if (ref >= objectCount_)
      return failAt(object, offset, format("reference %llu is not below the object count %zu", ull(ref), objectCount_));
    return static_cast<std::size_t>(ref);
  }

  std::optional<Value> readObject(std::size_t object, int depth) {
    if (depth > kMaxDepth) return fail(format("Containers are nested more than %d deep", kMaxDepth));
    // Charged for each visit, not once per object: an array that is referenced ten times is
    // decoded and paid for ten times.
    if (!spend(64)) return fail("The property list expands to too many values through shared references");
    auto maybeOffset = objectOffset(object);
    if (!maybeOffset) return std::nullopt;
    std::size_t offset = *maybeOffset;
    std::uint8_t marker = p_[offset];
    std::uint8_t low = marker & 0x0F;
    switch (marker & 0xF0) {
      case 0x00:
        if (marker == kMarkerFalse) return Value(false);
        if (marker == kMarkerTrue) return Value(true);
        if (marker == kMarkerNull) return failAt(object, offset, "null objects are not supported");
        if (marker == kMarkerFill) return failAt(object, offset, "fill bytes are not an object");
        return failAt(object, offset, format("unknown marker 0x%02x", marker));
      case kMarkerInteger: {
        // Nibbles 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
        if (low > 4) return failAt(object, offset, format("integer of %u bytes", 1u << low));
        std::size_t n = std::size_t{1} << low;
        if (n > objectsEnd_ - offset - 1) return failAt(object, offset, "the integer runs past the objects");
        const std::uint8_t* bytes = p_ + offset + 1;
        if (n == 16) {
          // A 128-bit two's-complement integer: unsigned 64-bit values are
          // written this way (high half zero); a negative one fits when the
          // high half only extends the sign of the low half.
          std::uint64_t high = readBigEndian(bytes, 8), lowHalf = readBigEndian(bytes + 8, 8);
          if (high == 0) return Value(static_cast<unsigned long long>(lowHalf));
          // For -1 both halves are all ones and the low half is the answer. With an all-ones high
          // half but a clear top bit in the low half, the number lies below INT64_MIN and is
          // refused.
          if (high != UINT64_MAX || !(lowHalf >> 63))
            return failAt(object, offset, "the 128-bit integer does not fit a 64-bit integer");
          return Value(static_cast<std::int64_t>(lowHalf));
        }
        // 1, 2 and 4 bytes are unsigned, 8 bytes signed.
        return Value(static_cast<std::int64_t>(readBigEndian(bytes, n)));
      }
      case kMarkerReal: {
        // Only float (nibble 2, 4 bytes) and double (nibble 3, 8 bytes) are accepted; a float is
        // widened to double.
        if (low != 2 && low != 3) return failAt(object, offset, format("real of %u bytes", 1u << low));
        std::size_t n = std::size_t{1} << low;
        if (n > objectsEnd_ - offset - 1) return failAt(object, offset, "the real runs past the objects");
        return Value(readDouble(p_ + offset + 1, n));
      }
      case 0x30:
        if (marker != kMarkerDate) return failAt(object, offset, format("unknown marker 0x%02x", marker));
        if (8 > objectsEnd_ - offset - 1) return failAt(object, offset, "the date runs past the objects");
        return Value(Date(readDouble(p_ + offset + 1, 8)));
      case kMarkerData: {
        std::size_t pos;
        auto length = readLength(object, offset, &pos);
        if (!length) return std::nullopt;
        // The length must be proved to fit before the copy below forms pointers from it.
        if (!fits(pos, *length, 1)) return failAt(object, offset, "the data runs past the objects");
        if (!spend(*length)) return fail("The property list expands to too many values through shared references");
        return Value(Data(p_ + pos, p_ + pos + *length));
      }
      case kMarkerASCIIString: {
        std::size_t pos;
        auto length = readLength(object, offset, &pos);
        if (!length) return std::nullopt;
        if (!fits(pos, *length, 1)) return failAt(object, offset, "the string runs past the objects");
        if (!spend(*length)) return fail("The property list expands to too many values through shared references");
        // Once every byte is known to be below 0x80 the bytes are valid UTF-8 as they stand and
        // can be copied without conversion.
        for (std::size_t i = 0; i < *length; ++i)
          if (p_[pos + i] >= 0x80) return failAt(object, offset, "an ASCII string holds a byte above 0x7f");
        return Value(std::string(reinterpret_cast<const char*>(p_ + pos), static_cast<std::size_t>(*length)));
      }
      case kMarkerUTF16String: {
        std::size_t pos;
        auto length = readLength(object, offset, &pos);
        if (!length) return std::nullopt;
        // The length counts 16-bit units, not bytes or characters, hence the unit size of 2.
        if (!fits(pos, *length, 2)) return failAt(object, offset, "the string runs past the objects");
        // One unit becomes at most 3 bytes of UTF-8, and a surrogate pair 4 bytes for 2 units, so
        // this is an upper bound on the result. The product cannot overflow because fits() has
        // already limited the length to half the object area.
        if (!spend(*length * 3)) return fail("The property list expands to too many values through shared references");
        auto text = utf16ToUTF8(p_ + pos, static_cast<std::size_t>(*length));
        if (!text) return failAt(object, offset, "the UTF-16 string holds an unpaired surrogate");
        return Value(std::move(*text));
      }
      case kMarkerUID:
        return failAt(object, offset, "UID objects are not supported");
      case kMarkerArray:
        return readArray(object, offset, depth);
      case kMarkerDictionary:
        return readDictionary(object, offset, depth);
      case kMarkerOrderedSet:
      case kMarkerSet:
        return failAt(object, offset, "sets are not supported");
      default:
        return failAt(object, offset, format("unknown marker 0x%02x", marker));
    }
  }

  static std::optional<std::string> utf16ToUTF8(const std::uint8_t* p, std::size_t units) {
    return utf16BytesToUTF8(p, units, /*bigEndian=*/true);
  }

  // Marks the container as being read, so a reference back to it (a cycle)
  // is found; cleared on the way out, since a container may be shared.
  struct PathMark {
    std::vector<bool>& marks;
    std::size_t object;
    // Being a destructor, this runs on every early return of the readers below as well as on
    // success.
    ~PathMark() { marks[object] = false; }
  };

  std::optional<Value> readArray(std::size_t object, std::size_t offset, int depth) {
    if (onPath_[object]) return failAt(object, offset, "the array contains itself");
    std::size_t pos;
    auto count = readLength(object, offset, &pos);
    if (!count) return std::nullopt;
    // Also bounds the reserve below, as the count can no longer exceed what the file has room for.
    if (!fits(pos, *count, refSize_)) return failAt(object, offset, "the array's references run past the objects");
    onPath_[object] = true;
    PathMark mark{onPath_, object};
    Array array;
    array.reserve(static_cast<std::size_t>(*count));
    for (std::size_t i = 0; i < *count; ++i) {
      auto ref = reference(object, offset, pos + i * refSize_);
      if (!ref) return std::nullopt;
      // Tested before descending, so the error names the array that holds the reference back, and
      // the recursion ends at once instead of running to the depth limit.
      if (onPath_[*ref]) return failAt(object, offset, "the array contains itself");
      auto item = readObject(*ref, depth + 1);
      if (!item) return std::nullopt;
      array.push_back(std::move(*item));
    }
    return Value(std::move(array));
  }

  std::optional<Value> readDictionary(std::size_t object, std::size_t offset, int depth) {
    if (onPath_[object]) return failAt(object, offset, "the dictionary contains itself");
    std::size_t pos;
    auto count = readLength(object, offset, &pos);
    if (!count) return std::nullopt;
    // The first test keeps *count * 2 from wrapping; a wrapped product could pass fits() with a
    // false small value.
    if (*count > static_cast<std::uint64_t>(INT64_MAX) / 2 || !fits(pos, *count * 2, refSize_))
      return failAt(object, offset, "the dictionary's references run past the objects");
    onPath_[object] = true;
    PathMark mark{onPath_, object};
    Dictionary dictionary;
    std::size_t n = static_cast<std::size_t>(*count);
    for (std::size_t i = 0; i < n; ++i) {
      auto keyRef = reference(object, offset, pos + i * refSize_);
      if (!keyRef) return std::nullopt;
      // All n key references come first, then the n values in the same order. With n = 3, 2-byte
      // references and pos = 100, key 1 is at 102 and its value at 100 + (3 + 1) * 2 = 108.
      auto valueRef = reference(object, offset, pos + (n + i) * refSize_);
      if (!valueRef) return std::nullopt;
      if (onPath_[*keyRef] || onPath_[*valueRef]) return failAt(object, offset, "the dictionary contains itself");
      auto key = readObject(*keyRef, depth + 1);
      if (!key) return std::nullopt;
      if (!key->isString())
        return failAt(object, offset, format("key %zu is of type %s, not a string", i, typeName(key->type())));
      // The entry is made before its value is read, so a duplicate key is refused without decoding
      // the value. The slot is filled before the next key goes in; nested reads work on
      // dictionaries of their own.
      auto [slot, inserted] = dictionary.tryEmplace(*key->string());
      if (!inserted) return failAt(object, offset, "duplicate dictionary key \"" + *key->string() + "\"");
      auto item = readObject(*valueRef, depth + 1);
      if (!item) return std::nullopt;
      *slot = std::move(*item);
    }
    return Value(std::move(dictionary));
  }

  const std::uint8_t* p_;
  std::size_t size_;
  Error* error_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  const std::uint8_t* table_ = nullptr;
  // Equal to the position of the offset table: the exclusive end for every marker, payload and
  // reference.
  std::size_t objectsEnd_ = 0;
  std::size_t objectCount_ = 0;
  // One flag per object number, set only while that container is being read.
  std::vector<bool> onPath_;
  std::uint64_t budget_ = 0;
};

// --- Writer ---------------------------------------------------------------------

unsigned bytesFor(std::uint64_t maxValue) {
  if (maxValue < (1u << 8)) return 1;
  if (maxValue < (1u << 16)) return 2;
  if (maxValue <= UINT32_MAX) return 4;
  return 8;
}

// A template because it fills both std::string and Data, whose element types differ. Bytes of v
// above the lowest n are dropped silently, so n must be large enough, as bytesFor makes it.
template <class Out>
void appendBigEndian(std::uint64_t v, unsigned n, Out& out) {
  for (unsigned i = n; i-- > 0;) out.push_back(static_cast<typename Out::value_type>(v >> (8 * i) & 0xFF));
}

void appendInteger(std::int64_t v, std::string& out) {
  // Non-negative values take the fewest bytes of 1, 2 or 4 (read unsigned);
  // negative ones and larger ones take 8 (read signed). Unsigned values above
  // INT64_MAX take 16 (appendUnsignedInteger).
  if (v >= 0 && v <= static_cast<std::int64_t>(UINT32_MAX)) {
    unsigned n = bytesFor(static_cast<std::uint64_t>(v));
    // The low nibble is the power of two of the size. 200 becomes 0x10 0xC8 and 300 becomes 0x11
    // 0x01 0x2C.
    out += static_cast<char>(kMarkerInteger | (n == 1 ? 0 : n == 2 ? 1 : 2));
    appendBigEndian(static_cast<std::uint64_t>(v), n, out);
  } else {
    // -1 becomes 0x13 and eight 0xFF bytes. In a shorter form it would be read back as a positive
    // number.
    out += static_cast<char>(kMarkerInteger | 3);
    appendBigEndian(static_cast<std::uint64_t>(v), 8, out);
  }
}

void appendUnsignedInteger(std::uint64_t v, std::string& out) {
  out += static_cast<char>(kMarkerInteger | 4);
  // The zero high half is what the reader tests to take the low half as unsigned.
  appendBigEndian(0, 8, out);
  appendBigEndian(v, 8, out);
}

void appendMarker(std::uint8_t type, std::uint64_t length, std::string& out) {
  // A length of exactly 15 must take the long form, since nibble 0xF announces a separate integer.
  // An array of 14 items starts with 0xAE, one of 15 with 0xAF 0x10 0x0F.
  if (length < 15) {
    out += static_cast<char>(type | length);
  } else {
    out += static_cast<char>(type | 0x0F);
    appendInteger(static_cast<std::int64_t>(length), out);
  }
}

void appendDouble(double d, std::string& out) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  appendBigEndian(bits, 8, out);
}

// Decodes valid UTF-8 (checked before writing) into UTF-16 code units.
std::vector<std::uint16_t> utf16Units(std::string_view s) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t n;
    // The lead byte supplies the first bits of the code point, and n is the number of continuation
    // bytes, each adding 6 bits. These are read without a bounds check, which is why the text must
    // be valid UTF-8.
    if (c < 0x80) { cp = c; n = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 2; }
    else { cp = c & 0x07; n = 3; }
    for (std::size_t k = 1; k <= n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n + 1;
    // Code points beyond 16 bits become a surrogate pair. For U+1F600 the remainder is 0xF600; its
    // upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return units;
}

void appendString(std::string_view s, std::string& out) {
  bool ascii = true;
  // The loop variable is unsigned on purpose: with a signed char, bytes from 0x80 up would be
  // negative and pass as ASCII. An empty string counts as ASCII.
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) {
    appendMarker(kMarkerASCIIString, s.size(), out);
    out.append(s);
    return;
  }
  auto units = utf16Units(s);
  // The length is in code units: "é" is two bytes of UTF-8 but one unit, written as 0x61 0x00
  // 0xE9.
  appendMarker(kMarkerUTF16String, units.size(), out);
  for (auto u : units) appendBigEndian(u, 2, out);
}

// Works in two steps. add() collects objects and their references in memory; finish() then writes
// them out, because the width of a reference depends on the final number of objects. Object
// numbers are indexes into objects_ and do not change once given out.
class Writer {
 public:
  // Numbers the objects depth first, the container before its contents (for
  // a dictionary its keys, then its values); equal scalars share one object.
  std::size_t add(const Value& value) {
    switch (value.type()) {
      case Value::Type::Array: {
        std::size_t index = newContainer();
        // Gathered locally because nested containers append their own references to refs_ during
        // the recursion; a container's references must lie there in one unbroken run.
        std::vector<std::size_t> refs;
        refs.reserve(value.array()->size());
        for (const auto& item : *value.array()) refs.push_back(add(item));
        finishContainer(index, kMarkerArray, refs);
        return index;
      }
      case Value::Type::Dictionary: {
        std::size_t index = newContainer();
        const auto& dictionary = *value.dictionary();
        std::vector<std::size_t> refs;
        refs.reserve(2 * dictionary.size());
        for (auto [key, item] : dictionary) {
          // The key is encoded at the end of scalars_ first, and addScalar then keeps or drops
          // those bytes. A key used in many dictionaries, or equal to a string value, is thus
          // stored once.
          std::size_t start = scalars_.size();
          appendString(key, scalars_);
          refs.push_back(addScalar(start));
        }
        // Must walk the entries in the same order as the key loop, because a key and its value are
        // matched by position alone.
        for (auto [key, item] : dictionary) refs.push_back(add(item));
        finishContainer(index, kMarkerDictionary, refs);
        return index;
      }
      default: {
        std::size_t start = scalars_.size();
        appendScalar(value, scalars_);
        return addScalar(start);
      }
    }
  }

  // Needs at least one object, so add() must have run first; top is the number it returned.
  Data finish(std::size_t top) {
    // The largest reference is the count less one, so 256 objects still fit 1-byte references.
    unsigned refSize = bytesFor(objects_.size() - 1);
    Data out;
    out.reserve(8 + scalars_.size() + containerBytes_.size() + refs_.size() * refSize + objects_.size() * 8 + 32);
    out.insert(out.end(), kBinaryPropertyListMagic.begin(), kBinaryPropertyListMagic.end());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const auto& object : objects_) {
      // Offsets count from the start of the file, so the first object is at 8, just after the
      // magic.
      offsets.push_back(out.size());
      const std::string& bytes = object.container ? containerBytes_ : scalars_;
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(object.start),
                 bytes.begin() + static_cast<std::ptrdiff_t>(object.start + object.length));
      for (std::size_t i = 0; i < object.refCount; ++i) appendBigEndian(refs_[object.refStart + i], refSize, out);
    }
    std::uint64_t tableOffset = out.size();
    // Objects are laid out one after another, so the last offset is the largest and decides the
    // width for the whole table.
    unsigned offsetSize = bytesFor(offsets.back());
    for (auto offset : offsets) appendBigEndian(offset, offsetSize, out);
    // The trailer starts here and must come to exactly 32 bytes: 6 zeros, 2 size bytes and three
    // 8-byte numbers.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    appendBigEndian(objects_.size(), 8, out);
    appendBigEndian(top, 8, out);
    appendBigEndian(tableOffset, 8, out);
    return out;
  }

 private:
  // An object's bytes (marker and payload, or a container's marker and
  // length) lie in scalars_ or containerBytes_; a container's references
  // in refs_.
  struct Object {
    // Chooses the string that start and length index. Positions are kept rather than pointers
    // because both strings move in memory as they grow.
    bool container = false;
    std::size_t start = 0, length = 0;
    std::size_t refStart = 0, refCount = 0;
  };

  static void appendScalar(const Value& value, std::string& out) {
    switch (value.type()) {
      case Value::Type::Boolean: out += static_cast<char>(*value.boolean() ? kMarkerTrue : kMarkerFalse); break;
      case Value::Type::Integer:
        // Values that integer() cannot give are written in the 16-byte unsigned form.
        if (auto i = value.integer()) appendInteger(*i, out);
        else appendUnsignedInteger(*value.unsignedInteger(), out);
        break;
      case Value::Type::Real:
        // Reals are always written as 8-byte doubles, so no precision is lost.
        out += static_cast<char>(kMarkerReal | 3);
        appendDouble(*value.real(), out);
        break;
      case Value::Type::Date:
        out += static_cast<char>(kMarkerDate);
        appendDouble(value.date()->timeIntervalSinceReferenceDate(), out);
        break;
      case Value::Type::Data:
        appendMarker(kMarkerData, value.data()->size(), out);
        out.append(reinterpret_cast<const char*>(value.data()->data()), value.data()->size());
        break;
      case Value::Type::String: appendString(*value.string(), out); break;
      default: break;  // null and containers never come here
    }
  }

  // For scalar objects only, as it looks in scalars_. The view is valid only until that string
  // next changes.
  std::string_view bytesOf(const Object& o) const { return std::string_view(scalars_).substr(o.start, o.length); }

  std::uint32_t hashOf(std::string_view bytes) const { return hashBytes(bytes, seed_); }

  // The scalar just appended to scalars_ from `start` on becomes an object,
  // unless an equal one exists: then those bytes are dropped again and the
  // existing object is answered. Equal scalars are found through an
  // open-addressing table of object numbers and hashes.
  std::size_t addScalar(std::size_t start) {
    std::string_view bytes = std::string_view(scalars_).substr(start);
    // Keeps the table at most three quarters full, so the probe loop always meets a free slot and
    // ends. An empty table grows to 64 slots on the first call; with 48 scalars stored the next
    // call gives 4 * 49 = 196 > 192 and doubles it.
    if (4 * (scalarCount_ + 1) > 3 * table_.size()) growTable();
    std::uint32_t hash = hashOf(bytes);
    // Works as a modulus because table sizes are powers of two: 64, then doubled.
    std::size_t mask = table_.size() - 1;
    std::size_t i = hash & mask;
    for (; table_[i].object != kFree; i = (i + 1) & mask) {
      // The hash only saves comparisons; the bytes decide. They include the marker, so the integer
      // 1, the real 1.0 and true remain separate objects.
      if (table_[i].hash == hash && bytesOf(objects_[table_[i].object]) == bytes) {
        scalars_.resize(start);
        return table_[i].object;
      }
    }
    table_[i] = Slot{static_cast<std::uint32_t>(objects_.size()), hash};
    ++scalarCount_;
    objects_.push_back(Object{false, start, scalars_.size() - start, 0, 0});
    return objects_.size() - 1;
  }

  void growTable() {
    std::vector<Slot> old(std::max<std::size_t>(64, table_.size() * 2), Slot{kFree, 0});
    old.swap(table_);
    std::size_t mask = table_.size() - 1;
    // Stored hashes are reused, so no scalar is read again. The entries are already distinct, so
    // only a free slot has to be found, not an equal one.
    for (const Slot& s : old) {
      if (s.object == kFree) continue;
      std::size_t i = s.hash & mask;
      while (table_[i].object != kFree) i = (i + 1) & mask;
      table_[i] = s;
    }
  }

  // Takes the number before the contents are added, which puts a container ahead of them. The
  // fields remain zero until finishContainer fills them in.
  std::size_t newContainer() {
    objects_.push_back(Object{true, 0, 0, 0, 0});
    return objects_.size() - 1;
  }

  void finishContainer(std::size_t index, std::uint8_t type, const std::vector<std::size_t>& refs) {
    // This reference holds because nothing is added to objects_ in this method. Callers keep an
    // index instead, since their nested add() calls may move the vector.
    Object& o = objects_[index];
    // Inner containers finish before outer ones, so these bytes are not in the order of object
    // numbers; the position must be recorded here.
    o.start = containerBytes_.size();
    // A dictionary's length counts pairs, not references: 3 entries have 6 references and the
    // marker 0xD3.
    appendMarker(type, type == kMarkerDictionary ? refs.size() / 2 : refs.size(), containerBytes_);
    o.length = containerBytes_.size() - o.start;
    o.refStart = refs_.size();
    o.refCount = refs.size();
    refs_.insert(refs_.end(), refs.begin(), refs.end());
  }

  static constexpr std::uint32_t kFree = UINT32_MAX;
  struct Slot {
    std::uint32_t object;  // kFree or a scalar's object number
    std::uint32_t hash;
  };

  std::vector<Object> objects_;
  std::string scalars_;         // the bytes of every scalar object, one after another
  std::string containerBytes_;  // the markers and lengths of the containers
  std::vector<std::size_t> refs_;
  std::vector<Slot> table_;
  std::size_t scalarCount_ = 0;
  // Fixed for the writer's lifetime, since the hashes kept in table_ are compared with new ones.
  // It has no effect on the output, where objects are numbered in the order they were added.
  std::uint64_t seed_ = mapHashSeed();
};

}  // namespace

std::optional<Value> readBinaryPropertyList(std::string_view bytes, Error* error) {
  // Strings and data are copied out of the buffer, so the result does not depend on bytes
  // afterwards.
  return Reader(bytes, error).read();
}

std::optional<Data> writeBinaryPropertyList(const Value& value, Error* error) {
  // Has to come before the writer, which cannot report failure: appendScalar writes no bytes for a
  // null.
  if (!checkWritable(value, error)) return std::nullopt;
  Writer writer;
  std::size_t top = writer.add(value);
  return writer.finish(top);
}

}  // namespace foundation::detail
