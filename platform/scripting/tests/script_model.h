// A small scriptable program for the scripting tests: a shelf (the
// application) of books, each with notes, a command that makes a book, one
// that reads a book with a record of options (echoing what it got), and
// one that holds until the test lets it go.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/key_value.h"
#include "foundation/property_list.h"
#include "scripting/object_specifier.h"
#include "scripting/script_command.h"
#include "scripting/scripting_definition.h"
#include "scripting/scripting_registry.h"

namespace script_model {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Models a shelf that owns books, which own notes, and exposes them to scripting through static
// registration objects and a definition built as a property list. The registered class names, keys
// and handler names must match the strings in that definition and in the object specifiers, so a
// rename has to be made in all of them. Commands reach a book through its registered handlers, and
// the book records what it received for tests to inspect.
class Book;

class Note : public foundation::Object, public scripting::ScriptableObject {
 public:
  Note(std::string id, std::string text, std::weak_ptr<Book> book) : id_(std::move(id)), text_(std::move(text)), book_(std::move(book)) {}
  const std::string& ID() const { return id_; }
  const std::string& text() const { return text_; }
  std::optional<scripting::ObjectSpecifier> objectSpecifier() const override;
  // Built on the first call and shared afterwards. Being a function-local static, it is ready even
  // when first asked for during static initialization.
  static const foundation::KeyValueClass& keyValueDescription() {
    static const auto cls = foundation::KeyValueClass::describe<Note>(foundation::KeyValueClass::root(), [](auto& c) {
      c.property("ID", &Note::ID);
      c.property("text", &Note::text);
    });
    return cls;
  }
  const foundation::KeyValueClass& keyValueClass() const override { return keyValueDescription(); }

 private:
  std::string id_, text_;
  // Weak because the book owns its notes through shared_ptr; a strong pointer back would keep both
  // alive forever.
  std::weak_ptr<Book> book_;
};

class Book : public foundation::Object, public scripting::ScriptableObject {
 public:
  Book(std::string id, std::string title) : id_(std::move(id)), title_(std::move(title)) {}
  const std::string& ID() const { return id_; }
  const std::string& title() const { return title_; }
  // Returns a copy of the list, so a caller can iterate it while notes are added; the notes
  // themselves are shared.
  std::vector<std::shared_ptr<Note>> notes() const { return notes_; }
  // Uses shared_from_this, so the book must already be owned by a shared_ptr: create books with
  // make_shared, and don't call this from the constructor.
  void addNote(const std::string& id, const std::string& text) {
    notes_.push_back(std::make_shared<Note>(id, text, std::static_pointer_cast<Book>(shared_from_this())));
  }
  // Names the book by its ID under the shelf's registered key. The null container makes this the
  // outermost link, where a note's specifier chain ends.
  std::optional<scripting::ObjectSpecifier> objectSpecifier() const override {
    return scripting::ObjectSpecifier::uniqueID("QXTestShelf", nullptr, "booksForScripting", Value(id_));
  }
  // "read": echoes its options record, and counts.
  foundation::PropertyValue readForScripting(scripting::ScriptCommand& command) {
    // Counted and recorded before the check below, so a call refused for a negative count still
    // shows up in reads and lastArguments.
    ++reads;
    lastArguments = command.evaluatedArguments();
    // A times of -1 sets error -50 with its message and returns an empty value; 0 or 3 goes on to
    // echo the options record.
    if (command.evaluatedArguments().get("times").integerValue() < 0) {
      command.setScriptErrorNumber(-50);
      command.setScriptErrorString("Times cannot be negative.");
      return {};
    }
    return command.evaluatedArguments().get("with");
  }
  // "hold": suspends until the test resumes it.
  foundation::PropertyValue holdForScripting(scripting::ScriptCommand& command) {
    command.suspendExecution();
    // Sharing ownership keeps the suspended command alive until the test resumes it. Entries are
    // not removed on resuming, so held[0] remains the first command ever held.
    held.push_back(command.shared_from_this());
    // Only a placeholder: the command is suspended, so its result is the one later given on
    // resuming.
    return {};
  }
  static const foundation::KeyValueClass& keyValueDescription() {
    static const auto cls = foundation::KeyValueClass::describe<Book>(foundation::KeyValueClass::root(), [](auto& c) {
      c.property("ID", &Book::ID);
      c.property("title", &Book::title);
      c.property("notes", &Book::notes);
    });
    return cls;
  }
  const foundation::KeyValueClass& keyValueClass() const override { return keyValueDescription(); }

  int reads = 0;
  foundation::PropertyDictionary lastArguments;
  std::vector<std::shared_ptr<scripting::ScriptCommand>> held;

 private:
  std::string id_, title_;
  std::vector<std::shared_ptr<Note>> notes_;
};

// Defined here because it calls into Book, which is incomplete where Note is declared. A note N1
// in book B1 becomes "notes with ID N1" inside "booksForScripting with ID B1". Once the book is
// destroyed the weak pointer locks to null and there is no specifier.
inline std::optional<scripting::ObjectSpecifier> Note::objectSpecifier() const {
  auto book = book_.lock();
  auto container = book ? book->objectSpecifier() : std::nullopt;
  if (!container) return std::nullopt;
  return scripting::ObjectSpecifier::uniqueID("QXTestBook", std::make_shared<scripting::ObjectSpecifier>(*container),
                                              "notes", Value(id_));
}

// The application. Its books come through a registered key, as an
// extension of another layer's class would give them.
class Shelf : public foundation::Object {
 public:
  std::string name() const { return "Test Shelf"; }
  static const foundation::KeyValueClass& keyValueDescription() {
    static const auto cls = foundation::KeyValueClass::describe<Shelf>(foundation::KeyValueClass::root(), [](auto& c) {
      c.property("name", &Shelf::name);
    });
    return cls;
  }
  const foundation::KeyValueClass& keyValueClass() const override { return keyValueDescription(); }
  // Public so that tests can fill the shelf directly, without going through the make command.
  std::vector<std::shared_ptr<Book>> books;
};

// Inline variables, so several test sources can include this header and still share one
// registration object per class in the program.
inline const foundation::ClassRegistration<Shelf> kShelfClass{
    {.name = "QXTestShelf", .superclass = "NSObject", .keyValueClass = &Shelf::keyValueDescription}};
inline const foundation::ClassRegistration<Book> kBookClass{
    {.name = "QXTestBook", .superclass = "NSObject", .keyValueClass = &Book::keyValueDescription}};
inline const foundation::ClassRegistration<Note> kNoteClass{
    {.name = "QXTestNote", .superclass = "NSObject", .keyValueClass = &Note::keyValueDescription}};

// The cast is unchecked: it relies on this getter being looked up only for objects whose class is
// registered as QXTestShelf. The same holds for the handlers below and their classes.
inline const scripting::KeyRegistration kShelfBooks{"QXTestShelf", "booksForScripting", [](const foundation::Object& o) {
                                                      return foundation::PropertyValue(static_cast<const Shelf&>(o).books);
                                                    }};
inline const scripting::HandlerRegistration kMakeBook{
    "QXTestShelf", "makeBookForScripting", [](foundation::Object& o, scripting::ScriptCommand& command) {
      auto& shelf = static_cast<Shelf&>(o);
      // The ID comes from the current size: an empty shelf makes B1, and one that already holds a
      // book makes B2. IDs stay unique only as long as books are not removed and hand-made ones
      // follow the same numbering.
      auto book = std::make_shared<Book>("B" + std::to_string(shelf.books.size() + 1),
                                         command.evaluatedArguments().get("").stringValue());
      shelf.books.push_back(book);
      // Returns the object itself, matching the "book" result type that the definition gives this
      // command.
      return foundation::PropertyValue(book);
    }};
inline const scripting::HandlerRegistration kRead{"QXTestBook", "readForScripting",
                                                  [](foundation::Object& o, scripting::ScriptCommand& command) {
                                                    return static_cast<Book&>(o).readForScripting(command);
                                                  }};
inline const scripting::HandlerRegistration kHold{"QXTestBook", "holdForScripting",
                                                  [](foundation::Object& o, scripting::ScriptCommand& command) {
                                                    return static_cast<Book&>(o).holdForScripting(command);
                                                  }};

// All four parameters are plain strings, so the compiler won't notice swapped arguments; the order
// is name, code, key, type.
inline Dictionary property(const char* name, const char* code, const char* key, const char* type) {
  return {{"Name", name}, {"Code", code}, {"Key", key}, {"Type", type}};
}

// The definition as a property list, for tests to break.
inline Dictionary definitionPlist() {
  return Dictionary{
      {"Enumerations",
       Array{Dictionary{{"Name", "shade"},
                        {"Code", "shad"},
                        {"Enumerators", Array{Dictionary{{"Name", "light"}, {"Code", "SHlt"}},
                                              Dictionary{{"Name", "dark"}, {"Code", "SHdk"}}}}}}},
      {"RecordTypes", Array{Dictionary{{"Name", "reading options"},
                                       {"Code", "Ropt"},
                                       {"Properties", Array{property("shade", "Rsha", "shade", "shade"),
                                                            property("speed", "Rspd", "speed", "real")}}}}},
      {"Classes",
       Array{Dictionary{{"Name", "application"},
                        {"Code", "capp"},
                        {"Class", "QXTestShelf"},
                        {"Properties", Array{property("name", "pnam", "name", "text")}},
                        {"Elements", Array{Dictionary{{"Type", "book"}, {"Key", "booksForScripting"}}}},
                        {"RespondsTo", Array{Dictionary{{"Command", "make book"}, {"Handler", "makeBookForScripting"}}}}},
             Dictionary{{"Name", "book"},
                        {"Code", "Book"},
                        {"Class", "QXTestBook"},
                        {"Properties", Array{property("id", "ID  ", "ID", "text"), property("title", "Btit", "title", "text")}},
                        {"Elements", Array{Dictionary{{"Type", "note"}, {"Key", "notes"}}}},
                        {"RespondsTo", Array{Dictionary{{"Command", "read"}, {"Handler", "readForScripting"}},
                                             Dictionary{{"Command", "hold"}, {"Handler", "holdForScripting"}}}}},
             Dictionary{{"Name", "note"},
                        {"Code", "Note"},
                        {"Class", "QXTestNote"},
                        {"Properties", Array{property("id", "ID  ", "ID", "text"), property("text", "Ntxt", "text", "text")}}}}},
      {"Commands",
       Array{Dictionary{{"Name", "get"}, {"Code", "coregetd"}, {"DirectParameter", Dictionary{{"Type", "specifier"}}}, {"Result", "any"}},
             Dictionary{{"Name", "make book"},
                        {"Code", "QXtsmkbk"},
                        {"DirectParameter", Dictionary{{"Type", "text"}}},
                        {"Result", "book"}},
             Dictionary{{"Name", "read"},
                        {"Code", "QXtsread"},
                        {"Parameters", Array{Dictionary{{"Name", "with"}, {"Code", "Rwit"}, {"Key", "with"}, {"Type", "reading options"}},
                                             Dictionary{{"Name", "times"}, {"Code", "Rtim"}, {"Key", "times"}, {"Type", "integer"}, {"Optional", true}}}},
                        {"Result", "reading options"}},
             Dictionary{{"Name", "hold"}, {"Code", "QXtshold"}}}}};
}

// Throws with the loader's message instead of returning null, so a mistake in the property list
// shows its cause at once and callers can use the result unchecked.
inline std::shared_ptr<const scripting::ScriptingDefinition> definition() {
  foundation::Error error;
  auto d = scripting::ScriptingDefinition::load(Value(definitionPlist()), &error);
  if (!d) throw std::runtime_error(error.localizedDescription());
  return d;
}

}  // namespace script_model
