// Coders: the interface through which an object writes itself as a sequence
// of typed primitives and reads itself back. This is non-keyed coding, for
// byte formats whose layout the object itself gives (wire encodings); keyed
// archives of objects go through the keyed archiver.
#pragma once

#include <cstddef>

namespace foundation {

// Contract.
// - Type codes name the primitive at an address: 'c' an 8-bit, 's' a 16-bit
//   and 'i' a 32-bit integer; a coder may know others and ignores codes it
//   does not know.
// - A coder that cannot go on (input ends, a length is out of range) throws a
//   NamedException (exception.h); whoever started the coding catches it.
// - Bytes handed out by decodeBytesWithReturnedLength stay valid until the
//   next read of the coder.
class Coder {
 public:
  virtual ~Coder() = default;

  virtual bool allowsKeyedCoding() const { return false; }

  virtual void encodeValueOfObjCType(char type, const void* address) = 0;
  // The bytes, framed as the coder frames byte runs.
  virtual void encodeBytes(const void* bytes, std::size_t length) = 0;

  virtual void decodeValueOfObjCType(char type, void* address) = 0;
  // A byte run as encodeBytes framed it; nullptr for an empty run.
  virtual const void* decodeBytesWithReturnedLength(std::size_t* length) = 0;

  // The object writes itself.
  template <class T>
  void encodeObject(const T& object) {
    object.encodeWithCoder(*this);
  }
  template <class T>
  void encodeRootObject(const T& object) {
    encodeObject(object);
  }

 protected:
  Coder() = default;
};

}  // namespace foundation
