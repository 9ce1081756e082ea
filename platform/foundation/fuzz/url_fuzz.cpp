// Fuzz target for URL parsing and percent escaping: whatever the text, parsing
// must not crash, a parsed URL must give its text back, and every URL the
// path and resolution operations derive must parse again to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/percent_escape.h"
#include "foundation/url.h"

using foundation::Url;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkReparses(const Url& url) {
  auto again = Url::fromString(url.absoluteString());
  check(again.has_value());
  check(*again == url);
  check(again->pathRaw() == url.pathRaw());
  check(again->query() == url.query());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  if (auto escaped = foundation::addPercentEscapes(text, ";/?:@&=+,$#")) {
    auto back = foundation::removePercentEscapes(*escaped);
    check(back.has_value() && *back == text);
    check(Url::fromString("x://" + *escaped + "/").has_value());
  }

  auto url = Url::fromString(text);
  if (!url) return 0;
  check(url->absoluteString() == text);
  checkReparses(*url);
  (void)url->host();
  (void)url->user();
  (void)url->password();
  (void)url->port();
  (void)url->path();
  (void)url->pathExtension();
  (void)url->lastPathComponent();
  checkReparses(url->standardized());
  checkReparses(url->deletingLastPathComponent());
  checkReparses(url->deletingPathExtension());
  checkReparses(url->appendingPathExtension("tiff"));
  checkReparses(url->appendingPathComponent("a b/c?d#e", true));
  static const Url base = *Url::fromString("http://user@example.com:8080/a/b/c;p?q#f");
  checkReparses(url->resolvedAgainst(base));
  return 0;
}
