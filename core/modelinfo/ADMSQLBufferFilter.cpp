// The XOR and text filters of the model-information databases.
#include "core/modelinfo/ADMSQLBufferFilter.h"

#include "core/modelinfo/DMScrambleKeys.h"

ADMSQLBufferFilter::ADMSQLBufferFilter() : ADMSQLBufferFilter(DMXORKey1(), DMXORKey2(), true) {}

ADMSQLBufferFilter::ADMSQLBufferFilter(foundation::Data password1, foundation::Data password2, bool symmetric)
    : password1_(std::move(password1)), password2_(std::move(password2)), symmetric_(symmetric) {}

std::unique_ptr<ADMSQLBufferFilter> ADMSQLBufferFilter::initWithPassword1(std::optional<foundation::Data> password1,
                                                                          std::optional<foundation::Data> password2) {
  foundation::Data key1 = password1 ? std::move(*password1) : DMXORKey1();
  foundation::Data key2 = password2 ? std::move(*password2) : DMXORKey2();
  if (key1.empty() || key2.empty()) return nullptr;
  return std::unique_ptr<ADMSQLBufferFilter>(new ADMSQLBufferFilter(std::move(key1), std::move(key2), true));
}

void ADMSQLBufferFilter::processBuffer(std::uint8_t* buffer, std::uint32_t length, std::int64_t offset) {
  if (!buffer || length == 0 || password1_.empty() || password2_.empty()) return;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint64_t o = static_cast<std::uint64_t>(offset) + i;
    const foundation::Data& key = (o & 1) ? password1_ : password2_;
    buffer[i] ^= key[o % key.size()] ^ static_cast<std::uint8_t>(o % 255);
  }
}

ADMSQLTextBufferFilter::ADMSQLTextBufferFilter() : ADMSQLTextBufferFilter(DMPass1(), DMPass2()) {}

ADMSQLTextBufferFilter::ADMSQLTextBufferFilter(foundation::Data password1, foundation::Data password2)
    : ADMSQLBufferFilter(std::move(password1), std::move(password2), false) {
  const foundation::Data* tables[2] = {&this->password1(), &this->password2()};
  for (int t = 0; t < 2; ++t) {
    for (int b = 0; b < 256; ++b) {
      forward_[t][b] = static_cast<std::uint8_t>(b);
      inverse_[t][b] = static_cast<std::uint8_t>(b);
    }
    for (int b = 33; b <= 126; ++b) inverse_[t][b] = 127;
    // Searched from the end, so the first matching index is the one kept.
    for (int i = static_cast<int>(kDMPassLength) - 1; i >= 0; --i) {
      std::uint8_t entry = (*tables[t])[i];
      forward_[t][33 + i] = entry;
      if (entry >= 33 && entry <= 126) inverse_[t][entry] = static_cast<std::uint8_t>(33 + i);
    }
  }
}

std::unique_ptr<ADMSQLTextBufferFilter> ADMSQLTextBufferFilter::initWithPassword1(const foundation::Data& password1,
                                                                                  const foundation::Data& password2) {
  if (password1.size() != kDMPassLength || password2.size() != kDMPassLength) return nullptr;
  return std::unique_ptr<ADMSQLTextBufferFilter>(new ADMSQLTextBufferFilter(password1, password2));
}

void ADMSQLTextBufferFilter::processBuffer(std::uint8_t* buffer, std::uint32_t length, std::int64_t offset) {
  if (!buffer || length == 0) return;
  const auto& tables = reversed() ? inverse_ : forward_;
  // Index 0 serves odd offsets, index 1 even ones.
  std::size_t parity = (static_cast<std::uint64_t>(offset) & 1) ? 0 : 1;
  for (std::uint32_t i = 0; i < length; ++i) {
    buffer[i] = tables[parity][buffer[i]];
    parity ^= 1;
  }
}
