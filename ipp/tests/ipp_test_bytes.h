// Hand-built IPP byte sequences for the wire tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/value.h"

class WireBytes {
 public:
  WireBytes() = default;
  WireBytes(std::initializer_list<std::uint8_t> bytes) : b_(bytes) {}

  WireBytes& u8(unsigned v) {
    b_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  WireBytes& u16(unsigned v) { return u8(v >> 8).u8(v); }
  WireBytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  WireBytes& raw(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // length-prefixed
  WireBytes& str(const std::string& s) { return u16(static_cast<unsigned>(s.size())).raw(s); }
  WireBytes& append(const WireBytes& other) {
    b_.insert(b_.end(), other.b_.begin(), other.b_.end());
    return *this;
  }
  // value-tag, name, string value
  WireBytes& attr(unsigned tag, const std::string& name, const std::string& value) {
    return u8(tag).str(name).str(value);
  }
  WireBytes& integer(unsigned tag, const std::string& name, std::int32_t value) {
    return u8(tag).str(name).u16(4).u32(static_cast<std::uint32_t>(value));
  }
  // version 1.1 header
  static WireBytes header(unsigned tag, std::uint32_t requestId, unsigned major = 1, unsigned minor = 1) {
    WireBytes w;
    w.u8(major).u8(minor).u16(tag).u32(requestId);
    return w;
  }
  // header, operation group with charset utf-8 and language en
  static WireBytes standardStart(unsigned tag = 0x000B, std::uint32_t requestId = 1) {
    WireBytes w = header(tag, requestId);
    w.u8(0x01).attr(0x47, "attributes-charset", "utf-8").attr(0x48, "attributes-natural-language", "en");
    return w;
  }

  const foundation::Data& data() const { return b_; }
  operator const foundation::Data&() const { return b_; }
  std::size_t size() const { return b_.size(); }

 private:
  foundation::Data b_;
};
