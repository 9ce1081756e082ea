// qx-dmi-writer: writes model-information tables from a folder of record
// files, in the forms Core reads.
//
//   qx-dmi-writer RECORDS [--plain FILE] [--stored FILE.dmi] [--folder DIR]
//
// RECORDS holds <table>/<name>[.xml|.plist] files (and bare <name> files of
// the table "main"). --plain writes the SQLite file, --stored its scrambled,
// compressed form, --folder an enciphered table folder. The scrambling tables
// and keys are those Core reads (its settings).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/modelinfo/tools/DMModelInfoWriter.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qx-dmi-writer RECORDS [--plain FILE] [--stored FILE.dmi] [--folder DIR]\n");
  return 2;
}

int failed(const std::string& message) {
  std::fprintf(stderr, "qx-dmi-writer: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string records = argv[1];
  std::optional<std::string> plain, stored, folder;
  for (int i = 2; i < argc; ++i) {
    std::string_view option = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (option == "--plain") plain = value;
    else if (option == "--stored") stored = value;
    else if (option == "--folder") folder = value;
    else return usage();
  }
  if (!plain && !stored && !folder) return usage();

  std::string error;
  std::optional<std::vector<DMModelInfoRecord>> list = DMReadRecordFolder(records, &error);
  if (!list) return failed(error);
  if (plain || stored) {
    // The stored form is made from a plain file: a scratch one beside it
    // when none is asked for.
    std::string plainPath = plain ? *plain : *stored + ".plain";
    bool ok = DMWritePlainDatabase(*list, plainPath, &error) &&
              (!stored || DMWriteStoredDatabase(plainPath, *stored, &error));
    if (!plain) std::remove(plainPath.c_str());
    if (!ok) return failed(error);
  }
  if (folder && !DMWriteTableFolder(*list, *folder, &error)) return failed(error);
  return 0;
}
