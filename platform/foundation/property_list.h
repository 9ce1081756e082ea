// Property lists: XML (on libxml2) and binary (our own codec) forms of Value,
// read and written in memory and as files. Malformed input is an error, never
// a silent default; files are written atomically.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "foundation/value.h"

namespace foundation {

enum class PropertyListFormat { XML, Binary };

// Reads a property list in either format (told apart by the "bplist00" magic).
// Null values cannot be stored in property lists. On failure returns nullopt
// and fills *error (kCocoaErrorDomain, kPropertyListReadCorruptError) with a
// description of what is wrong and where.
std::optional<Value> readPropertyList(std::string_view bytes, Error* error = nullptr,
                                      PropertyListFormat* formatOut = nullptr);
std::optional<Value> readPropertyList(const Data& bytes, Error* error = nullptr,
                                      PropertyListFormat* formatOut = nullptr);

// Writes the value; fails (kPropertyListWriteInvalidError) for values a
// property list cannot hold (null anywhere in the tree).
std::optional<Data> writePropertyList(const Value& value, PropertyListFormat format, Error* error = nullptr);
// The XML form as UTF-8 text.
std::optional<std::string> writeXMLPropertyListString(const Value& value, Error* error = nullptr);

// The property-list form of property values, for what leaves the process
// (distributed notifications, files): property-list values as they are,
// property dictionaries entry by entry. Objects (errors among them),
// geometry and nil have none: nullopt, and *error (kCocoaErrorDomain,
// kPropertyListWriteInvalidError) names the first such value by its path
// ("root.DMServiceInfoKey") and says what it is.
std::optional<Value> propertyListValue(const PropertyValue& value, Error* error = nullptr);
std::optional<Dictionary> propertyListDictionary(const PropertyDictionary& dictionary, Error* error = nullptr);

// Files. Writing goes to a temporary file in the same folder, then renames it
// over the target, so readers see the old or the new file, never a part.
std::optional<Value> readPropertyListFile(const std::string& path, Error* error = nullptr,
                                          PropertyListFormat* formatOut = nullptr);
bool writePropertyListFile(const std::string& path, const Value& value,
                           PropertyListFormat format = PropertyListFormat::XML, Error* error = nullptr);

// Writes bytes to path atomically (temporary file, fsync, rename); the mode
// applies to a newly made file; an existing file keeps its mode. Without
// replaceExisting an existing path is never replaced (kFileWriteFileExistsError),
// even when another process creates it meanwhile.
bool writeFileAtomically(const std::string& path, const void* bytes, std::size_t size, Error* error = nullptr,
                         unsigned mode = 0644, bool replaceExisting = true);

// The same atomic write for files made piece by piece: the bytes go to a
// hidden temporary file beside the target ("." + name + random suffix), at
// any offset, and commit() puts it in place. A writer destroyed without a
// commit removes its temporary file, so readers never see a part.
// Errors are those of writeFileAtomically, for the target's path.
class AtomicFileWriter {
 public:
  struct Options {
    unsigned mode = 0644;
    bool replaceExisting = true;
    // fsync of the file and its folder before commit() returns; files that
    // only live until the program has used them go without.
    bool durable = true;
  };
  static std::unique_ptr<AtomicFileWriter> open(const std::string& path, const Options& options, Error* error = nullptr);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Reads and writes of the temporary file at offsets (pread/pwrite); the
  // write fails for a short or failed write, keeping the errno for commit().
  bool writeAt(std::uint64_t offset, const void* bytes, std::size_t size, Error* error = nullptr);
  std::int64_t readAt(std::uint64_t offset, void* bytes, std::size_t size);
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return requestedPath_; }
  // The errno of the first write that failed, 0 while none has.
  int writeFailure() const { return failure_; }
  // Puts the file in place; afterwards the writer holds nothing.
  bool commit(Error* error = nullptr);
  // How the names of the temporary files for a file name begin, for removing
  // those a killed process left behind.
  static std::string temporaryNamePrefix(const std::string& fileName);

 private:
  AtomicFileWriter() = default;
  int fd_ = -1;
  std::string requestedPath_;
  std::string path_;  // the target, symbolic links resolved
  std::string temp_;
  Options options_;
  std::uint64_t size_ = 0;
  int failure_ = 0;  // the first errno of a failed write
};
// Whole-file read; nullopt (and an error of kCocoaErrorDomain) on failure.
std::optional<Data> readFileContents(const std::string& path, Error* error = nullptr);

}  // namespace foundation
