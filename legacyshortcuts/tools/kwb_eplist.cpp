// kwb-eplist: enciphers a shortcut information property list into the
// resource the shortcut library reads, with the build's key:
//   kwb-eplist PLAIN.plist OUTPUT.eplist
// The plain list is checked first (a dictionary of models, each a
// dictionary); the output is the 16-byte header and the enciphered body.
#include <cstdio>
#include <string>

#include "foundation/property_list.h"
#include "legacyshortcuts/SSFInterfaceObject.h"

namespace {
// Not read by the library: any 16 bytes serve.
constexpr char kHeader[kSSFInformationHeaderSize + 1] = "QXScanShortcuts1";

int fail(const std::string& message) {
  std::fprintf(stderr, "kwb-eplist: %s\n", message.c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: kwb-eplist PLAIN.plist OUTPUT.eplist");
  foundation::Error error;
  auto plain = foundation::readFileContents(argv[1], &error);
  if (!plain) return fail(error.localizedDescription());
  auto value = foundation::readPropertyList(*plain, &error);
  if (!value || !value->dictionary()) return fail(std::string(argv[1]) + " holds no dictionary of models.");
  for (const auto& [model, information] : *value->dictionary())
    if (!information.dictionary()) return fail("The information of \"" + model + "\" is no dictionary.");
  auto body = SSFTripleDESCBC(*plain, SSFBuiltIn3DESKey(), SSFBuiltIn3DESIV(), true);
  if (!body) return fail("The information cannot be enciphered.");
  foundation::Data resource(kHeader, kHeader + kSSFInformationHeaderSize);
  resource.insert(resource.end(), body->begin(), body->end());
  if (!foundation::writeFileAtomically(argv[2], resource.data(), resource.size(), &error))
    return fail(error.localizedDescription());
  return 0;
}
