// Byte filters of the model-information databases, applied in place to a
// buffer at its offset in the file: the text filter that scrambles the
// printable characters of a database image with two substitution tables (odd
// offsets the first, even offsets the second), and its base, a symmetric XOR
// filter over two keys that the file system does not use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/value.h"

class ADMSQLBufferFilter {
 public:
  // The XOR filter over the two keys in force (DMXORKey1, DMXORKey2).
  ADMSQLBufferFilter();
  virtual ~ADMSQLBufferFilter() = default;

  // An XOR filter over two keys; a missing key is the built-in one. None when
  // a key is empty, since every byte needs a key byte.
  static std::unique_ptr<ADMSQLBufferFilter> initWithPassword1(std::optional<foundation::Data> password1,
                                                               std::optional<foundation::Data> password2);

  // Changes length bytes at buffer, the first lying at offset in the file;
  // nothing for a null buffer or a zero length.
  virtual void processBuffer(std::uint8_t* buffer, std::uint32_t length, std::int64_t offset);

  virtual bool symmetric() const { return symmetric_; }
  void setSymmetric(bool symmetric) { symmetric_ = symmetric; }
  bool reversed() const { return reversed_; }
  void setReversed(bool reversed) { reversed_ = reversed; }
  const foundation::Data& password1() const { return password1_; }
  const foundation::Data& password2() const { return password2_; }

 protected:
  ADMSQLBufferFilter(foundation::Data password1, foundation::Data password2, bool symmetric);

 private:
  foundation::Data password1_;
  foundation::Data password2_;
  bool symmetric_;
  bool reversed_ = false;
};

// Not reversed, a byte b of 33...126 becomes table[b - 33]; reversed, it
// becomes 33 + the first index whose entry is b, or 127 when no entry is.
// Other bytes stay. The answers of the reverse direction come from inverse
// tables made once, with the filter.
class ADMSQLTextBufferFilter final : public ADMSQLBufferFilter {
 public:
  // Over the two tables in force (DMPass1, DMPass2).
  ADMSQLTextBufferFilter();
  // None unless both tables are exactly 94 bytes long.
  static std::unique_ptr<ADMSQLTextBufferFilter> initWithPassword1(const foundation::Data& password1,
                                                                   const foundation::Data& password2);

  void processBuffer(std::uint8_t* buffer, std::uint32_t length, std::int64_t offset) override;
  bool symmetric() const override { return false; }

  const std::uint8_t* password1Bytes() const { return password1().data(); }
  const std::uint8_t* password2Bytes() const { return password2().data(); }

 private:
  ADMSQLTextBufferFilter(foundation::Data password1, foundation::Data password2);

  // Forward and inverse tables over every byte value, odd offsets first.
  std::array<std::array<std::uint8_t, 256>, 2> forward_{};
  std::array<std::array<std::uint8_t, 256>, 2> inverse_{};
};
