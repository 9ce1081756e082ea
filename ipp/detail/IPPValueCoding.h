// The readers of each value class's wire form, which the class objects of
// the catalog point to.
#pragma once

#include "ipp/IPPCoding.h"
#include "ipp/IPPValue.h"

namespace ipp_detail {

IPPValuePtr decodeSkipped(com_qx_dmf_IPPUnarchiver& coder);  // root and out-of-band values
template <class T>
IPPValuePtr decodeASCIIString(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeUri(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeOctetString(com_qx_dmf_IPPUnarchiver& coder);
template <class T>
IPPValuePtr decodeNaturalLanguageString(com_qx_dmf_IPPUnarchiver& coder);
template <class T>
IPPValuePtr decodeStringWithLanguage(com_qx_dmf_IPPUnarchiver& coder);
template <class T>
IPPValuePtr decodeNumber(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeBoolean(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeRange(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeResolution(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeDateTime(com_qx_dmf_IPPUnarchiver& coder);
IPPValuePtr decodeCollection(com_qx_dmf_IPPUnarchiver& coder);
template <class T>
IPPValuePtr decodeOutOfBand(com_qx_dmf_IPPUnarchiver& coder);

}  // namespace ipp_detail
