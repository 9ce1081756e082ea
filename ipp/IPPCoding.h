// The IPP wire coders: the primitives every coder gets (IPPEncoding and
// IPPDecoding: bytes and integers big-endian, strings with a 16-bit length in
// a text encoding), the writing coder IPPArchiver, the reading coder
// IPPUnarchiver and the byte readers it reads through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/coder.h"
#include "foundation/stream.h"
#include "foundation/text_encoding.h"
#include "foundation/value.h"
#include "ipp/IPPAttributeGroup.h"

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

// The value-tag written before a value field: the value's tag, and for a
// 1setOf its first member's (the members after it carry their own).
std::int32_t ipp_wireTag(const com_qx_dmf_IPPValue& value);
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
// otherwise.
class com_qx_dmf_IPPArchiver final : public foundation::Coder {
 public:
  // The buffer must be empty; its owner keeps it alive while the archiver writes.
  explicit com_qx_dmf_IPPArchiver(foundation::Data& data) : data_(data) {}
  static std::unique_ptr<com_qx_dmf_IPPArchiver> initForWritingWithMutableData(foundation::Data& data);

  foundation::Data& archiverData() { return data_; }
  const foundation::TextEncoding& naturalLanguageEncoding() const { return encoding_; }
  void setNaturalLanguageEncoding(foundation::TextEncoding encoding) { encoding_ = std::move(encoding); }

  // 'c' 1 byte, 's' 2 bytes, 'i' 4 bytes, big-endian; other codes write nothing.
  void encodeValueOfObjCType(char type, const void* address) override;
  // A 16-bit length, then the bytes. Throws for a run longer than 32767
  // bytes, which no reader could take back.
  void encodeBytes(const void* bytes, std::size_t length) override;
  // Not a reading coder: both throw.
  void decodeValueOfObjCType(char type, void* address) override;
  const void* decodeBytesWithReturnedLength(std::size_t* length) override;

  // The fast forms of the primitives, for the value writers.
  void appendByte(std::uint8_t b) { data_.push_back(b); }
  void appendInt16(std::uint16_t v) {
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    data_.push_back(static_cast<std::uint8_t>(v));
  }

 private:
  foundation::Data& data_;
  foundation::TextEncoding encoding_ = foundation::TextEncoding::utf8();
};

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
//   follows a message (document data) stays in the source.
// - Value bytes are read into one buffer that only grows.
// - Failures throw foundation::NamedException; the message reader catches.
class com_qx_dmf_IPPUnarchiver final : public foundation::Coder {
 public:
  explicit com_qx_dmf_IPPUnarchiver(std::shared_ptr<com_qx_dmf_IPPBytesReader> reader) : reader_(std::move(reader)) {}
  // Nothing for a missing reader (and so for missing input).
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initWithBytesReader(std::shared_ptr<com_qx_dmf_IPPBytesReader> reader);
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initForReadingWithStream(std::shared_ptr<foundation::InputStream> stream);
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initForReadingWithData(std::shared_ptr<const foundation::Data> data);
  static std::unique_ptr<com_qx_dmf_IPPUnarchiver> initForReadingWithFileHandle(const foundation::FileHandle* handle);

  const std::shared_ptr<com_qx_dmf_IPPBytesReader>& reader() const { return reader_; }
  const foundation::TextEncoding& naturalLanguageEncoding() const { return encoding_; }
  void setNaturalLanguageEncoding(foundation::TextEncoding encoding) { encoding_ = std::move(encoding); }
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
  std::shared_ptr<com_qx_dmf_IPPBytesReader> reader_;
  foundation::TextEncoding encoding_ = foundation::TextEncoding::utf8();
  std::uint32_t currentTag_ = 0;
  std::vector<std::uint8_t> buffer_;
  int collectionDepth_ = 0;
};
