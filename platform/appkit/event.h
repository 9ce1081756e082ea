// Events: what the mouse, the scroll wheel and the keyboard did, where in
// which window, with which modifier keys held, as the window backend reports
// them or a test makes them; and the mouse buttons held down right now.
#pragma once

#include <memory>
#include <string>

#include "foundation/geometry.h"

namespace appkit {

class TrackingArea;
class Window;

enum class EventType {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  MouseEntered = 8,
  MouseExited = 9,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  CursorUpdate = 17,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
};

enum EventModifierFlags : unsigned {
  kEventModifierCapsLock = 1u << 16,
  kEventModifierShift = 1u << 17,
  kEventModifierControl = 1u << 18,
  kEventModifierOption = 1u << 19,
  kEventModifierCommand = 1u << 20,
  kEventModifierNumericPad = 1u << 21,
  kEventModifierFunction = 1u << 23,
};

// Characters of the keys that type none of their own.
namespace keys {
inline constexpr char32_t kUpArrow = 0xF700;
inline constexpr char32_t kDownArrow = 0xF701;
inline constexpr char32_t kLeftArrow = 0xF702;
inline constexpr char32_t kRightArrow = 0xF703;
inline constexpr char32_t kHome = 0xF729;
inline constexpr char32_t kEnd = 0xF72B;
inline constexpr char32_t kPageUp = 0xF72C;
inline constexpr char32_t kPageDown = 0xF72D;
inline constexpr char32_t kForwardDelete = 0xF728;
}  // namespace keys

// The first code point of UTF-8 text (0 for none or a broken sequence), as
// key events' characters are read.
char32_t firstCodePoint(const std::string& s);

// Key codes of the keys the programs look at (those of the original keyboard layout).
namespace keycodes {
inline constexpr unsigned short kReturn = 36;
inline constexpr unsigned short kTab = 48;
inline constexpr unsigned short kDelete = 51;
inline constexpr unsigned short kEscape = 53;
inline constexpr unsigned short kForwardDelete = 117;
inline constexpr unsigned short kLeftArrow = 123;
inline constexpr unsigned short kRightArrow = 124;
inline constexpr unsigned short kDownArrow = 125;
inline constexpr unsigned short kUpArrow = 126;
}  // namespace keycodes

// Contract.
// - A value type. The location is in the window's coordinates (y-up from its
//   lower left); an event without a window has screen coordinates.
// - Characters are UTF-8; a key without a character of its own has one of
//   the private-use characters above.
// - Mouse-down, mouse-up and dragged events keep the buttons that were held
//   (pressedMouseButtons() at the time the event was made).
class Event {
 public:
  static Event mouseEvent(EventType type, foundation::Point locationInWindow, unsigned modifierFlags,
                          const std::shared_ptr<Window>& window, long clickCount = 1);
  static Event keyEvent(EventType type, unsigned modifierFlags, const std::shared_ptr<Window>& window,
                        std::string characters, std::string charactersIgnoringModifiers, unsigned short keyCode,
                        bool isARepeat = false);
  static Event enterExitEvent(EventType type, foundation::Point locationInWindow,
                              const std::shared_ptr<Window>& window, const std::shared_ptr<TrackingArea>& area);
  static Event scrollEvent(foundation::Point locationInWindow, unsigned modifierFlags,
                           const std::shared_ptr<Window>& window, double deltaX, double deltaY);

  EventType type() const { return type_; }
  foundation::Point locationInWindow() const { return location_; }
  unsigned modifierFlags() const { return modifiers_; }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // Seconds of the current clock when the event was made.
  double timestamp() const { return timestamp_; }
  long clickCount() const { return clickCount_; }
  // 0 left, 1 right, 2 and up the others.
  long buttonNumber() const { return buttonNumber_; }
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  unsigned short keyCode() const { return keyCode_; }
  bool isARepeat() const { return repeat_; }
  double scrollingDeltaX() const { return deltaX_; }
  double scrollingDeltaY() const { return deltaY_; }
  // The tracking area of an entered, exited or cursor-update event.
  std::shared_ptr<TrackingArea> trackingArea() const { return area_.lock(); }
  bool isMouseEvent() const;
  bool isKeyEvent() const { return type_ == EventType::KeyDown || type_ == EventType::KeyUp; }

  // Bit n set while mouse button n is down, as the backend (or a test,
  // through sending down and up events) last reported.
  static unsigned pressedMouseButtons();
  static void setPressedMouseButtons(unsigned buttons);
  // The modifier keys held now.
  static unsigned currentModifierFlags();

 private:
  Event() = default;
  EventType type_ = EventType::MouseMoved;
  foundation::Point location_;
  unsigned modifiers_ = 0;
  std::weak_ptr<Window> window_;
  double timestamp_ = 0;
  long clickCount_ = 0;
  long buttonNumber_ = 0;
  std::string characters_;
  std::string charactersIgnoringModifiers_;
  unsigned short keyCode_ = 0;
  bool repeat_ = false;
  double deltaX_ = 0;
  double deltaY_ = 0;
  std::weak_ptr<TrackingArea> area_;
};

}  // namespace appkit
