#include "core/runtime/DMProtocolHelpers.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, const DMObjCProtocol*, std::less<>> byName;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void appendAdopted(const DMObjCProtocol* protocol, std::vector<std::string>& out) {
  for (const DMObjCProtocol* adopted : protocol->adopted) {
    if (!adopted) continue;
    out.push_back(adopted->name);
    appendAdopted(adopted, out);
  }
}

}  // namespace

void DMRegisterObjCProtocol(const DMObjCProtocol* protocol) {
  if (!protocol) return;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.byName.emplace(protocol->name, protocol);
}

const DMObjCProtocol* DMObjCProtocolNamed(std::string_view name) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

std::string DMGetObjCProtocolName(const DMObjCProtocol* protocol) { return protocol ? protocol->name : std::string(); }

bool DMObjCProtocolHasSelector(const DMObjCProtocol* protocol, std::string_view selector) {
  if (!protocol) return false;
  const auto& own = protocol->requiredInstanceMethods;
  if (std::find(own.begin(), own.end(), selector) != own.end()) return true;
  return std::any_of(protocol->adopted.begin(), protocol->adopted.end(),
                     [selector](const DMObjCProtocol* p) { return DMObjCProtocolHasSelector(p, selector); });
}

bool DMObjCProtocolsEqual(const DMObjCProtocol* a, const DMObjCProtocol* b) {
  if (a == b) return true;
  return a && b && a->name == b->name;
}

std::vector<std::string> DMGetObjCProtocolSelectors(const DMObjCProtocol* protocol) {
  std::vector<std::string> out;
  if (!protocol) return out;
  for (auto it = protocol->adopted.rbegin(); it != protocol->adopted.rend(); ++it) {
    std::vector<std::string> inner = DMGetObjCProtocolSelectors(*it);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  out.insert(out.end(), protocol->requiredInstanceMethods.rbegin(), protocol->requiredInstanceMethods.rend());
  return out;
}

std::vector<std::string> DMGetObjCAdoptedProtocols(const DMObjCProtocol* protocol) {
  std::vector<std::string> out;
  if (protocol) appendAdopted(protocol, out);
  return out;
}
