// The IPP wire coders: the primitives every coder gets (IPPEncoding and
// IPPDecoding: bytes and integers big-endian, strings with a 16-bit length in
// a text encoding), the writing coder IPPArchiver, the reading coder
// IPPUnarchiver and the byte readers it reads through.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/coder.h"
#include "foundation/stream.h"
#include "foundation/strings.h"
#include "foundation/text_encoding.h"
#include "foundation/value.h"
#include "ipp/IPPAttributeGroup.h"

// Whether every byte is below 0x80: eight at a time, and a short text (most
// names and keywords) in at most two overlapping loads.
inline bool ipp_isASCII(std::string_view bytes) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  auto word8 = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  auto word4 = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
      if (word8(p + i) & 0x8080808080808080ULL) return false;
    return i == n || !(word8(p + n - 8) & 0x8080808080808080ULL);
  }
  if (n >= 4) return !((word4(p) | word4(p + n - 4)) & 0x80808080U);
  unsigned bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  return bits < 0x80;
}

// ---- IPPEncoding (any coder; the archiver supplies the primitives)

void ipp_encodeByte(foundation::Coder& coder, std::uint8_t value);
void ipp_encodeInt16(foundation::Coder& coder, std::int16_t value);
void ipp_encodeInt32(foundation::Coder& coder, std::int32_t value);
// A 16-bit length and the bytes of the string in the encoding, up to a
// first zero byte; only a 16-bit 0 for no string or one the encoding cannot
// express.
void ipp_encodeString(foundation::Coder& coder, const std::optional<std::string>& string,
                      const foundation::TextEncoding& encoding);
// UTF-8, unless the coder is an IPP coder with an encoding of its own.
foundation::TextEncoding naturalLanguageEncoding(const foundation::Coder& coder);
void ipp_encodeNaturalLanguageString(foundation::Coder& coder, const std::optional<std::string>& string);
void ipp_encodeASCIIString(foundation::Coder& coder, const std::optional<std::string>& string);
void ipp_encodeOctetString(foundation::Coder& coder, const std::optional<std::string>& string);

// The encoding that texts take after the group: the charset of an
// operation group's "attributes-charset" (UTF-8 when the system does not
// know it); nothing for other groups, which change nothing.
std::optional<foundation::TextEncoding> ipp_charsetAfterGroup(const com_qx_dmf_IPPAttributeGroup& group);

// ---- IPPDecoding (any coder; the unarchiver supplies the primitives)

std::uint8_t ipp_decodeByte(foundation::Coder& coder);
std::int16_t ipp_decodeInt16(foundation::Coder& coder);
std::int32_t ipp_decodeInt32(foundation::Coder& coder);
// No string for length 0 or bytes that are not text in the encoding.
std::optional<std::string> ipp_decodeStringUsingEncoding(foundation::Coder& coder,
                                                         const foundation::TextEncoding& encoding);
// No effect unless the coder is an IPP coder.
void setNaturalLanguageEncoding(foundation::Coder& coder, const foundation::TextEncoding& encoding);
// The empty string in place of no string.
std::string ipp_decodeNaturalLanguageString(foundation::Coder& coder);
std::optional<std::string> ipp_decodeASCIIString(foundation::Coder& coder);
std::optional<std::string> ipp_decodeOctetString(foundation::Coder& coder);
// One tag byte, 0-255; it becomes the unarchiver's current tag.
std::uint32_t decodeIPPTag(foundation::Coder& coder);
// Nothing unless the coder is an unarchiver.
std::optional<std::vector<IPPAttributeGroupPtr>> decodeIPPGroups(foundation::Coder& coder);
IPPAttributePtr decodeIPPAttribute(foundation::Coder& coder);

// ---- the writing coder

// Appends to its buffer; natural-language strings go out in UTF-8 unless set
// otherwise. The value writers use its inline primitives directly.
class com_qx_dmf_IPPArchiver final : public foundation::Coder {
 public:
  // The buffer must be empty; its owner keeps it alive while the archiver writes.
  explicit com_qx_dmf_IPPArchiver(foundation::Data& data)
      : data_(data), cursor_(data.data() + data.size()), limit_(cursor_) {}
  // The buffer holds exactly what was written once the archiver is gone.
  ~com_qx_dmf_IPPArchiver() override { data_.resize(used()); }
  com_qx_dmf_IPPArchiver(const com_qx_dmf_IPPArchiver&) = delete;
  com_qx_dmf_IPPArchiver& operator=(const com_qx_dmf_IPPArchiver&) = delete;
  static std::unique_ptr<com_qx_dmf_IPPArchiver> initForWritingWithMutableData(foundation::Data& data);

  foundation::Data& archiverData() {
    data_.resize(used());
    cursor_ = limit_ = data_.data() + data_.size();
    return data_;
  }
  const foundation::TextEncoding& naturalLanguageEncoding() const { return encoding_; }
  void setNaturalLanguageEncoding(foundation::TextEncoding encoding) { encoding_ = encoding; }

  // 'c' 1 byte, 's' 2 bytes, 'i' 4 bytes, big-endian; other codes write nothing.
  void encodeValueOfObjCType(char type, const void* address) override;
  // A 16-bit length, then the bytes. Throws for a run longer than 32767
  // bytes, which no reader could take back.
  void encodeBytes(const void* bytes, std::size_t length) override;
  // Not a reading coder: both throw.
  void decodeValueOfObjCType(char type, void* address) override;
  const void* decodeBytesWithReturnedLength(std::size_t* length) override;

  // The primitives without the virtual call, for the value writers. The
  // buffer grows ahead of the writes and is cut to size at the end.
  void appendByte(std::uint8_t b) { *room(1) = b; }
  void appendInt16(std::uint16_t v) { put16(room(2), v); }
  void appendInt32(std::uint32_t v) { put32(room(4), v); }
  // n bytes to write into at once (a value's whole field, say): one check
  // of the room for several fields.
  std::uint8_t* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) grow(n);
    std::uint8_t* p = cursor_;
    cursor_ += n;
    return p;
  }
  static void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
  }
  static void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
  }
  // Where the next byte goes, and a byte written before it.
  std::size_t position() const { return used(); }
  void setByteAt(std::size_t at, std::uint8_t b) { data_[at] = b; }
  // The tag and name-length 0 that open an additional value.
  void appendAdditionalValueTag(std::uint8_t tag) {
    std::uint8_t* p = room(3);
    p[0] = tag;
    p[1] = p[2] = 0;
  }
  // encodeBytes without the virtual call.
  // Throws for a run longer than 32767 bytes.
  static void checkRunLength(std::size_t length) {
    if (length > 0x7FFF) refuseLongRun(length);
  }
  void appendRun(const void* bytes, std::size_t length) {
    checkRunLength(length);
    std::uint8_t* p = room(2 + length);
    put16(p, static_cast<std::uint16_t>(length));
    copy(p + 2, bytes, length);
  }
  // memcpy, without the call for the short texts most fields hold (names
  // and keywords of up to 32 bytes).
  static void copy(std::uint8_t* to, const void* from, std::size_t n) {
    const auto* f = static_cast<const std::uint8_t*>(from);
    if (n <= 32) {
      if (n >= 16) {
        std::uint8_t a[16], b[16];
        std::memcpy(a, f, 16);
        std::memcpy(b, f + n - 16, 16);
        std::memcpy(to, a, 16);
        std::memcpy(to + n - 16, b, 16);
      } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, f, 8);
        std::memcpy(&b, f + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
      } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, f, 4);
        std::memcpy(&b, f + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
      } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = f[i];
      }
      return;
    }
    std::memcpy(to, from, n);
  }
  // A string in UTF-8: its bytes when they are UTF-8, else length 0.
  void appendUTF8String(const std::optional<std::string>& string) {
    if (string && (ipp_isASCII(*string) || foundation::isValidUTF8(*string)))
      appendRun(string->data(), string->size());
    else
      appendInt16(0);
  }
  // A string in an encoding as ipp_encodeString writes it.
  void appendString(const std::optional<std::string>& string, const foundation::TextEncoding& encoding);

 private:
  [[noreturn]] static void refuseLongRun(std::size_t length);
  std::size_t used() const { return static_cast<std::size_t>(cursor_ - data_.data()); }
  // Room for n more bytes: the buffer at least doubles, up to the capacity
  // it has (which costs no allocation).
  void grow(std::size_t n);
  foundation::Data& data_;
  std::uint8_t* cursor_;
  std::uint8_t* limit_;
  foundation::TextEncoding encoding_ = foundation::TextEncoding::utf8();
};

// Writes through the archiver's own primitives, or, for another sequential
// coder, gives it the same bytes one at a time.
template <class Write>
void ipp_encodeWith(foundation::Coder& coder, Write&& write) {
  if (auto* archiver = dynamic_cast<com_qx_dmf_IPPArchiver*>(&coder)) {
    write(*archiver);
    return;
  }
  foundation::Data bytes;
  com_qx_dmf_IPPArchiver archiver(bytes);
  write(archiver);
  for (std::uint8_t b : bytes) coder.encodeValueOfObjCType('c', &b);
}

// ---- byte readers

class com_qx_dmf_IPPBytesReader {
 public:
  virtual ~com_qx_dmf_IPPBytesReader() = default;
  // Up to count bytes into buffer: the number delivered (fewer only at the
  // end), -1 on a failure. The base reader delivers nothing (-1).
  virtual ssize_t readData(std::uint8_t* buffer, std::size_t count);

  // Nothing for missing or empty data.
  static std::shared_ptr<com_qx_dmf_IPPBytesReader> readerWithData(std::shared_ptr<const foundation::Data> data);
  static std::shared_ptr<com_qx_dmf_IPPBytesReader> readerWithData(const std::uint8_t* bytes, std::size_t length);
  // Nothing for a missing stream.
  static std::shared_ptr<com_qx_dmf_IPPBytesReader> readerWithStream(std::shared_ptr<foundation::InputStream> stream);
  // Nothing for a missing handle; the reader keeps only the descriptor, so the
  // caller keeps the handle open while the message is read.
  static std::shared_ptr<com_qx_dmf_IPPBytesReader> readerWithFileHandle(const foundation::FileHandle* handle);
};

// Bytes in memory: the data (kept) or a caller's bytes (which must outlive the reader).
class com_qx_dmf_IPPDataReader final : public com_qx_dmf_IPPBytesReader {
 public:
  com_qx_dmf_IPPDataReader(const std::uint8_t* bytes, std::size_t length, std::shared_ptr<const foundation::Data> keep)
      : keep_(std::move(keep)), position_(bytes), end_(bytes + length) {}
  ssize_t readData(std::uint8_t* buffer, std::size_t count) override;
  std::size_t bytesLeft() const { return static_cast<std::size_t>(end_ - position_); }
  // The unarchiver reads memory in place: it takes the rest of the bytes.
  std::pair<const std::uint8_t*, const std::uint8_t*> takeRest() {
    auto rest = std::make_pair(position_, end_);
    position_ = end_;
    return rest;
  }

 private:
  std::shared_ptr<const foundation::Data> keep_;
  const std::uint8_t* position_;
  const std::uint8_t* end_;
};

// An opened input stream: reads until it holds the count or the stream ends,
// since pipes and sockets deliver a field in pieces.
class com_qx_dmf_IPPStreamReader final : public com_qx_dmf_IPPBytesReader {
 public:
  explicit com_qx_dmf_IPPStreamReader(std::shared_ptr<foundation::InputStream> stream) : stream_(std::move(stream)) {}
  ssize_t readData(std::uint8_t* buffer, std::size_t count) override;

 private:
  std::shared_ptr<foundation::InputStream> stream_;
};

// A file descriptor: reads until it holds the count or the input ends.
class com_qx_dmf_IPPFileHandleReader final : public com_qx_dmf_IPPBytesReader {
 public:
  explicit com_qx_dmf_IPPFileHandleReader(int fd) : fd_(fd) {}
  ssize_t readData(std::uint8_t* buffer, std::size_t count) override;

 private:
  int fd_;
};

// ---- the reading coder

// Contract.
// - Reads exactly the bytes each field needs, never ahead, so that what
//   follows a message (document data) stays in the source. Bytes in memory
//   are read in place.
// - Value bytes from other sources are read into one buffer that only grows.
// - Failures throw foundation::NamedException; the message reader catches
//   and reports tagOffset(), where the field being read began.
// - Strict on structure (RFC 8010): a value belongs to the attribute of its
//   own group, collections hold member attributes only, and nothing is
//   folded into an attribute it does not belong to.
class com_qx_dmf_IPPUnarchiver final : public foundation::Coder {
 public:
  explicit com_qx_dmf_IPPUnarchiver(std::shared_ptr<com_qx_dmf_IPPBytesReader> reader);
  // Nothing for a missing reader (and so for missing input).
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initWithBytesReader(std::shared_ptr<com_qx_dmf_IPPBytesReader> reader);
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initForReadingWithStream(std::shared_ptr<foundation::InputStream> stream);
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initForReadingWithData(std::shared_ptr<const foundation::Data> data);
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initForReadingWithFileHandle(const foundation::FileHandle* handle);

  const std::shared_ptr<com_qx_dmf_IPPBytesReader>& reader() const { return reader_; }
  const foundation::TextEncoding& naturalLanguageEncoding() const { return encoding_; }
  void setNaturalLanguageEncoding(foundation::TextEncoding encoding) { encoding_ = encoding; }
  std::uint32_t currentTag() const { return currentTag_; }
  void setCurrentTag(std::uint32_t tag) { currentTag_ = tag; }
  bool isAtEnd() const { return currentTag_ == 0x03; }
  // The encoding of an IANA character-set name, UTF-8 for a name the system
  // does not know.
  void installCharsetArrived(const std::optional<std::string>& charset);

  // Exactly count bytes, or a throw naming the delivered and asked counts.
  void readData(std::uint8_t* buffer, std::size_t count);
  void decodeValueOfObjCType(char type, void* address) override;
  // A signed 16-bit length, then that many bytes; a negative length throws.
  const void* decodeBytesWithReturnedLength(std::size_t* length) override;
  // Not a writing coder: both throw.
  void encodeValueOfObjCType(char type, const void* address) override;
  void encodeBytes(const void* bytes, std::size_t length) override;

  std::uint8_t* cacheBufferOfLength(std::size_t length);

  // The primitives without the virtual call, for the value readers.
  std::uint8_t readByte() {
    if (memory_) {
      if (memory_ == memoryEnd_) shortRead(1);
      return *memory_++;
    }
    std::uint8_t b;
    readData(&b, 1);
    return b;
  }
  std::int16_t readInt16() {
    const std::uint8_t* p = take(2);
    return static_cast<std::int16_t>((p[0] << 8) | p[1]);
  }
  std::int32_t readInt32() {
    const std::uint8_t* p = take(4);
    return static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | p[3]);
  }
  // Exactly count bytes; they stay valid until the next read.
  std::string_view readBytes(std::size_t count) {
    return std::string_view(reinterpret_cast<const char*>(take(count)), count);
  }
  // decodeBytesWithReturnedLength without the virtual call; the bytes stay
  // valid until the next read.
  std::string_view readRun();
  // A tag byte, which becomes the current tag; its offset becomes tagOffset().
  std::uint32_t readTag() {
    tagOffset_ = offset();
    return currentTag_ = readByte();
  }
  // Bytes read so far from the start of the input.
  std::size_t offset() const {
    return memory_ ? static_cast<std::size_t>(memory_ - memoryStart_) : consumed_;
  }
  // Where the last tag byte was read (or was to be read): the start of the
  // attribute, member or value being decoded.
  std::size_t tagOffset() const { return tagOffset_; }
  // Throws the decoding failure (kInvalidArchiveOperationException) with
  // the reason.
  [[noreturn]] static void refuse(std::string reason);
  std::optional<std::string> readASCIIString();
  // The same, interned when short.
  ipp_detail::SharedText readSharedASCIIString();
  // ASCII text as a shared text, interned when short.
  static ipp_detail::SharedText sharedText(std::string_view ascii);
  std::optional<std::string> readString(const foundation::TextEncoding& encoding);

  // The value of the class for the current tag.
  IPPValuePtr decodeIPPValue();
  // The name (none for length 0), then the value.
  IPPAttributePtr decodeIPPAttribute();
  // The groups of one message; throws when the bytes are no message.
  std::vector<IPPAttributeGroupPtr> decodeIPPGroups();

  // Collections being read, to refuse nesting that would exhaust the stack.
  int enterCollection();
  void leaveCollection() { --collectionDepth_; }
  static constexpr int kMaxCollectionDepth = 32;

 private:
  // count bytes: in place from memory, else read into the buffer.
  const std::uint8_t* take(std::size_t count) {
    if (memory_) {
      if (static_cast<std::size_t>(memoryEnd_ - memory_) < count) shortRead(count);
      const std::uint8_t* p = memory_;
      memory_ += count;
      return p;
    }
    std::uint8_t* buffer = cacheBufferOfLength(count);
    readData(buffer, count);
    return buffer;
  }
  [[noreturn]] void shortRead(std::size_t requested);

  std::shared_ptr<com_qx_dmf_IPPBytesReader> reader_;
  const std::uint8_t* memoryStart_ = nullptr;
  const std::uint8_t* memory_ = nullptr;
  const std::uint8_t* memoryEnd_ = nullptr;
  std::size_t consumed_ = 0;  // from a reader
  std::size_t tagOffset_ = 0;
  foundation::TextEncoding encoding_ = foundation::TextEncoding::utf8();
  std::uint32_t currentTag_ = 0;
  std::vector<std::uint8_t> buffer_;
  int collectionDepth_ = 0;
};
