// Interfaces described at run time: a name, the interfaces it adopts and the
// selectors of its required instance methods, with the questions Core and its
// plug-ins ask about them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DMObjCProtocol {
  std::string name;
  std::vector<const DMObjCProtocol*> adopted;       // in declaration order
  std::vector<std::string> requiredInstanceMethods;  // in declaration order
};

// Makes a description known by its name (the first one of a name stays); the
// description must live as long as the process.
void DMRegisterObjCProtocol(const DMObjCProtocol* protocol);
// A static object that registers a description when the program or library
// holding it starts.
struct DMProtocolRegistration {
  explicit DMProtocolRegistration(const DMObjCProtocol* protocol) { DMRegisterObjCProtocol(protocol); }
};
// The description registered under the name, or nullptr.
const DMObjCProtocol* DMObjCProtocolNamed(std::string_view name);

// "" for nullptr.
std::string DMGetObjCProtocolName(const DMObjCProtocol* protocol);
// YES when the protocol or one it adopts requires an instance method of that selector.
bool DMObjCProtocolHasSelector(const DMObjCProtocol* protocol, std::string_view selector);
// The same object, or two descriptions of the same name.
bool DMObjCProtocolsEqual(const DMObjCProtocol* a, const DMObjCProtocol* b);
// Required instance selectors: those of the adopted protocols (last to first,
// each recursively), then the protocol's own, last to first. Never fails.
std::vector<std::string> DMGetObjCProtocolSelectors(const DMObjCProtocol* protocol);
// Names of all adopted protocols, depth first, duplicates kept; empty when it
// adopts none.
std::vector<std::string> DMGetObjCAdoptedProtocols(const DMObjCProtocol* protocol);
