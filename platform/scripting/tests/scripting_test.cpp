// Scripting definitions (their own consistency, and their check against the
// program's classes), object specifiers on the wire and evaluated, and
// requests performed in process: the standard get, commands with records
// and enumerators, errors, and a suspended command that ends later.
#include <gtest/gtest.h>

#include "script_model.h"
#include "scripting/script_server.h"
#include "scripting/script_values.h"

using namespace scripting;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using script_model::Book;
using script_model::Shelf;

namespace {

// Codes are stored as signed 64-bit integers, so a hand-built wire dictionary compares equal to
// one the server builds only when both keep their codes as such integers.
std::int64_t code(const char* c) { return static_cast<std::int64_t>(foundation::fourCharCode(c)); }

// The definition with one change made by the edit.
std::shared_ptr<const ScriptingDefinition> edited(const std::function<void(Dictionary&)>& edit, foundation::Error* error) {
  // Every call asks for the plist again and edits its own local dictionary, so a case starts from
  // the unedited definition and carries one change.
  Dictionary d = script_model::definitionPlist();
  edit(d);
  // The edited definition goes through the same load() as a real one. A refusal comes back as a
  // null pointer, with the reason in error.
  return ScriptingDefinition::load(Value(d), error);
}

// The result is a reference into d, so a set() on it changes the definition in place. The tests
// rely on the order of the plist: index 0 is the application, 1 is the class book and 2 is the
// class note. Nothing checks for null here, so i must name an existing class entry.
Dictionary& classAt(Dictionary& d, std::size_t i) { return *d["Classes"].array()->at(i).dictionary(); }

TEST(ScriptingDefinition, LoadsTermsWithTheirCodes) {
  auto d = script_model::definition();
  EXPECT_EQ(d->applicationClass().implementation, "QXTestShelf");
  const ClassDescription* book = d->classWithCode(foundation::fourCharCode("Book"));
  ASSERT_TRUE(book);
  EXPECT_EQ(book->name, "book");
  EXPECT_EQ(book->pluralName, "books");
  EXPECT_EQ(book->uniqueIDProperty()->key, "ID");
  EXPECT_EQ(book->handlerForCommand("hold"), "holdForScripting");
  const CommandDescription* read = d->commandNamed("read");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->eventClass, foundation::fourCharCode("QXts"));
  EXPECT_EQ(read->eventID, foundation::fourCharCode("read"));
  // Optional here means a request may leave the parameter out. The parameter "with" is the
  // required one, which the table of failing requests further down relies on.
  EXPECT_TRUE(read->parameterNamed("times")->optional);
  EXPECT_TRUE(d->commandNamed("get")->isStandardGet());
  EXPECT_EQ(d->enumerationNamed("shade")->enumeratorNamed("DARK")->code, foundation::fourCharCode("SHdk"));
  // The unedited definition must pass the check against the program too. The edited cases below
  // prove something only because their starting point is accepted.
  EXPECT_TRUE(d->checkImplementation());
}

// These faults can be seen in the definition alone, so load() itself must refuse them, before
// checkImplementation() could be asked.
TEST(ScriptingDefinition, InconsistentDefinitionsDoNotLoad) {
  struct Case {
    const char* what;
    std::function<void(Dictionary&)> edit;
    const char* message;
  };
  // Each edit breaks one rule and leaves the rest intact, so the message can be tied to that rule.
  // For example, giving the class at index 2 the code 'Book' collides with the class at index 1,
  // though either class would be fine by itself. Edits reach entries by position, so reordering
  // the plist changes what they hit.
  const Case cases[] = {
      {"a short code", [](Dictionary& d) { classAt(d, 1).set("Code", "Bk"); }, "has no four-character \"Code\""},
      {"two classes of one code", [](Dictionary& d) { classAt(d, 2).set("Code", "Book"); }, "two classes the code 'Book'"},
      {"an unknown type",
       [](Dictionary& d) { (*classAt(d, 1)["Properties"].array())[1].dictionary()->set("Type", "colour"); },
       "unknown type \"colour\""},
      {"elements of no class",
       [](Dictionary& d) { (*classAt(d, 1)["Elements"].array())[0].dictionary()->set("Type", "page"); },
       "unknown class \"page\""},
      {"no application", [](Dictionary& d) { classAt(d, 0).set("Code", "shlf"); }, "no application class"},
      {"a command code of six characters",
       [](Dictionary& d) { (*d["Commands"].array())[3].dictionary()->set("Code", "QXtsho"); }, "eight-character"},
      {"an unknown command answered",
       [](Dictionary& d) {
         (*classAt(d, 1)["RespondsTo"].array())[0].dictionary()->set("Command", "burn");
       },
       "unknown command \"burn\""},
      {"a list that is no list", [](Dictionary& d) { d.set("Commands", "none"); }, "is no list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new error for each case keeps a message left by the case before from satisfying the search
    // below.
    foundation::Error error;
    EXPECT_FALSE(edited(c.edit, &error));
    EXPECT_EQ(error.domain(), kScriptingErrorDomain);
    EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos) << error.localizedDescription();
  }
}

// The second stage of checking: these definitions are consistent in themselves and load, and only
// the comparison with the registered classes, keys and handlers finds the fault.
TEST(ScriptingDefinition, EveryKeyAndHandlerMustExistInTheProgram) {
  struct Case {
    const char* what;
    std::function<void(Dictionary&)> edit;
    const char* message;
  };
  // The expected messages name the key or handler, and mostly its place as well, because that is
  // what someone editing the definition needs to find the entry. The last case shows that keys are
  // looked up per class: "booksForScripting" is registered, yet not for the class of index 1.
  const Case cases[] = {
      {"a key the class lacks",
       [](Dictionary& d) { (*classAt(d, 1)["Properties"].array())[1].dictionary()->set("Key", "author"); },
       "the key \"author\" for property \"title\" of class \"book\", which QXTestBook does not have"},
      {"an element key the class lacks",
       [](Dictionary& d) { (*classAt(d, 0)["Elements"].array())[0].dictionary()->set("Key", "books"); },
       "the key \"books\" for the book elements"},
      {"a handler nobody registered",
       [](Dictionary& d) { (*classAt(d, 1)["RespondsTo"].array())[1].dictionary()->set("Handler", "burnForScripting"); },
       "the handler \"burnForScripting\""},
      {"a class nobody registered", [](Dictionary& d) { classAt(d, 2).set("Class", "QXTestPage"); },
       "\"QXTestPage\" for class \"note\", which is not registered"},
      // A key of another class's registration is no key of this one.
      {"a registered key of another class",
       [](Dictionary& d) { (*classAt(d, 1)["Elements"].array())[0].dictionary()->set("Key", "booksForScripting"); },
       "the key \"booksForScripting\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    foundation::Error error;
    auto d = edited(c.edit, &error);
    // Loading must succeed here, or the case would belong to the test above. The assertion also
    // ends the test before the null pointer would be used on the next line.
    ASSERT_TRUE(d) << error.localizedDescription();
    EXPECT_FALSE(d->checkImplementation(&error));
    EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos) << error.localizedDescription();
  }
}

// A shelf of two books, the first with two notes, as the application.
class ScriptingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelf->books = {std::make_shared<Book>("B1", "Moby Dick"), std::make_shared<Book>("B2", "Emma")};
    shelf->books[0]->addNote("N1", "whales");
    shelf->books[0]->addNote("N2", "ships");
    // The server gets a function and not the shelf itself, so it asks for the application object
    // when it needs one. The function captures the fixture, which must therefore outlive the
    // server.
    server = ScriptServer::create(definition, [this] { return shelf; });
  }

  // Without a "from" entry the container is the application, so this names a book of the shelf
  // itself. The ID travels as a plain string, while the class and the form are codes.
  Value bookSpecifier(const char* id) {
    return Value(Dictionary{{"want", code("Book")}, {"form", code("ID  ")}, {"seld", id}});
  }
  // Containment is expressed by nesting: the note's "from" holds the whole specifier of its book,
  // so N2 of B1 is read from the outside in but resolved from the book outwards.
  Value noteSpecifier(const char* book, const char* id) {
    return Value(Dictionary{{"want", code("Note")}, {"form", code("ID  ")}, {"seld", id}, {"from", bookSpecifier(book)}});
  }
  // For a property the selector is itself a code, such as "Btit", where an element's selector is
  // its ID.
  Value propertySpecifier(const char* property, Value from) {
    Dictionary d{{"want", code("prop")}, {"form", code("prop")}, {"seld", code(property)}};
    // A null container leaves the key out altogether, which makes it a property of the
    // application, as "pnam" is used below.
    if (!from.isNull()) d.set("from", from);
    return Value(d);
  }
  // Only for requests that are answered before perform() returns: the callback writes to a local
  // variable by reference. A command that may suspend must be sent to the server directly, with
  // storage that lives until the reply.
  ScriptReply perform(const ScriptRequest& request) {
    std::optional<ScriptReply> reply;
    server->perform(request, [&](const ScriptReply& r) { reply = r; });
    EXPECT_TRUE(reply) << "no reply at once";
    // The failed expectation above does not end the test, so an empty reply stands in and the
    // caller's own checks can still run.
    return reply.value_or(ScriptReply{});
  }
  ScriptReply get(Value specifier) {
    // The object to read is the direct parameter, under "----", and the request has no target of
    // its own.
    ScriptRequest r{kCoreEventClass, kGetDataEventID, std::nullopt, Dictionary{{"----", specifier}}};
    return perform(r);
  }

  std::shared_ptr<const ScriptingDefinition> definition = script_model::definition();
  std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
  // Declared last and so destroyed first: the shelf that the server's function returns still
  // exists while the server goes away.
  std::shared_ptr<ScriptServer> server;
};

TEST_F(ScriptingTest, SpecifiersGoOverTheWireAndNameTheirObjects) {
  // A note of a book, as the program names it and as it travels.
  auto note = shelf->books[0]->notes()[1];
  auto specifier = note->objectSpecifier();
  ASSERT_TRUE(specifier);
  Value wire = specifierToWire(*specifier, *definition);
  // Index 1 is the second note added in SetUp, N2, so the wire form must be the nested dictionary
  // of note N2 in book B1.
  EXPECT_EQ(wire, noteSpecifier("B1", "N2"));
  auto back = specifierFromWire(wire, *definition);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *specifier);
  auto evaluated = evaluateSpecifier(*back, *definition, shelf);
  ASSERT_TRUE(evaluated);
  // The evaluation must arrive at the very object the specifier was made from, not at another one
  // with equal contents.
  EXPECT_EQ(evaluated->value.object(), note);
  EXPECT_EQ(evaluated->objectClass, definition->classNamed("note"));

  struct Bad {
    Value wire;
    const char* message;
  };
  // Each value is refused while being decoded, before any object is looked up. The second one has
  // a good class, form and ID but no container, and the application has no elements of class
  // 'Note'. The last one asks the application for a property that belongs to notes.
  const Bad bad[] = {
      {Value("B1"), "is no dictionary"},
      {Value(Dictionary{{"want", code("Note")}, {"form", code("ID  ")}, {"seld", "N1"}}), "elements of class 'Note'"},
      {Value(Dictionary{{"want", code("Book")}, {"form", code("indx")}, {"seld", 1}}), "a form"},
      {Value(Dictionary{{"want", code("Book")}, {"form", code("ID  ")}}), "no unique ID"},
      {propertySpecifier("Ntxt", Value()), "a property that class application does not have"},
  };
  for (const Bad& b : bad) {
    foundation::Error error;
    EXPECT_FALSE(specifierFromWire(b.wire, *definition, &error)) << b.wire.description();
    EXPECT_NE(error.localizedDescription().find(b.message), std::string::npos) << error.localizedDescription();
  }
  // Nested beyond the bound.
  Value deep = bookSpecifier("B1");
  // The book is one level and each turn wraps one more around it, so the result has
  // kMaxSpecifierDepth + 3 levels, clearly past the bound.
  for (int i = 0; i < kMaxSpecifierDepth + 2; ++i)
    deep = Value(Dictionary{{"want", code("Note")}, {"form", code("ID  ")}, {"seld", "N1"}, {"from", deep}});
  foundation::Error error;
  EXPECT_FALSE(specifierFromWire(deep, *definition, &error));
}

TEST_F(ScriptingTest, GetReadsPropertiesAndElementsThroughKeyValueCoding) {
  EXPECT_EQ(get(propertySpecifier("Btit", bookSpecifier("B2"))).result, Value("Emma"));
  EXPECT_EQ(get(propertySpecifier("Ntxt", noteSpecifier("B1", "N1"))).result, Value("whales"));
  EXPECT_EQ(get(propertySpecifier("pnam", Value())).result, Value("Test Shelf"));
  // Every book: their specifiers, through the registered key.
  auto every = get(Value(Dictionary{{"want", code("Book")}, {"form", code("all ")}}));
  // The reply lists the books in the order of the shelf, as specifiers and not as their contents.
  EXPECT_EQ(every.result, Value(Array{bookSpecifier("B1"), bookSpecifier("B2")}));
  // One book: its specifier.
  EXPECT_EQ(get(bookSpecifier("B2")).result, bookSpecifier("B2"));

  auto missing = get(bookSpecifier("B9"));
  EXPECT_EQ(missing.errorNumber, kScriptNoSuchObjectError);
  EXPECT_NE(missing.errorMessage.find("Can't get book id B9"), std::string::npos);
  // A note N1 does exist, but in B1. The search stays within the container that the specifier
  // names, so the same ID under B2 finds nothing.
  EXPECT_EQ(get(noteSpecifier("B2", "N1")).errorNumber, kScriptNoSuchObjectError);
  // A get without "----" has nothing to read, which is reported as a missing parameter and not as
  // a missing object.
  ScriptRequest noDirect{kCoreEventClass, kGetDataEventID, std::nullopt, {}};
  EXPECT_EQ(perform(noDirect).errorNumber, kScriptMissingParameterError);
}

TEST_F(ScriptingTest, CommandsTakeTheirArgumentsByKeyAndAnswerInCodes) {
  // The target is book B2. "Rzzz" inside the record and "Xtra" beside it are codes the definition
  // does not know; both are there to show that unknown codes do not make the command fail.
  ScriptRequest read{foundation::fourCharCode("QXts"), foundation::fourCharCode("read"), bookSpecifier("B2"),
                     Dictionary{{"Rwit", Dictionary{{"Rsha", code("SHdk")}, {"Rspd", 2.5}, {"Rzzz", "unknown"}}},
                                {"Rtim", 3},
                                {"Xtra", "a parameter read does not have"}}};
  auto reply = perform(read);
  ASSERT_FALSE(reply.failed()) << reply.errorMessage;
  const Book& b2 = *shelf->books[1];
  EXPECT_EQ(b2.reads, 1);
  // The handler saw keys; codes it does not know were dropped.
  EXPECT_EQ(b2.lastArguments.get("with").toValue(), Value(Dictionary{{"shade", code("SHdk")}, {"speed", 2.5}}));
  EXPECT_EQ(b2.lastArguments.get("times").toValue(), Value(3));
  EXPECT_FALSE(b2.lastArguments.contains("Xtra"));
  // Its result, a record, comes back in codes.
  EXPECT_EQ(reply.result, Value(Dictionary{{"Rsha", code("SHdk")}, {"Rspd", 2.5}}));

  // A command that makes an object answers with its specifier.
  auto made = perform({foundation::fourCharCode("QXts"), foundation::fourCharCode("mkbk"), std::nullopt,
                       Dictionary{{"----", "Persuasion"}}});
  // The shelf held B1 and B2, so the new book is the third and gets B3. The request has no target
  // and therefore goes to the application.
  EXPECT_EQ(made.result, bookSpecifier("B3"));
  EXPECT_EQ(shelf->books.back()->title(), "Persuasion");

  struct Bad {
    const char* what;
    ScriptRequest request;
    int number;
  };
  // Every failure has its own number, so that a script can tell a command nobody answers from a
  // bad argument or a target that is not there. The value -50 is set by the handler itself and
  // must come through unchanged.
  const Bad bad[] = {
      {"unknown command", {foundation::fourCharCode("QXts"), foundation::fourCharCode("burn"), std::nullopt, {}},
       kScriptEventNotHandledError},
      {"a command the receiver does not answer",
       {foundation::fourCharCode("QXts"), foundation::fourCharCode("read"), std::nullopt, Dictionary{{"Rwit", Dictionary{}}}},
       kScriptEventNotHandledError},
      {"a required parameter missing",
       {foundation::fourCharCode("QXts"), foundation::fourCharCode("read"), bookSpecifier("B1"), Dictionary{{"Rtim", 1}}},
       kScriptMissingParameterError},
      {"a wrong type", {foundation::fourCharCode("QXts"), foundation::fourCharCode("read"), bookSpecifier("B1"),
                        Dictionary{{"Rwit", Dictionary{{"Rspd", "fast"}}}}},
       kScriptWrongTypeError},
      {"a target that names nothing",
       {foundation::fourCharCode("QXts"), foundation::fourCharCode("hold"), bookSpecifier("B7"), {}},
       kScriptNoSuchObjectError},
      {"an error the handler sets",
       {foundation::fourCharCode("QXts"), foundation::fourCharCode("read"), bookSpecifier("B1"),
        Dictionary{{"Rwit", Dictionary{}}, {"Rtim", -1}}},
       -50},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    auto r = perform(b.request);
    EXPECT_EQ(r.errorNumber, b.number) << r.errorMessage;
    // A failed request carries no result, so a reply is either an answer or an error.
    EXPECT_FALSE(r.result);
  }
  // Three of the requests send "read" to B1. The missing parameter and the wrong type are caught
  // before the handler runs; only the one with "Rtim" of -1 gets there, which makes the count 1.
  EXPECT_EQ(shelf->books[0]->reads, 1);  // only the one whose handler refused
}

TEST_F(ScriptingTest, ASuspendedCommandAnswersWhenResumed) {
  std::vector<ScriptReply> replies;
  ScriptRequest hold{foundation::fourCharCode("QXts"), foundation::fourCharCode("hold"), bookSpecifier("B1"), {}};
  server->perform(hold, [&](const ScriptReply& r) { replies.push_back(r); });
  server->perform(hold, [&](const ScriptReply& r) { replies.push_back(r); });
  // A reference to the book's list itself, not to an entry, so it stays valid when the third
  // command is added near the end.
  auto& held = shelf->books[0]->held;
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(server->pendingCommandCount(), 2u);
  EXPECT_TRUE(held[0]->isSuspended());

  // The later command is ended first. Replies come in the order of resuming, not of asking, so
  // each command must keep its own callback.
  held[1]->resumeExecutionWithResult(Value("second"));
  held[1]->resumeExecutionWithResult(Value("again"));  // ended already: nothing
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].result, Value("second"));
  held[0]->resumeExecutionWithError(kScriptEventFailedError, "The book was lent out.");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].errorNumber, kScriptEventFailedError);
  EXPECT_EQ(replies[1].errorMessage, "The book was lent out.");
  EXPECT_EQ(server->pendingCommandCount(), 0u);

  // Stopping answers what still waits.
  server->perform(hold, [&](const ScriptReply& r) { replies.push_back(r); });
  // Afterwards nothing waits any more, so no callback can reach the local list of replies once the
  // test has returned.
  server->stop();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].errorNumber, kScriptApplicationGoneError);
  // The handler may still hold the command and try to end it after the stop. Its reply has been
  // given, so the count stays at 3.
  held.back()->resumeExecutionWithResult(Value("late"));
  EXPECT_EQ(replies.size(), 3u);
}

}  // namespace
