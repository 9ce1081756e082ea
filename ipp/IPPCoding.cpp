// The IPP wire primitives, the archiver, the unarchiver with its byte
// readers, and the decoding of a message's groups.
#include "ipp/IPPCoding.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "foundation/exception.h"
#include "foundation/string_match.h"
#include "foundation/strings.h"
#include "ipp/detail/IPPPool.h"

using foundation::NamedException;

namespace {

// Writes values as IPP bytes and reads a message back into attribute groups. The free functions
// accept a foundation::Coder and take a direct path when it is the archiver or unarchiver defined
// here; for another coder they use its generic calls or answer nothing. Decoding runs from a
// reader through the unarchiver, which carries the current tag, the string encoding and the
// collection depth from call to call. A tag has to be read before its value, since it picks the
// value's class. Malformed or short input ends in the exception thrown here, not in a partial list
// of groups.
[[noreturn]] void throwArchive(std::string reason) {
  throw NamedException(foundation::kInvalidArchiveOperationException, std::move(reason));
}

com_qx_dmf_IPPUnarchiver* asUnarchiver(foundation::Coder& coder) {
  return dynamic_cast<com_qx_dmf_IPPUnarchiver*>(&coder);
}

}  // namespace

// ---- IPPEncoding

void ipp_encodeByte(foundation::Coder& coder, std::uint8_t value) { coder.encodeValueOfObjCType('c', &value); }
// The letters stand for widths, 'c' one byte, 's' two and 'i' four; they must match the switches
// in encodeValueOfObjCType and decodeValueOfObjCType, which ignore other letters.
void ipp_encodeInt16(foundation::Coder& coder, std::int16_t value) { coder.encodeValueOfObjCType('s', &value); }
void ipp_encodeInt32(foundation::Coder& coder, std::int32_t value) { coder.encodeValueOfObjCType('i', &value); }

void ipp_encodeString(foundation::Coder& coder, const std::optional<std::string>& string,
                      const foundation::TextEncoding& encoding) {
  if (auto* a = dynamic_cast<com_qx_dmf_IPPArchiver*>(&coder)) {
    a->appendString(string, encoding);
    return;
  }
  std::optional<std::string> bytes;
  if (string) bytes = encoding.encode(*string);
  // Both a missing string and one that encoding cannot express end here and are written as length
  // 0, so the field stays well formed.
  if (!bytes) {
    ipp_encodeInt16(coder, 0);
    return;
  }
  // All of the bytes, also past a zero byte, so that what was read is
  // written back whole.
  coder.encodeBytes(bytes->data(), bytes->size());
}

foundation::TextEncoding naturalLanguageEncoding(const foundation::Coder& coder) {
  if (auto* a = dynamic_cast<const com_qx_dmf_IPPArchiver*>(&coder)) return a->naturalLanguageEncoding();
  if (auto* u = dynamic_cast<const com_qx_dmf_IPPUnarchiver*>(&coder)) return u->naturalLanguageEncoding();
  return foundation::TextEncoding::utf8();
}

void ipp_encodeNaturalLanguageString(foundation::Coder& coder, const std::optional<std::string>& string) {
  ipp_encodeString(coder, string, naturalLanguageEncoding(coder));
}
void ipp_encodeASCIIString(foundation::Coder& coder, const std::optional<std::string>& string) {
  ipp_encodeString(coder, string, foundation::TextEncoding::ascii());
}
void ipp_encodeOctetString(foundation::Coder& coder, const std::optional<std::string>& string) {
  ipp_encodeString(coder, string, foundation::TextEncoding::utf8());
}

std::optional<foundation::TextEncoding> ipp_charsetAfterGroup(const com_qx_dmf_IPPAttributeGroup& group) {
  if (group.groupClass().IPPTag() != 0x01) return std::nullopt;
  // Names that are written or read are ASCII, where matching the name
  // ignoring case and marks is comparing it ignoring ASCII case.
  constexpr std::string_view kCharset = "attributes-charset";
  IPPAttributePtr charset;
  auto isCharset = [&](const std::string& name) {
    if (name.size() != kCharset.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kCharset[i]) return false;
    }
    return true;
  };
  for (const auto& a : group.attributes())
    if (a->name() && isCharset(*a->name())) {
      charset = a;
      break;
    }
  // Nothing here means no change: decodeIPPGroups then keeps the encoding it has. A charset that
  // is present but unknown gives UTF-8 below instead.
  if (!charset || !charset->value()) return std::nullopt;
  auto name = charset->value()->stringValue();
  std::optional<foundation::TextEncoding> e;
  if (name) e = foundation::TextEncoding::fromIANACharsetName(*name);
  return e ? *e : foundation::TextEncoding::utf8();
}

// ---- IPPDecoding

std::uint8_t ipp_decodeByte(foundation::Coder& coder) {
  std::uint8_t v = 0;
  coder.decodeValueOfObjCType('c', &v);
  return v;
}
std::int16_t ipp_decodeInt16(foundation::Coder& coder) {
  std::int16_t v = 0;
  coder.decodeValueOfObjCType('s', &v);
  return v;
}
std::int32_t ipp_decodeInt32(foundation::Coder& coder) {
  std::int32_t v = 0;
  coder.decodeValueOfObjCType('i', &v);
  return v;
}

std::optional<std::string> ipp_decodeStringUsingEncoding(foundation::Coder& coder,
                                                         const foundation::TextEncoding& encoding) {
  if (auto* u = asUnarchiver(coder)) return u->readString(encoding);
  std::size_t length = 0;
  const void* bytes = coder.decodeBytesWithReturnedLength(&length);
  if (!bytes || length == 0) return std::nullopt;
  return encoding.decode(std::string_view(static_cast<const char*>(bytes), length));
}

void setNaturalLanguageEncoding(foundation::Coder& coder, const foundation::TextEncoding& encoding) {
  if (auto* a = dynamic_cast<com_qx_dmf_IPPArchiver*>(&coder)) a->setNaturalLanguageEncoding(encoding);
  if (auto* u = asUnarchiver(coder)) u->setNaturalLanguageEncoding(encoding);
}

// Missing text becomes an empty string here, whereas the ASCII and octet readers below answer
// nothing.
std::string ipp_decodeNaturalLanguageString(foundation::Coder& coder) {
  return ipp_decodeStringUsingEncoding(coder, naturalLanguageEncoding(coder)).value_or(std::string());
}
std::optional<std::string> ipp_decodeASCIIString(foundation::Coder& coder) {
  return ipp_decodeStringUsingEncoding(coder, foundation::TextEncoding::ascii());
}
std::optional<std::string> ipp_decodeOctetString(foundation::Coder& coder) {
  return ipp_decodeStringUsingEncoding(coder, foundation::TextEncoding::utf8());
}

std::uint32_t decodeIPPTag(foundation::Coder& coder) {
  std::uint32_t tag = ipp_decodeByte(coder);
  // decodeIPPValue picks the value class by the current tag, so it is recorded as soon as the byte
  // is read.
  if (auto* u = asUnarchiver(coder)) u->setCurrentTag(tag);
  return tag;
}

std::optional<std::vector<IPPAttributeGroupPtr>> decodeIPPGroups(foundation::Coder& coder) {
  if (auto* u = asUnarchiver(coder)) return u->decodeIPPGroups();
  return std::nullopt;
}

IPPAttributePtr decodeIPPAttribute(foundation::Coder& coder) {
  if (auto* u = asUnarchiver(coder)) return u->decodeIPPAttribute();
  return nullptr;
}

// ---- archiver

std::unique_ptr<com_qx_dmf_IPPArchiver> com_qx_dmf_IPPArchiver::initForWritingWithMutableData(foundation::Data& data) {
  if (!data.empty()) return nullptr;
  return std::make_unique<com_qx_dmf_IPPArchiver>(data);
}

void com_qx_dmf_IPPArchiver::encodeValueOfObjCType(char type, const void* address) {
  switch (type) {
    case 'c': appendByte(*static_cast<const std::uint8_t*>(address)); break;
    case 's': {
      std::uint16_t v;
      // memcpy keeps the bit pattern and needs no aligned address: the signed -1 becomes 0xFFFF.
      std::memcpy(&v, address, 2);
      appendInt16(v);
      break;
    }
    case 'i': {
      std::uint32_t v;
      std::memcpy(&v, address, 4);
      appendInt32(v);
      break;
    }
    default: break;
  }
}

void com_qx_dmf_IPPArchiver::encodeBytes(const void* bytes, std::size_t length) { appendRun(bytes, length); }

void com_qx_dmf_IPPArchiver::grow(std::size_t n) {
  // Taken before the resize, which may move the buffer and leave cursor_ pointing into freed
  // memory.
  const std::size_t used = this->used();
  const std::size_t needed = used + n;
  // Doubling keeps the number of reallocations low. With 4096 bytes, 4090 used and 10 more wanted,
  // needed is 4100 and size becomes 8192.
  std::size_t size = std::max({needed, data_.size() * 2, std::size_t(4096)});
  // Spare capacity that already suffices is used up first: with a capacity of 6000 in that
  // example, size drops to 6000 and nothing is reallocated.
  if (size > data_.capacity() && needed <= data_.capacity()) size = data_.capacity();
  data_.resize(size);
  cursor_ = data_.data() + used;
  limit_ = data_.data() + data_.size();
}

void com_qx_dmf_IPPArchiver::refuseLongRun(std::size_t length) {
  // Lengths are signed 16-bit numbers on the wire: a longer run would be
  // read back as a negative length and refuse the whole message.
  throwArchive(foundation::format("Value of %lu bytes is longer than the 32767 bytes an IPP value can hold",
                                  static_cast<unsigned long>(length)));
}

void com_qx_dmf_IPPArchiver::appendString(const std::optional<std::string>& string,
                                          const foundation::TextEncoding& encoding) {
  if (!string) {
    appendInt16(0);
    return;
  }
  // ASCII and UTF-8 need a check only, no conversion.
  if (encoding.isUTF8() || encoding.isASCII()) {
    // Pure ASCII is valid in both encodings. A text with an accented letter passes for UTF-8 but
    // not for ASCII, where it is written as length 0 and not in part.
    bool fits = ipp_isASCII(*string) || (encoding.isUTF8() && foundation::isValidUTF8(*string));
    if (fits)
      appendRun(string->data(), string->size());
    else
      appendInt16(0);
    return;
  }
  auto bytes = encoding.encode(*string);
  if (bytes)
    appendRun(bytes->data(), bytes->size());
  else
    appendInt16(0);
}

void com_qx_dmf_IPPArchiver::decodeValueOfObjCType(char, void*) { throwArchive("The IPP archiver does not decode"); }
const void* com_qx_dmf_IPPArchiver::decodeBytesWithReturnedLength(std::size_t*) {
  throwArchive("The IPP archiver does not decode");
}

// ---- readers

ssize_t com_qx_dmf_IPPBytesReader::readData(std::uint8_t*, std::size_t) { return -1; }

std::shared_ptr<com_qx_dmf_IPPBytesReader> com_qx_dmf_IPPBytesReader::readerWithData(
    std::shared_ptr<const foundation::Data> data) {
  // No bytes means no reader, and initWithBytesReader then makes no unarchiver.
  if (!data || data->empty()) return nullptr;
  // Bytes and size are taken before data is moved into the reader, since C++ does not fix the
  // order in which arguments are evaluated.
  const std::uint8_t* bytes = data->data();
  std::size_t size = data->size();
  return ipp_detail::makeShared<com_qx_dmf_IPPDataReader>(bytes, size, std::move(data));
}

std::shared_ptr<com_qx_dmf_IPPBytesReader> com_qx_dmf_IPPBytesReader::readerWithData(const std::uint8_t* bytes,
                                                                                   std::size_t length) {
  if (!bytes || length == 0) return nullptr;
  return ipp_detail::makeShared<com_qx_dmf_IPPDataReader>(bytes, length, nullptr);
}

std::shared_ptr<com_qx_dmf_IPPBytesReader> com_qx_dmf_IPPBytesReader::readerWithStream(
    std::shared_ptr<foundation::InputStream> stream) {
  if (!stream) return nullptr;
  return ipp_detail::makeShared<com_qx_dmf_IPPStreamReader>(std::move(stream));
}

std::shared_ptr<com_qx_dmf_IPPBytesReader> com_qx_dmf_IPPBytesReader::readerWithFileHandle(
    const foundation::FileHandle* handle) {
  if (!handle || handle->fileDescriptor() < 0) return nullptr;
  return ipp_detail::makeShared<com_qx_dmf_IPPFileHandleReader>(handle->fileDescriptor());
}

ssize_t com_qx_dmf_IPPDataReader::readData(std::uint8_t* buffer, std::size_t count) {
  std::size_t n = std::min(count, bytesLeft());
  if (n) std::memcpy(buffer, position_, n);
  position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t com_qx_dmf_IPPStreamReader::readData(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  // A stream may hand over less than was asked for in one read, so the loop goes on until the
  // request is met, the end is reached or an error occurs.
  while (done < count) {
    ssize_t r = stream_->read(buffer + done, count - done);
    // An error after some bytes reports the bytes first: 3 of 8 read and then a failure answers 3,
    // which the unarchiver's readData refuses as a short read.
    if (r < 0) return done ? static_cast<ssize_t>(done) : -1;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

ssize_t com_qx_dmf_IPPFileHandleReader::readData(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t r = ::read(fd_, buffer + done, count - done);
    // A signal interrupted the call before it read a byte; trying again loses nothing.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return done ? static_cast<ssize_t>(done) : -1;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// ---- unarchiver

std::unique_ptr<com_qx_dmf_IPPUnarchiver> com_qx_dmf_IPPUnarchiver::initWithBytesReader(
    std::shared_ptr<com_qx_dmf_IPPBytesReader> reader) {
  if (!reader) return nullptr;
  return std::make_unique<com_qx_dmf_IPPUnarchiver>(std::move(reader));
}
std::unique_ptr<com_qx_dmf_IPPUnarchiver> com_qx_dmf_IPPUnarchiver::initForReadingWithStream(
    std::shared_ptr<foundation::InputStream> stream) {
  return initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithStream(std::move(stream)));
}
std::unique_ptr<com_qx_dmf_IPPUnarchiver> com_qx_dmf_IPPUnarchiver::initForReadingWithData(
    std::shared_ptr<const foundation::Data> data) {
  return initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithData(std::move(data)));
}
std::unique_ptr<com_qx_dmf_IPPUnarchiver> com_qx_dmf_IPPUnarchiver::initForReadingWithFileHandle(
    const foundation::FileHandle* handle) {
  return initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithFileHandle(handle));
}

void com_qx_dmf_IPPUnarchiver::installCharsetArrived(const std::optional<std::string>& charset) {
  std::optional<foundation::TextEncoding> e;
  if (charset) e = foundation::TextEncoding::fromIANACharsetName(*charset);
  // A missing or unknown charset falls back to UTF-8, so encoding_ holds a usable encoding in
  // either case.
  encoding_ = e ? *e : foundation::TextEncoding::utf8();
}

com_qx_dmf_IPPUnarchiver::com_qx_dmf_IPPUnarchiver(std::shared_ptr<com_qx_dmf_IPPBytesReader> reader)
    : reader_(std::move(reader)) {
  // For bytes in memory the unarchiver takes the reader's rest and walks it by pointer. A set
  // memory_ marks this mode in readData and shortRead.
  if (auto* data = dynamic_cast<com_qx_dmf_IPPDataReader*>(reader_.get())) {
    auto [begin, end] = data->takeRest();
    memoryStart_ = begin;
    memory_ = begin;
    memoryEnd_ = end;
  }
}

void com_qx_dmf_IPPUnarchiver::shortRead(std::size_t requested) {
  std::size_t left = memory_ ? static_cast<std::size_t>(memoryEnd_ - memory_) : 0;
  throwArchive(foundation::format("Unexpected bytes read: %ld while requested: %lu", static_cast<long>(left),
                                  static_cast<unsigned long>(requested)));
}

std::string_view com_qx_dmf_IPPUnarchiver::readRun() {
  std::int16_t n = readInt16();
  // The length is a signed 16-bit number, so 0x8000 arrives as -32768 and is refused; 32767 is the
  // longest run.
  if (n < 0)
    throwArchive(foundation::format("Unexpected length decoded - it could not be more then 65535decoded: %d",
                                    static_cast<int>(n)));
  if (n == 0) return {};
  // The view owns nothing: it has to be used or copied before more is read.
  return std::string_view(reinterpret_cast<const char*>(take(static_cast<std::size_t>(n))), static_cast<std::size_t>(n));
}

std::optional<std::string> com_qx_dmf_IPPUnarchiver::readASCIIString() {
  std::string_view bytes = readRun();
  // The run has been consumed even when its text is rejected, so the next read starts after it.
  if (bytes.empty() || !ipp_isASCII(bytes)) return std::nullopt;
  return std::string(bytes);
}

ipp_detail::SharedText com_qx_dmf_IPPUnarchiver::readSharedASCIIString() {
  std::string_view bytes = readRun();
  if (bytes.empty() || !ipp_isASCII(bytes)) return ipp_detail::SharedText();
  return sharedText(bytes);
}

ipp_detail::SharedText com_qx_dmf_IPPUnarchiver::sharedText(std::string_view ascii) {
  // A short text fits the string itself, which beats a lookup; a longer one
  // would cost an allocation.
  if (ascii.size() > 15)
    if (auto* interned = ipp_detail::internedText(ascii)) return ipp_detail::SharedText(interned);
  // sharedText makes no test itself, so its callers must have checked that the bytes are ASCII.
  // com_qx_dmf_IPPAttribute::writeTo relies on the mark set here to skip its own check.
  return ipp_detail::SharedText::checkedASCII(std::string(ascii));
}

void com_qx_dmf_IPPUnarchiver::refuse(std::string reason) { throwArchive(std::move(reason)); }

std::optional<std::string> com_qx_dmf_IPPUnarchiver::readString(const foundation::TextEncoding& encoding) {
  std::string_view bytes = readRun();
  if (bytes.empty()) return std::nullopt;
  return encoding.decode(bytes);
}

void com_qx_dmf_IPPUnarchiver::readData(std::uint8_t* buffer, std::size_t count) {
  if (memory_) {
    std::memcpy(buffer, take(count), count);
    return;
  }
  ssize_t n = reader_->readData(buffer, count);
  if (n > 0) consumed_ += static_cast<std::size_t>(n);
  if (n < 0 || static_cast<std::size_t>(n) != count)
    throwArchive(foundation::format("Unexpected bytes read: %ld while requested: %lu", static_cast<long>(n),
                                    static_cast<unsigned long>(count)));
}

void com_qx_dmf_IPPUnarchiver::decodeValueOfObjCType(char type, void* address) {
  switch (type) {
    case 'c': *static_cast<std::uint8_t*>(address) = readByte(); break;
    case 's': {
      std::int16_t v = readInt16();
      std::memcpy(address, &v, 2);
      break;
    }
    case 'i': {
      std::int32_t v = readInt32();
      std::memcpy(address, &v, 4);
      break;
    }
    default: break;
  }
}

std::uint8_t* com_qx_dmf_IPPUnarchiver::cacheBufferOfLength(std::size_t length) {
  // The buffer grows but is not shrunk, and its users share it: a later call may move it or let
  // its bytes be overwritten, so an earlier pointer must not be kept.
  if (buffer_.size() < length) buffer_.resize(length);
  return buffer_.data();
}

// An empty run sets length to 0 and answers null; otherwise the pointer is borrowed from readRun
// and has the same short life.
const void* com_qx_dmf_IPPUnarchiver::decodeBytesWithReturnedLength(std::size_t* length) {
  std::string_view run = readRun();
  if (length) *length = run.size();
  return run.empty() ? nullptr : run.data();
}

void com_qx_dmf_IPPUnarchiver::encodeValueOfObjCType(char, const void*) {
  throwArchive("The IPP unarchiver does not encode");
}
void com_qx_dmf_IPPUnarchiver::encodeBytes(const void*, std::size_t) {
  throwArchive("The IPP unarchiver does not encode");
}

IPPValuePtr com_qx_dmf_IPPUnarchiver::decodeIPPValue() {
  return com_qx_dmf_IPPValue::classForIPPTag(static_cast<std::int32_t>(currentTag_)).decodeFrom(*this);
}

IPPAttributePtr com_qx_dmf_IPPUnarchiver::decodeIPPAttribute() {
  // Name and value are read in separate statements because the name comes first on the wire and
  // function arguments have no fixed evaluation order. An empty or non-ASCII name gives a nameless
  // attribute.
  std::optional<std::string> name = readASCIIString();
  IPPValuePtr value = decodeIPPValue();
  return com_qx_dmf_IPPAttribute::attributeWithValue(std::move(value), std::move(name));
}

int com_qx_dmf_IPPUnarchiver::enterCollection() {
  // Checked before counting, so a refused level leaves the depth where it was, at the limit.
  if (collectionDepth_ >= kMaxCollectionDepth)
    throwArchive(foundation::format("Collection nested deeper than %d levels", kMaxCollectionDepth));
  return ++collectionDepth_;
}

namespace {

// The pending additional values folded into the last named attribute as one set.
void foldPending(const IPPAttributePtr& last, IPPValueArray& pending) {
  // With last holding A and pending holding B and C, the value of last becomes the set A, B, C. An
  // attribute without further values keeps its single value and is not wrapped.
  if (pending.empty()) return;
  // The set gets a list of its own size; the pending list keeps its room for
  // the next set.
  if (last) {
    IPPValueArray members;
    members.reserve(pending.size() + 1);
    members.push_back(last->value());
    members.insert(members.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    last->setValue(ipp_detail::makeShared<com_qx_dmf_IPPArray>(std::move(members)));
  }
  pending.clear();
}

}  // namespace

// Reads tag, name and value in a loop. The wire gives no count of a set's values, so nameless
// values wait in pending until the next named attribute, delimiter or end tag shows that the set
// is complete. The name sides-supported with one-sided, then a nameless two-sided-long-edge, then
// 0x03, gives one attribute holding both.
std::vector<IPPAttributeGroupPtr> com_qx_dmf_IPPUnarchiver::decodeIPPGroups() {
  std::vector<IPPAttributeGroupPtr> groups;
  IPPAttributeGroupPtr current;
  IPPAttributePtr lastNamed;  // of the current group: additional values never cross a delimiter
  IPPValueArray pending;
  while (true) {
    std::uint32_t tag = readTag();
    // The end-of-attributes tag; what follows it, such as document data, is left unread.
    if (tag == 0x03) break;
    // A zero tag is passed over without closing the current group.
    if (tag == 0x00) continue;
    if (tag < 0x10) {
      // Must come before the reset and the charset lookup: the waiting values belong to the group
      // that ends here.
      foldPending(lastNamed, pending);
      lastNamed.reset();
      // The charset of the operation group applies from the next group on.
      if (current)
        if (auto encoding = ipp_charsetAfterGroup(*current)) encoding_ = *encoding;
      current = com_qx_dmf_IPPAttributeGroup::classForIPPTag(static_cast<std::int32_t>(tag)).make();
      // Added while still empty, so a delimiter without attributes gives an empty group, and the
      // same delimiter twice gives two groups.
      groups.push_back(current);
      continue;
    }
    if (!current) refuse("Attribute before the first delimiter tag belongs to no group");
    // These two tags structure the inside of a collection; at group level they introduce no
    // attribute.
    if (tag == 0x37 || tag == 0x4A)
      refuse(foundation::format("Tag 0x%02x (%@) outside a collection", tag,
                                tag == 0x37 ? "endCollection" : "memberAttrName"));
    // decodeIPPAttribute, without making attributes for additional values.
    std::string_view nameBytes = readRun();
    if (nameBytes.empty()) {
      // After a delimiter lastNamed is empty, so a set cannot start with a nameless value, and
      // pending is filled only while there is an attribute to fold into.
      if (!lastNamed) refuse("Value without a name after a delimiter tag belongs to no attribute");
      pending.push_back(decodeIPPValue());
      continue;
    }
    // Refused, not dropped: a nameless attribute would look like a further value of the attribute
    // before it.
    if (!ipp_isASCII(nameBytes)) refuse("Attribute name is not ASCII");
    // The name is copied now, since nameBytes may not outlive the reading of the value.
    ipp_detail::SharedText name = sharedText(nameBytes);
    IPPValuePtr value = decodeIPPValue();
    // Pending values belong to the previous attribute, so they are folded before lastNamed moves
    // on.
    foldPending(lastNamed, pending);
    auto attribute = ipp_detail::makeShared<com_qx_dmf_IPPAttribute>(std::move(value), std::move(name));
    current->mutableAttributes().push_back(attribute);
    lastNamed = std::move(attribute);
  }
  // The last attribute has no successor to trigger its folding.
  foldPending(lastNamed, pending);
  return groups;
}
