// Responders: objects that take events and actions, linked into a chain
// (a view, its superviews, the window, its controller) along which what one
// does not handle passes on; and targets of actions sent by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"

namespace appkit {

class Event;

// Receives actions sent by name (a control's or menu item's action). The
// default handles none.
class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  // True when the action was handled.
  virtual bool performAction(const std::string& action, foundation::Object* sender) {
    (void)action;
    (void)sender;
    return false;
  }
};

// Contract.
// - Every event operation passes the event to the next responder unless a
//   subclass handles it; at the end of the chain it is dropped.
// - The next responder is not retained. Views answer their superview (the
//   content view its window) unless another was set; a window answers its
//   window controller.
// - keyDown's default (and interpretKeyEvents) turns keys into text or
//   commands: typed characters go to insertText, the keys that edit or move
//   to doCommand with the names "insertNewline:", "insertTab:",
//   "insertBacktab:", "deleteBackward:", "deleteForward:", "cancelOperation:",
//   "moveLeft:", "moveRight:", "moveUp:", "moveDown:"; both pass along the
//   chain while nobody handles them.
// - Main thread only.
class Responder : public foundation::Object, public ActionTarget {
 public:
  Responder();
  ~Responder() override;

  virtual std::shared_ptr<Responder> nextResponder() const;
  void setNextResponder(const std::shared_ptr<Responder>& responder);

  virtual void mouseDown(const Event& event);
  virtual void mouseDragged(const Event& event);
  virtual void mouseUp(const Event& event);
  virtual void rightMouseDown(const Event& event);
  virtual void rightMouseDragged(const Event& event);
  virtual void rightMouseUp(const Event& event);
  virtual void otherMouseDown(const Event& event);
  virtual void otherMouseDragged(const Event& event);
  virtual void otherMouseUp(const Event& event);
  virtual void mouseMoved(const Event& event);
  virtual void mouseEntered(const Event& event);
  virtual void mouseExited(const Event& event);
  virtual void cursorUpdate(const Event& event);
  virtual void scrollWheel(const Event& event);
  virtual void keyDown(const Event& event);
  virtual void keyUp(const Event& event);
  virtual void flagsChanged(const Event& event);

  // Key equivalents are offered to the whole view tree before the key goes
  // to the first responder; true when this one took it.
  virtual bool performKeyEquivalent(const Event& event);

  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

  void interpretKeyEvents(const std::vector<Event>& events);
  virtual void insertText(const std::string& text);
  virtual void doCommand(const std::string& command);

  // Sends the action to the first responder along the chain that handles it;
  // false when none did.
  bool tryToPerform(const std::string& action, foundation::Object* sender);

 protected:
  // Hands an event to the next responder's operation of the same type.
  void passOn(const Event& event);

 private:
  std::weak_ptr<Responder> next_;
  bool hasNext_ = false;
};

// Dispatches an event to the responder's operation for its type.
void dispatchEvent(Responder& responder, const Event& event);

}  // namespace appkit
