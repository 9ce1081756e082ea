// The readers of each value class's wire form, which the class objects of
// the catalog point to.
#pragma once

#include "foundation/coder.h"
#include "ipp/IPPValue.h"

namespace ipp_detail {

IPPValuePtr decodeSkipped(foundation::Coder& coder);  // root and out-of-band values
template <class T>
IPPValuePtr decodeASCIIString(foundation::Coder& coder);
IPPValuePtr decodeUri(foundation::Coder& coder);
IPPValuePtr decodeOctetString(foundation::Coder& coder);
template <class T>
IPPValuePtr decodeNaturalLanguageString(foundation::Coder& coder);
template <class T>
IPPValuePtr decodeStringWithLanguage(foundation::Coder& coder);
template <class T>
IPPValuePtr decodeNumber(foundation::Coder& coder);
IPPValuePtr decodeBoolean(foundation::Coder& coder);
IPPValuePtr decodeRange(foundation::Coder& coder);
IPPValuePtr decodeResolution(foundation::Coder& coder);
IPPValuePtr decodeDateTime(foundation::Coder& coder);
IPPValuePtr decodeCollection(foundation::Coder& coder);
template <class T>
IPPValuePtr decodeOutOfBand(foundation::Coder& coder);

}  // namespace ipp_detail
