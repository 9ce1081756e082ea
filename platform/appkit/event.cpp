// Events and the state of the mouse buttons and modifier keys.
#include "appkit/event.h"

#include <atomic>

#include "foundation/clock.h"

namespace appkit {

namespace {
// Makes events and keeps a process-wide record of the held mouse buttons and the modifier keys.
// mouseEvent updates both, keyEvent only the modifiers, and scrollEvent neither; enterExitEvent
// takes no modifiers from its caller and reads the recorded ones. The two atomics are written
// separately, so another thread may see an event's buttons together with earlier modifiers.
std::atomic<unsigned> gPressedButtons{0};
std::atomic<unsigned> gModifiers{0};

// Left-button events and plain moves both give 0, and all the Other types share 2, so further
// buttons are not told apart.
long buttonOf(EventType type) {
  switch (type) {
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::RightMouseDragged:
      return 1;
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged:
      return 2;
    default:
      return 0;
  }
}
}  // namespace

Event Event::mouseEvent(EventType type, foundation::Point locationInWindow, unsigned modifierFlags,
                        const std::shared_ptr<Window>& window, long clickCount) {
  Event e;
  e.type_ = type;
  e.location_ = locationInWindow;
  e.modifiers_ = modifierFlags;
  e.window_ = window;
  e.timestamp_ = foundation::currentClock().now().timeIntervalSinceReferenceDate();
  e.clickCount_ = clickCount;
  e.buttonNumber_ = buttonOf(type);
  // The held buttons follow the events made, so a test's injected press is
  // seen as held until its release.
  const unsigned bit = 1u << e.buttonNumber_;
  switch (type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
      // Button n is bit n: a right press sets 2, giving 3 with the left button held, and the right
      // release leaves 1. Drags and moves do not touch the mask.
      gPressedButtons |= bit;
      break;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
      gPressedButtons &= ~bit;
      break;
    default:
      break;
  }
  // Replaces the whole set rather than adding to it, so an event made with no flags clears the
  // recorded modifiers, whatever its type.
  gModifiers = modifierFlags;
  return e;
}

Event Event::keyEvent(EventType type, unsigned modifierFlags, const std::shared_ptr<Window>& window,
                      std::string characters, std::string charactersIgnoringModifiers, unsigned short keyCode,
                      bool isARepeat) {
  Event e;
  e.type_ = type;
  e.modifiers_ = modifierFlags;
  e.window_ = window;
  e.timestamp_ = foundation::currentClock().now().timeIntervalSinceReferenceDate();
  e.characters_ = std::move(characters);
  e.charactersIgnoringModifiers_ = std::move(charactersIgnoringModifiers);
  e.keyCode_ = keyCode;
  e.repeat_ = isARepeat;
  gModifiers = modifierFlags;
  return e;
}

Event Event::enterExitEvent(EventType type, foundation::Point locationInWindow, const std::shared_ptr<Window>& window,
                            const std::shared_ptr<TrackingArea>& area) {
  Event e;
  e.type_ = type;
  e.location_ = locationInWindow;
  e.modifiers_ = gModifiers;
  e.window_ = window;
  e.timestamp_ = foundation::currentClock().now().timeIntervalSinceReferenceDate();
  e.area_ = area;
  return e;
}

Event Event::scrollEvent(foundation::Point locationInWindow, unsigned modifierFlags,
                         const std::shared_ptr<Window>& window, double deltaX, double deltaY) {
  Event e;
  e.type_ = EventType::ScrollWheel;
  e.location_ = locationInWindow;
  e.modifiers_ = modifierFlags;
  e.window_ = window;
  e.timestamp_ = foundation::currentClock().now().timeIntervalSinceReferenceDate();
  e.deltaX_ = deltaX;
  e.deltaY_ = deltaY;
  return e;
}

// True for presses, releases, drags and moves; a scroll event answers false although it also has a
// location.
bool Event::isMouseEvent() const {
  switch (type_) {
    case EventType::LeftMouseDown:
    case EventType::LeftMouseUp:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged:
      return true;
    default:
      return false;
  }
}

unsigned Event::pressedMouseButtons() { return gPressedButtons; }
// Overwrites the mask that mouseEvent maintains, for all buttons at once.
void Event::setPressedMouseButtons(unsigned buttons) { gPressedButtons = buttons; }
unsigned Event::currentModifierFlags() { return gModifiers; }

// Decodes only the first UTF-8 character. The result is 0 for an empty string, a bad lead byte, a
// sequence cut short or a wrong continuation byte.
char32_t firstCodePoint(const std::string& s) {
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (p[0] < 0x80) return p[0];
  // The lead byte's high bits tell how many bytes follow; a stray continuation byte matches none
  // of the patterns and gives -1.
  int extra = (p[0] & 0xE0) == 0xC0 ? 1 : (p[0] & 0xF0) == 0xE0 ? 2 : (p[0] & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || s.size() < std::size_t(extra) + 1) return 0;
  // The mask keeps the lead byte's payload, and each following byte adds six bits. For E2 82 AC,
  // extra is 2 and the mask 0x0F, so c goes from 0x2 to 0x82 to 0x20AC.
  char32_t c = p[0] & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  return c;
}

}  // namespace appkit
