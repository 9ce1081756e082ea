// The interface of an I/O provider: which class implements a protocol for the
// services it serves. Mock plug-ins give one per made-up URI scheme.
#pragma once

#include <string_view>

#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/DMProtocolHelpers.h"

class ADMIOProvider {
 public:
  virtual ~ADMIOProvider();
  // The implementing class for the protocol name, or nullptr.
  virtual DMClassRef implementorClassForProtocolWithName(std::string_view protocolName) = 0;

  // The registered description "ADMIOProvider".
  static const DMObjCProtocol* protocol();
};
