// XML nodes and elements of information trees, through both XML parsers.
#include "core/modelinfo/ADMXMLElementImp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/modelinfo/ADMXMLParserFactory.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "testsupport/testsupport.h"

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Checks the trees two XML parsers build from text, and the lookups, values, identities and copies
// that such trees give. Text goes through parse, which fetches a parser by class name from the
// shared factory; dump flattens a tree into one string, so that whole trees compare in a single
// expectation. Cases of the BothParsers suite take the parser's class name as their parameter and
// must hold for either one. The plain tests compare the two parsers with each other, look at where
// the factory finds them, or work on trees from the default parser or built by hand.
foundation::Data bytes(std::string_view s) { return foundation::Data(s.begin(), s.end()); }

std::shared_ptr<ADMXMLElementImp> parse(std::string_view text, const char* parser = kDMNSXMLParserClassName) {
  auto p = ADMXMLParserFactory::defaultFactory().parserNamed(parser);
  // An unknown parser and a failed parse both come back as nullptr, so a caller's check of the
  // root covers the two cases; the error text is dropped here.
  if (!p) return nullptr;
  std::string error;
  return p->parseData(bytes(text), &error);
}

// A readable dump of a tree: kind, name, attributes, content, children.
std::string dump(const std::shared_ptr<ADMXMLNodeImp>& node) {
  // The kind is printed as its number: the entity test expects 0 for elements, 1 for text and 4
  // for CDATA. A node without a name shows "-", as in "1:- 'abc'".
  std::string out = std::to_string(node->kind()) + ":" + node->name().value_or("-");
  // Only elements carry attributes, so the cast is null for text nodes and they print none.
  if (auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(node))
    for (auto [key, value] : element->attributes()) out += " " + key + "=" + value.stringValue();
  if (!node->content().isNull()) out += " '" + node->content().stringValue() + "'";
  if (!node->children().empty()) {
    out += " [";
    // The recursion ends each child with ";", the last one too, so two text children x and y give
    // " [1:- 'x';1:- 'y';]".
    for (const auto& child : node->children()) out += dump(child) + ";";
    out += "]";
  }
  return out;
}

class BothParsers : public ::testing::TestWithParam<const char*> {};

TEST_P(BothParsers, ArraysMatricesAndLeaves) {
  // The line breaks and indentation between the tags must not show up as infos: below, Ports
  // counts 3 and the root lists 4.
  auto root = parse(R"(<?xml version="1.0"?>
      <Root>
        <Ports><Port>a</Port><Port>b</Port><Port>c</Port></Ports>
        <Pair><A>1</A><B/></Pair>
        <Single><Only>x</Only></Single>
        <Leaf>text</Leaf>
      </Root>)", GetParam());
  ASSERT_TRUE(root);

  auto ports = root->elementNamed("Ports");
  ASSERT_TRUE(ports);
  // Three children that share one name make an array, whose value drops that name and keeps
  // document order. Pair, with two different names, is a matrix and gives a dictionary instead.
  EXPECT_TRUE(ports->isArray());
  EXPECT_FALSE(ports->isMatrix());
  EXPECT_EQ(ports->value(), Value(Array{Value("a"), Value("b"), Value("c")}));
  // The full (empty) attribute set hits the cache: the last of that identity.
  EXPECT_EQ(ports->infoNamed("Port", Dictionary{})->stringValue(), "c");
  // Without attributes the first match wins, unlike the cached lookup above. With an index,
  // counting starts at 0: 1 gives "b", and 3 is past the last of three and gives nullptr.
  EXPECT_EQ(ports->infoNamed("Port")->stringValue(), "a");
  EXPECT_EQ(ports->infoNamed(std::optional<std::string_view>("Port"), 1)->stringValue(), "b");
  EXPECT_EQ(ports->infoNamed(std::optional<std::string_view>("Port"), 3), nullptr);
  EXPECT_EQ(ports->count(), 3u);

  auto pair = root->elementNamed("Pair");
  EXPECT_TRUE(pair->isMatrix());
  EXPECT_FALSE(pair->isArray());
  // The empty element B keeps its key, with an empty string as value.
  EXPECT_EQ(pair->value(), Value(Dictionary{{"A", "1"}, {"B", ""}}));

  auto single = root->elementNamed("Single");
  // An only child would fit either form; it counts as a matrix, so the value is a dictionary with
  // the key Only and not a list of one.
  EXPECT_TRUE(single->isMatrix());
  EXPECT_FALSE(single->isArray());
  EXPECT_EQ(single->value(), Value(Dictionary{{"Only", "x"}}));

  auto leaf = root->elementNamed("Leaf");
  EXPECT_TRUE(leaf->isLeaf());
  EXPECT_EQ(leaf->value(), Value("text"));
  EXPECT_EQ(leaf->stringValue(), "text");
  // Text does not count as an info: a leaf has content but a count of 0.
  EXPECT_EQ(leaf->count(), 0u);
  EXPECT_TRUE(leaf->allInfos().empty());
  // Typed values only for leaves.
  EXPECT_EQ(pair->stringValue(), std::nullopt);
  EXPECT_EQ(pair->numberValue(), std::nullopt);
  EXPECT_EQ(root->allInfos().size(), 4u);
  EXPECT_TRUE(root->infoForPath("Leaf").empty());
}

TEST_P(BothParsers, AttributeLookupsByIdentityOrFirstPartialMatch) {
  // The first and third Connection differ only in attribute order. Sorting puts speed before type
  // for both, so they share the identity "Connectionspeedhightypeusb" and the third replaces the
  // first in a lookup by it.
  auto root = parse(R"(<List>
        <Connection type="usb" speed="high">first</Connection>
        <Connection type="ip">second</Connection>
        <Connection speed="high" type="usb">third</Connection>
        <E b="2" A="1"/>
      </List>)", GetParam());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->elementNamed("Connection", Dictionary{{"type", "ip"}})->stringValue(), "second");
  // This overload takes the attribute's value first and its name second.
  EXPECT_EQ(root->elementNamed("Connection", "ip", "type")->stringValue(), "second");
  // The whole attribute set: one identity, the most recent element of it.
  EXPECT_EQ(root->elementNamed("Connection", Dictionary{{"type", "usb"}, {"speed", "high"}})->stringValue(), "third");
  // Part of it: the first element that holds it.
  EXPECT_EQ(root->elementNamed("Connection", Dictionary{{"type", "usb"}})->stringValue(), "first");
  EXPECT_EQ(root->elementNamed("Connection", "usb", "type")->stringValue(), "first");
  EXPECT_EQ(root->elementNamed("Connection", Dictionary{{"type", "bt"}}), nullptr);
  // The value "usb" exists, but under type; a match needs both the name and the value.
  EXPECT_EQ(root->elementNamed("Connection", "usb", "kind"), nullptr);
  // Identity: name, then attributes sorted without regard to case.
  EXPECT_EQ(root->elementNamed("E")->elementIdentifier(), "EA1b2");
  // identifier keeps the document's attribute order, b before A, where elementIdentifier sorts
  // them.
  EXPECT_EQ(root->elementNamed("E")->identifier(), "Eb2A1");
  EXPECT_EQ(root->allInfos()[1]->properties(), (Dictionary{{"type", "ip"}}));
}

TEST_P(BothParsers, EntitiesAndMarkupReadNothingBeyondTheText) {
  testsupport::TempDir dir{"qx-xml"};
  testsupport::writeFile(dir / "secret.txt", "SECRET");
  testsupport::writeFile(dir / "evil.dtd", "<!ENTITY leak \"SECRET\">");
  // A listener that counts connections: a network entity must make none.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so bind picks a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // Reads back the port that bind chose, which the URL below needs.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Once the socket listens, the kernel completes connections by itself and queues them, so an
  // attempt made during the parse is still there for accept to find afterwards.
  listen(listener, 4);
  // Without this, the accept at the end would block forever in the good case, where nobody has
  // connected.
  fcntl(listener, F_SETFL, O_NONBLOCK);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/evil.dtd";

  // The document names outside text as its external DTD, as a file entity, as a network entity and
  // as a parameter entity. The inner entity is declared in the document itself.
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + url + "\" [\n" +
                    "  <!ENTITY file SYSTEM \"file://" + dir / "secret.txt" + "\">\n" +
                    "  <!ENTITY net SYSTEM \"" + url + "\">\n" +
                    "  <!ENTITY inner \"INNER\">\n" +
                    "  <!ENTITY % dtd SYSTEM \"file://" + dir / "evil.dtd" + "\">\n" +
                    "]>\n<r a=\"x&amp;y&inner;z\" b=\"&#65;&lt;\">a&file;b&net;c&inner;d&amp;e&#65;<!-- note -->f" +
                    "<![CDATA[<raw>]]><?pi data?><ns:q xmlns:ns=\"urn:x\" ns:k=\"v\"/></r>";
  auto root = parse(doc, GetParam());
  ASSERT_TRUE(root);
  // The references &file;, &net; and &inner; all vanish, leaving "a", "b", "c" and "d" joined,
  // while &amp; and &#65; become "&" and "A". The comment and the processing instruction leave no
  // node, and the text around the comment stays one node. CDATA gets a node of its own and is not
  // part of the root's content.
  EXPECT_EQ(dump(root), "0:r a=x&yz b=A< 'abcd&eAf' [1:- 'abcd&eAf';4:- '<raw>';0:ns:q xmlns:ns=urn:x ns:k=v;]");
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  EXPECT_LT(accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);
  close(listener);
}

TEST_P(BothParsers, MalformedTextGivesNoTreeAndADescription) {
  auto p = ADMXMLParserFactory::defaultFactory().parserNamed(GetParam());
  ASSERT_TRUE(p);
  // One parser object takes the texts in turn, so a failure must not keep it from reporting the
  // next. An undeclared entity is an error, whereas the declared ones in the test above are merely
  // dropped.
  for (const char* text : {"", "<a>", "<a></b>", "<a>&undeclared;</a>", "not xml", "<a/><b/>"}) {
    std::string error;
    EXPECT_EQ(p->parseData(bytes(text), &error), nullptr) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Parsers, BothParsers, ::testing::Values(kDMNSXMLParserClassName, kDMLibXMLParserClassName));

TEST(XMLParsers, BothGiveEqualTrees) {
  const char* documents[] = {
      R"(<Model><Information><VendorName>QX</VendorName><Family>ossa</Family></Information>
         <DeviceClass name="com.qx.scanner"><FunctionalInterface name="status"><ServiceList>
         <Service name="s1"><ClassName>A</ClassName></Service></ServiceList></FunctionalInterface></DeviceClass>
         <Mixed>one<b>two</b>three</Mixed><Empty/><Spaces>  padded  </Spaces></Model>)",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xe9\">\xe9t\xe9</a>",
      "<a xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:b p:c=\"1\">x</p:b><!-- c --><?pi?></a>",
  };
  // The second document holds the single byte E9, which is a letter in ISO-8859-1 but not valid
  // UTF-8 in that place, so both parsers have to follow the declared encoding.
  for (const char* text : documents) {
    auto sax = parse(text, kDMNSXMLParserClassName);
    auto tree = parse(text, kDMLibXMLParserClassName);
    ASSERT_TRUE(sax && tree) << text;
    EXPECT_EQ(dump(sax), dump(tree)) << text;
    EXPECT_TRUE(sax->isACopyOf(tree.get())) << text;
  }
}

TEST(ADMXMLParserFactory, ParsersComeFromCoresPlugIns) {
  const std::pair<std::shared_ptr<ADMXMLParser>, const char*> parsers[] = {
      {ADMXMLParserFactory::defaultFactory().defaultParser(), "NSXMLParser.plugin"},
      {ADMXMLParserFactory::defaultFactory().libXMLParser(), "LibXMLParser.plugin"},
  };
  for (const auto& [parser, bundle] : parsers) {
    ASSERT_TRUE(parser) << bundle;
    // Looks up the class of the object itself, not of the ADMXMLParser base, since the bundle it
    // came from is what tells the two plug-ins apart.
    auto cls = foundation::ClassRegistry::classOf(*parser);
    ASSERT_TRUE(cls && cls->bundle()) << bundle;
    EXPECT_EQ(cls->bundle()->bundlePath(), std::string(QX_PRODUCTS_DIR) + "/Core.framework/Contents/PlugIns/" + bundle);
  }
}

TEST(ADMXMLParserFactory, UnknownClassGivesNoParserAndOneLine) {
  // The capture has to exist before the lookup, or the line it logs would be missed.
  DMLogCapture log;
  EXPECT_EQ(ADMXMLParserFactory::defaultFactory().parserNamed("ADMNoSuchParser"), nullptr);
  EXPECT_EQ(log.count("XMLParser: not found plug-in with 'ADMNoSuchParser' implementation."), 1u);
  // A failed lookup must leave the factory able to hand out its two regular parsers.
  EXPECT_TRUE(ADMXMLParserFactory::defaultFactory().defaultParser());
  EXPECT_TRUE(ADMXMLParserFactory::defaultFactory().libXMLParser());
}

// An identity joins name, keys and values without separators: "ab" + "c" + "d" and "a" + "bc" +
// "d" both give "abcd". Equal identities therefore do not prove equal elements.
TEST(ADMXMLElementImp, IdentitiesOfDifferentElementsMayCollide) {
  auto ab = ADMXMLElementImp::initWithName("ab");
  ab->setAttributes(Dictionary{{"c", "d"}});
  auto a = ADMXMLElementImp::initWithName("a");
  a->setAttributes(Dictionary{{"bc", "d"}});
  EXPECT_EQ(ab->elementIdentifier(), a->elementIdentifier());
  EXPECT_EQ(ab->elementIdentifier(), "abcd");
  auto connection = ADMXMLElementImp::initWithName("Connection");
  connection->setAttributes(Dictionary{{"type", "usb"}});
  // This first call fixes the identity that the last expectation sees again after the attributes
  // have changed. Attributes must be set before anyone asks for it.
  EXPECT_EQ(connection->elementIdentifier(), "Connectiontypeusb");
  EXPECT_EQ(ADMXMLElementImp::identifierNamed("Information", Dictionary{}), "Information");
  // A kept identity is not computed again.
  connection->setAttributes(Dictionary{{"type", "ip"}});
  EXPECT_EQ(connection->elementIdentifier(), "Connectiontypeusb");
}

TEST(ADMXMLElementImp, CopiesAreDeepAndAnswerFromTheirOwnCache) {
  auto root = parse("<r><Item k=\"1\">a</Item><Item k=\"2\">b</Item><List><x>1</x><x>2</x></List></r>");
  ASSERT_TRUE(root);
  // An element is not a copy of itself, though its contents are equal.
  EXPECT_FALSE(root->isACopyOf(root.get()));
  auto copy = root->copyElement();
  EXPECT_TRUE(copy->isACopyOf(root.get()));
  EXPECT_TRUE(root->isACopyOf(copy.get()));
  EXPECT_EQ(copy->value(), root->value());
  EXPECT_EQ(copy->elementsCount(), root->elementsCount());
  auto original = root->elementNamed("Item", Dictionary{{"k", "2"}});
  auto copied = copy->elementNamed("Item", Dictionary{{"k", "2"}});
  ASSERT_TRUE(original && copied);
  EXPECT_NE(original.get(), copied.get());
  // The lookup must return the copy's own second child; a cache shared with the original would
  // return the original's element.
  EXPECT_EQ(copied.get(), copy->children()[1].get());
  // Changing the copy leaves the original alone.
  copy->elementNamed("List")->addElement(ADMXMLElementImp::initWithName("x"));
  // The original keeps its two x elements, while the copy now has a third and so no longer counts
  // as a copy.
  EXPECT_EQ(root->elementNamed("List")->elementsCount(), 2u);
  EXPECT_FALSE(copy->isACopyOf(root.get()));
}

TEST(ADMXMLNodeImp, ChildrenAndLeaves) {
  auto node = ADMXMLNodeImp::initWithName("n");
  EXPECT_TRUE(node->isLeaf());
  auto text = ADMXMLNodeImp::initWithName(std::nullopt);
  text->setKind(kDMXMLTextKind);
  node->addChild(text);
  // A null child is ignored: the count below is 2, for the text node and "m".
  node->addChild(nullptr);
  // A text child does not end leafhood; only the named child added next does.
  EXPECT_TRUE(node->isLeaf());
  node->addChild(ADMXMLNodeImp::initWithName("m"));
  EXPECT_FALSE(node->isLeaf());
  // An index past the end removes nothing.
  node->removeChildAtIndex(5);
  EXPECT_EQ(node->children().size(), 2u);
  node->removeChildAtIndex(0);
  EXPECT_EQ(node->children().size(), 1u);
  node->setContent("c");
  // Removing the children clears the node's content as well.
  node->removeChildren();
  EXPECT_TRUE(node->children().empty());
  EXPECT_TRUE(node->content().isNull());
}

TEST(ADMXMLElementImp, SharedTreeReadByManyThreads) {
  std::string text = "<r>";
  for (int i = 0; i < 50; ++i)
    text += "<Group name=\"g" + std::to_string(i) + "\"><Item>1</Item><Item>2</Item><Other>x</Other></Group>";
  text += "</r>";
  auto root = parse(text);
  ASSERT_TRUE(root);
  // The value is taken from a copy, so that value is not called on the shared root before the
  // threads do it at the same time.
  Value expected = root->copyElement()->value();
  std::vector<std::thread> threads;
  // Sized before the threads start: each one writes only its own slot, so the vector never moves
  // and needs no lock.
  std::vector<Value> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto group = root->elementNamed("Group", "g" + std::to_string(i), "name");
        if (group) group->value();
        if (group) group->elementIdentifier();
      }
      seen[t] = root->value();
    });
  // The slots may be read only after the joins, which make the threads' writes visible here.
  for (auto& thread : threads) thread.join();
  for (const Value& v : seen) EXPECT_EQ(v, expected);
}

}  // namespace
