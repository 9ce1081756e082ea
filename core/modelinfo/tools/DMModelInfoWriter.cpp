// The writing side of the model-information tables.
#include "core/modelinfo/tools/DMModelInfoWriter.h"

#include <zlib.h>

#include <climits>
#include <cstdio>

#include "core/modelinfo/ADMInfoFileManager.h"
#include "core/modelinfo/ADMSQLBufferFilter.h"
#include "core/modelinfo/ADMSQLObjectContext.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "foundation/strings.h"

namespace {

// Turns record files into the forms in which model-information tables are kept: a plain SQLite
// database, its scrambled and gzipped stored form, and a folder of enciphered files.
// DMReadRecordFolder makes the list of records that DMWritePlainDatabase and DMWriteTableFolder
// take. DMWriteStoredDatabase starts from a database file, so the plain one has to be written
// first. Functions with an error pointer describe a failure through fail, which accepts a null
// pointer.
void fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::string recordName(const std::string& fileName) {
  std::string extension = foundation::path::pathExtension(fileName);
  // Only these two extensions are cut: "scanner.xml" becomes "scanner", but "scanner.v2" keeps its
  // whole name.
  if (extension == "xml" || extension == "plist") return foundation::path::deletingPathExtension(fileName);
  return fileName;
}

bool readRecord(const std::string& path, const std::string& table, const std::string& fileName,
                std::vector<DMModelInfoRecord>& records, std::string* error) {
  foundation::Error readError;
  std::optional<foundation::Data> bytes = foundation::readFileContents(path, &readError);
  if (!bytes) {
    fail(error, "cannot read " + path);
    return false;
  }
  // The extension goes first, then table and name are put in the form that lookups use.
  records.push_back({DMStoredRecordName(table), DMStoredRecordName(recordName(fileName)),
                     std::string(bytes->begin(), bytes->end())});
  return true;
}

}  // namespace

std::optional<std::vector<DMModelInfoRecord>> DMReadRecordFolder(const std::string& folder, std::string* error) {
  const auto& files = foundation::FileManager::defaultManager();
  auto entries = files.contentsOfDirectory(folder, false);
  if (!entries) {
    fail(error, "cannot list " + folder);
    return std::nullopt;
  }
  // A single file or folder that cannot be read discards the whole list, so a caller never gets
  // part of a table.
  std::vector<DMModelInfoRecord> records;
  for (const foundation::DirectoryEntry& entry : *entries) {
    if (!entry.isDirectory) {
      if (!readRecord(entry.path, "main", entry.name, records, error)) return std::nullopt;
      continue;
    }
    auto inner = files.contentsOfDirectory(entry.path, false);
    if (!inner) {
      fail(error, "cannot list " + entry.path);
      return std::nullopt;
    }
    // Goes one level deep: a directory inside a table's folder is skipped.
    for (const foundation::DirectoryEntry& file : *inner)
      if (!file.isDirectory && !readRecord(file.path, entry.name, file.name, records, error)) return std::nullopt;
  }
  return records;
}

bool DMWritePlainDatabase(const std::vector<DMModelInfoRecord>& records, const std::string& path, std::string* error) {
  // An old file would keep its tables and rows beside the new ones. The result is ignored because
  // usually there is no file to remove.
  std::remove(path.c_str());
  auto connection = std::make_unique<ADMSQLConnection>();
  if (!connection->open(path)) {
    fail(error, "cannot create " + path);
    return false;
  }
  auto context = ADMSQLObjectContext::initWithSQLConnection(std::move(connection));
  bool ok = true;
  // Held through inserting and indexing. Both loops leave by break and not by return, so that the
  // unlock at the end is reached.
  context->lock();
  for (const DMModelInfoRecord& record : records) {
    ADMSQLModelInfoObject object;
    object.setName(record.name);
    object.setXML(record.text);
    if (!context->insertObject(&object, record.table)) {
      fail(error, "cannot insert " + record.table + "/" + record.name);
      ok = false;
      break;
    }
  }
  // Lookups go by name: an index per table keeps them from scanning it. The
  // families are the exception: their list is read in the table's own order,
  // the order they are tried in, which an index on name would replace by the
  // names' order; and they are few.
  for (const std::string& table : ok ? context->tableNames() : std::vector<std::string>{}) {
    if (table == "familyname") continue;
    // For the table main this makes the index "main_name" on "main". Both names are quoted because
    // table names come from folder names and may not be plain SQL identifiers.
    auto index = ADMSQLCommand::initWithQuery("CREATE INDEX IF NOT EXISTS " + DMQuotedSQLIdentifier(table + "_name") +
                                                  " ON " + DMQuotedSQLIdentifier(table) + " (\"name\")",
                                              context->connection());
    if (!index || !index->execute()) {
      fail(error, "cannot index " + table);
      ok = false;
      break;
    }
  }
  context->unlock();
  return ok;
}

foundation::Data DMScrambleDatabaseImage(foundation::Data image) {
  ADMSQLTextBufferFilter filter;
  // The filter takes 32-bit lengths: scramble in pieces at their offsets.
  const std::size_t piece = std::size_t(1) << 30;
  for (std::size_t offset = 0; offset < image.size(); offset += piece) {
    // The last piece may be shorter: an image of 2.5 GiB is done as 1, 1 and 0.5 GiB. The offset
    // passed on is the one in the whole image, so the pieces join as if scrambled in one pass. An
    // empty image skips the loop.
    std::size_t length = std::min(piece, image.size() - offset);
    filter.processBuffer(image.data() + offset, static_cast<std::uint32_t>(length),
                         static_cast<std::int64_t>(offset));
  }
  return image;
}

std::optional<foundation::Data> DMGzipData(const foundation::Data& bytes) {
  // zlib counts its input in an unsigned int, so longer data is refused before the cast below
  // could cut its length.
  if (bytes.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  // 15 window bits plus 16: a gzip wrapper.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // deflateBound gives the worst-case size for this stream's settings, so the single deflate call
  // below has room to finish.
  foundation::Data out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  std::size_t written = stream.total_out;
  deflateEnd(&stream);
  // Any other result means the stream was not completed, and the bytes so far would not be a whole
  // gzip file.
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

bool DMWriteStoredDatabase(const std::string& plainPath, const std::string& storedPath, std::string* error) {
  std::optional<foundation::Data> image = foundation::readFileContents(plainPath);
  if (!image) {
    fail(error, "cannot read " + plainPath);
    return false;
  }
  // Scrambling comes before compression, with offsets counted in the plain image; a reader has to
  // inflate first and then unscramble at those same offsets.
  std::optional<foundation::Data> stored = DMGzipData(DMScrambleDatabaseImage(std::move(*image)));
  if (!stored) {
    fail(error, "cannot compress " + plainPath);
    return false;
  }
  foundation::Error writeError;
  if (!foundation::writeFileAtomically(storedPath, stored->data(), stored->size(), &writeError)) {
    fail(error, "cannot write " + storedPath);
    return false;
  }
  return true;
}

bool DMWriteTableFolder(const std::vector<DMModelInfoRecord>& records, const std::string& folder, std::string* error) {
  const auto& files = foundation::FileManager::defaultManager();
  ADMSecureData secure;
  for (const DMModelInfoRecord& record : records) {
    // A record of main goes by its bare name, others by table and name: "ossa" in familyname
    // becomes "familyname/ossa". The file name on disk is derived from this string.
    std::string name = record.table == "main" ? record.name : record.table + "/" + record.name;
    std::optional<std::string> relative = ADMInfoFileManager::realFileNameForFile(name);
    std::optional<foundation::Data> contents =
        secure.encryptData(foundation::Data(record.text.begin(), record.text.end()), kADMCipherRC4);
    if (!relative || !contents) {
      fail(error, "cannot encipher " + name);
      return false;
    }
    std::string path = foundation::path::appendingPathComponent(folder, *relative);
    // The folders must exist before the file is written; if they cannot be made, the write is not
    // tried.
    if (!files.createDirectory(foundation::path::deletingLastPathComponent(path), true) ||
        !foundation::writeFileAtomically(path, contents->data(), contents->size())) {
      fail(error, "cannot write " + path);
      return false;
    }
  }
  return true;
}
