// tvk-cdb-writer: writes a configuration database ("cdb") from its XML source.
//   tvk-cdb-writer SOURCE.xml OUT.cdb
// Exit status 0 when written, 1 when the source is no database source or the
// file cannot be written, 2 for usage.
#include <cstdio>
#include <string>

#include "foundation/property_list.h"
#include "utilityhost/TVKXMLConfigInfoProvider.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tvk-cdb-writer SOURCE.xml OUT.cdb\n");
    return 2;
  }
  foundation::Error error;
  auto source = foundation::readFileContents(argv[1], &error);
  std::optional<foundation::Data> database;
  if (source)
    database = TVKXMLConfigInfoProvider::databaseFromXML(
        std::string_view(reinterpret_cast<const char*>(source->data()), source->size()), &error);
  if (!database || !foundation::writeFileAtomically(argv[2], database->data(), database->size(), &error)) {
    std::fprintf(stderr, "tvk-cdb-writer: %s: %s\n", argv[1], error.localizedDescription().c_str());
    return 1;
  }
  return 0;
}
