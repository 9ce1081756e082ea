// Responders: the chain, the event defaults and key interpretation.
#include "appkit/responder.h"

#include "appkit/event.h"

namespace appkit {

// Passes events, text and commands along a chain of responders until one of them acts.
// dispatchEvent() picks the method for an event's type, and the default methods hand the event to
// the next responder, where it is dispatched again. Key presses differ: they are first turned into
// commands or text, and only what is neither travels on as an event. Whatever reaches the end of
// the chain unhandled is dropped.
Responder::Responder() = default;
Responder::~Responder() = default;

// The link is weak, so a next responder that has been destroyed reads as null and simply ends the
// chain.
std::shared_ptr<Responder> Responder::nextResponder() const { return hasNext_ ? next_.lock() : nullptr; }

void Responder::setNextResponder(const std::shared_ptr<Responder>& responder) {
  // Does not keep the responder alive; its owner must. Passing null cuts the chain here.
  next_ = responder;
  hasNext_ = responder != nullptr;
}

// A type without a case has no effect.
void dispatchEvent(Responder& r, const Event& e) {
  switch (e.type()) {
    case EventType::LeftMouseDown:
      return r.mouseDown(e);
    case EventType::LeftMouseUp:
      return r.mouseUp(e);
    case EventType::LeftMouseDragged:
      return r.mouseDragged(e);
    case EventType::RightMouseDown:
      return r.rightMouseDown(e);
    case EventType::RightMouseUp:
      return r.rightMouseUp(e);
    case EventType::RightMouseDragged:
      return r.rightMouseDragged(e);
    case EventType::OtherMouseDown:
      return r.otherMouseDown(e);
    case EventType::OtherMouseUp:
      return r.otherMouseUp(e);
    case EventType::OtherMouseDragged:
      return r.otherMouseDragged(e);
    case EventType::MouseMoved:
      return r.mouseMoved(e);
    case EventType::MouseEntered:
      return r.mouseEntered(e);
    case EventType::MouseExited:
      return r.mouseExited(e);
    case EventType::CursorUpdate:
      return r.cursorUpdate(e);
    case EventType::ScrollWheel:
      return r.scrollWheel(e);
    case EventType::KeyDown:
      return r.keyDown(e);
    case EventType::KeyUp:
      return r.keyUp(e);
    case EventType::FlagsChanged:
      return r.flagsChanged(e);
  }
}

// The local pointer keeps the next responder alive while it handles the event. The chain must not
// lead back to itself, or an unhandled event would go round without end.
void Responder::passOn(const Event& event) {
  if (auto next = nextResponder()) dispatchEvent(*next, event);
}

void Responder::mouseDown(const Event& e) { passOn(e); }
void Responder::mouseDragged(const Event& e) { passOn(e); }
void Responder::mouseUp(const Event& e) { passOn(e); }
void Responder::rightMouseDown(const Event& e) { passOn(e); }
void Responder::rightMouseDragged(const Event& e) { passOn(e); }
void Responder::rightMouseUp(const Event& e) { passOn(e); }
void Responder::otherMouseDown(const Event& e) { passOn(e); }
void Responder::otherMouseDragged(const Event& e) { passOn(e); }
void Responder::otherMouseUp(const Event& e) { passOn(e); }
void Responder::mouseMoved(const Event& e) { passOn(e); }
void Responder::mouseEntered(const Event& e) { passOn(e); }
void Responder::mouseExited(const Event& e) { passOn(e); }
void Responder::cursorUpdate(const Event& e) { passOn(e); }
void Responder::scrollWheel(const Event& e) { passOn(e); }
void Responder::keyDown(const Event& e) { interpretKeyEvents({e}); }
void Responder::keyUp(const Event& e) { passOn(e); }
void Responder::flagsChanged(const Event& e) { passOn(e); }

// False means the key was not taken; subclasses with a shortcut override this.
bool Responder::performKeyEquivalent(const Event&) { return false; }

namespace {

// Null means the key has no command. The modifiers count only for Tab; 0x19 is already a back tab
// and needs no Shift.
const char* commandFor(char32_t c, unsigned modifiers) {
  switch (c) {
    case '\r':
    case '\n':
    case 0x03:  // enter
      return "insertNewline:";
    case '\t':
      return (modifiers & kEventModifierShift) ? "insertBacktab:" : "insertTab:";
    case 0x19:
      return "insertBacktab:";
    case 0x08:
    case 0x7F:
      return "deleteBackward:";
    case keys::kForwardDelete:
      return "deleteForward:";
    case 0x1B:
      return "cancelOperation:";
    case keys::kLeftArrow:
      return "moveLeft:";
    case keys::kRightArrow:
      return "moveRight:";
    case keys::kUpArrow:
      return "moveUp:";
    case keys::kDownArrow:
      return "moveDown:";
    default:
      return nullptr;
  }
}

}  // namespace

void Responder::interpretKeyEvents(const std::vector<Event>& events) {
  for (const auto& e : events) {
    if (e.type() != EventType::KeyDown) continue;
    const char32_t c = firstCodePoint(e.characters());
    // Commands are tried first, since Return, Tab and Delete also arrive as characters.
    if (const char* command = commandFor(c, e.modifierFlags())) {
      // For the rest, the first code point decides: control characters and the function key range
      // F700 to F8FF are not text, nor is a key held with Command or Control. A plain "a" is
      // inserted; with Command it is passed on.
      doCommand(command);
    } else if (c >= 0x20 && !(c >= 0xF700 && c <= 0xF8FF) &&
               !(e.modifierFlags() & (kEventModifierCommand | kEventModifierControl))) {
      insertText(e.characters());
    } else {
      passOn(e);
    }
  }
}

// The default only forwards; a responder that takes text overrides it, and doCommand() works
// alike.
void Responder::insertText(const std::string& text) {
  if (auto next = nextResponder()) next->insertText(text);
}

void Responder::doCommand(const std::string& command) {
  if (auto next = nextResponder()) next->doCommand(command);
}

bool Responder::tryToPerform(const std::string& action, foundation::Object* sender) {
  std::shared_ptr<Responder> keep;
  for (Responder* r = this; r; r = keep.get()) {
    if (r->performAction(action, sender)) return true;
    // The next responder is fetched before the old `keep` is released, so `r` is still alive
    // during the call. Only the first responder is not held here; the caller must keep it.
    keep = r->nextResponder();
  }
  return false;
}

}  // namespace appkit
