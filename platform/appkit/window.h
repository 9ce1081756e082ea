// Windows of the headless layer: a frame on the screen, a content view, the
// on-screen states (visible, key, miniaturised), level and collection
// behaviour, closing with its notification, sheets attached to a window, and
// the events it sends into its view tree (first responder, tracking areas,
// cursor rectangles).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appkit/color.h"
#include "appkit/event.h"
#include "appkit/responder.h"
#include "appkit/modal_response.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"

namespace foundation {
class UndoManager;
}

namespace appkit {

class Cursor;
class TrackingArea;
class View;
class WindowController;
class WindowPeer;

// Notifications a window posts through the default notification centre, with
// the window as their object.
extern const std::string kWindowWillCloseNotification;
extern const std::string kWindowDidBecomeKeyNotification;
extern const std::string kWindowDidResignKeyNotification;
extern const std::string kWindowDidMiniaturizeNotification;
extern const std::string kWindowDidDeminiaturizeNotification;
extern const std::string kWindowWillBeginSheetNotification;
extern const std::string kWindowWillEnterFullScreenNotification;
extern const std::string kWindowDidEndSheetNotification;

// Style mask bits.
enum WindowStyle : unsigned {
  kWindowStyleBorderless = 0,
  kWindowStyleTitled = 1u << 0,
  kWindowStyleClosable = 1u << 1,
  kWindowStyleMiniaturizable = 1u << 2,
  kWindowStyleResizable = 1u << 3,
};
constexpr unsigned kWindowStyleDefault =
    kWindowStyleTitled | kWindowStyleClosable | kWindowStyleMiniaturizable | kWindowStyleResizable;

// Window levels: a window of a higher level stays in front of those below.
constexpr int kNormalWindowLevel = 0;
constexpr int kFloatingWindowLevel = 3;
constexpr int kModalPanelWindowLevel = 8;

// Collection behaviour bits (how the window takes part in spaces and full screen).
using WindowCollectionBehavior = unsigned long;
constexpr WindowCollectionBehavior kWindowCollectionBehaviorDefault = 0;
constexpr WindowCollectionBehavior kWindowCollectionBehaviorCanJoinAllSpaces = 1ul << 0;
constexpr WindowCollectionBehavior kWindowCollectionBehaviorMoveToActiveSpace = 1ul << 1;
constexpr WindowCollectionBehavior kWindowCollectionBehaviorFullScreenPrimary = 1ul << 7;
constexpr WindowCollectionBehavior kWindowCollectionBehaviorFullScreenAuxiliary = 1ul << 8;

class Window;

// A window's delegate; every operation is optional. It is not retained.
class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  // Asked by performClose; false keeps the window open.
  virtual bool windowShouldClose(Window&) { return true; }
  virtual void windowWillClose(const foundation::Notification&) {}
  virtual void windowDidBecomeKey(const foundation::Notification&) {}
  virtual void windowDidResignKey(const foundation::Notification&) {}
  // A sheet is about to show on the window.
  virtual void windowWillBeginSheet(const foundation::Notification&) {}
  // The window is about to fill the screen.
  virtual void windowWillEnterFullScreen(const foundation::Notification&) {}
};

// Contract.
// - Coordinates are the screen's, y-up with the origin at the lower left of
//   the main screen. A headless window has no decorations: its frame is its
//   content rectangle, and the content view fills it (origin 0, 0).
// - Every window is known to the application while it exists. A window
//   released when closed (the default) is also held by the application from
//   its creation until it is closed, so it stays alive on screen without an
//   owner; other windows are kept by their owner (a window controller sets
//   this off for its window).
// - Sheets: beginSheet attaches a sheet to this window, or queues it while
//   another sheet is attached. The parent holds the sheet and its completion
//   until it ends. endSheet calls the completion with the return code while
//   the sheet is still attached (so the completion may order it out itself),
//   then orders the sheet out if it is still attached, and attaches the next
//   queued sheet. Ordering out or closing a sheet detaches it (a sheet ordered
//   out before its end drops its completion).
// - Events (sendEvent): a mouse-down goes to the view hitTest finds (which
//   becomes first responder when it accepts), drags and the mouse-up to that
//   same view; scrolls to the view under the mouse; keys are offered as key
//   equivalents to the view tree, then go to the first responder (the window
//   itself when none). A click into a window that is not key makes it key and
//   reaches the view only when the view accepts the first mouse. Every mouse
//   event updates the tracking areas and the cursor rectangles.
// - With a window backend (window_backend.h) a visible window has a peer on
//   screen that follows its state; headless it has none.
// - Main thread only.
class Window : public Responder {
 public:
  using SheetCompletion = std::function<void(ModalResponse returnCode)>;

  static std::shared_ptr<Window> create(const foundation::Rect& contentRect, unsigned styleMask = kWindowStyleDefault);
  // A window of a subclass, made and registered with the application.
  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    std::shared_ptr<T> window(new T(std::forward<Args>(args)...));
    window->registerWithApplication();
    return window;
  }
  ~Window() override;

  std::string title() const { return title_; }
  void setTitle(std::string title);
  unsigned styleMask() const { return styleMask_; }

  // ---- geometry
  foundation::Rect frame() const { return frame_; }
  // `display` marks the content for redrawing.
  void setFrame(const foundation::Rect& frame, bool display = true);
  void setFrameOrigin(foundation::Point origin);
  // Centres the window in the main screen's visible frame.
  void center();
  std::shared_ptr<View> contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<View> view);
  // What is drawn behind the content view.
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);

  // ---- display
  // Some view was marked for display since the marks were last cleared.
  bool viewsNeedDisplay() const { return viewsNeedDisplay_; }
  // The union of the marked rectangles, in window coordinates.
  foundation::Rect needsDisplayRect() const { return needsDisplayRect_; }
  // Clears the window's marks and those of every view.
  void clearNeedsDisplay();

  // ---- layout: the content view's tree is laid out before it is drawn.
  bool viewsNeedLayout() const { return viewsNeedLayout_; }
  void layoutIfNeeded();
  // Lays out and draws the marked parts into the backend's surface (called
  // by the backend, or by renderers).
  void displayIfNeeded();

  // ---- events
  virtual void sendEvent(const Event& event);
  // The event being sent now (the application's current event).
  std::optional<Event> currentEvent() const;
  // Where the mouse was last seen, in window coordinates.
  foundation::Point mouseLocationOutsideOfEventStream() const { return mouseLocation_; }
  std::shared_ptr<Responder> firstResponder() const;
  // False when the current first responder refuses to resign, or the new
  // one to become it (the window then is first responder). nullptr makes the
  // window first responder.
  bool makeFirstResponder(const std::shared_ptr<Responder>& responder);
  bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
  void setAcceptsMouseMovedEvents(bool accepts) { acceptsMouseMoved_ = accepts; }
  // The pointer left the window's content (the backend tells): every
  // tracking area inside is exited.
  void mouseLeftWindow();
  std::shared_ptr<Responder> nextResponder() const override;
  bool performKeyEquivalent(const Event& event) override;
  // The window's own actions: "performClose:", "performMiniaturize:", and
  // "undo:" / "redo:" on its undo manager.
  bool performAction(const std::string& action, foundation::Object* sender) override;

  // ---- live resizing, as the window backend reports it: every view gets
  // viewWillStartLiveResize, then viewDidEndLiveResize when it ends.
  bool inLiveResize() const { return liveResize_; }
  void startLiveResize();
  void endLiveResize();

  // ---- cursor rectangles: each view of the tree discards its rectangles
  // and sets them again (a view does so as it enters the window, too).
  void resetCursorRects();
  void invalidateCursorRectsForView(View& view);

  // ---- on screen
  // Miniaturised windows are not visible.
  bool isVisible() const { return visible_; }
  void orderFront(const void* sender = nullptr);
  void orderOut(const void* sender = nullptr);
  void makeKeyAndOrderFront(const void* sender = nullptr);
  void makeKeyWindow();
  // The window stops being key (the backend's window lost the focus).
  void resignKeyWindow() { resignKey(); }
  bool isKeyWindow() const { return key_; }
  // Untitled and borderless windows cannot become key.
  virtual bool canBecomeKeyWindow() const;
  bool isMiniaturized() const { return miniaturized_; }
  void miniaturize(const void* sender = nullptr);
  // Back from the Dock: visible, in front and key again.
  void deminiaturize(const void* sender = nullptr);

  // Full screen: the window fills the screen (on screen, the window
  // system's full screen); toggling again gives the frame back.
  bool isFullScreen() const { return fullScreen_; }
  virtual void toggleFullScreen(const void* sender = nullptr);
  int level() const { return level_; }
  void setLevel(int level);
  WindowCollectionBehavior collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(WindowCollectionBehavior behavior);
  // The smallest content size a user can resize the window to (kept; the
  // window does not resize itself).
  foundation::Size minSize() const { return minSize_; }
  void setMinSize(foundation::Size size) { minSize_ = size; }
  bool isDocumentEdited() const { return documentEdited_; }
  void setDocumentEdited(bool edited);

  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool released);

  // ---- closing
  // The delegate's windowWillClose and the will-close notification, then the
  // window is ordered out (an attached sheet with it) and, when released
  // when closed, let go by the application.
  void close();
  // Asks the delegate's windowShouldClose first.
  void performClose(const void* sender = nullptr);

  void setDelegate(const std::shared_ptr<WindowDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }
  std::shared_ptr<WindowController> windowController() const { return windowController_.lock(); }

  // The undo manager of what the window edits, made on first use and kept
  // for the window's life (also key-value coded as "undoManager").
  std::shared_ptr<foundation::UndoManager> undoManager() const;

  // ---- sheets
  void beginSheet(const std::shared_ptr<Window>& sheet, SheetCompletion completion);
  void endSheet(const std::shared_ptr<Window>& sheet, ModalResponse returnCode = kModalResponseStop);
  std::shared_ptr<Window> attachedSheet() const { return attachedSheet_; }
  // The window this one is attached to as a sheet, or nullptr.
  std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }
  bool isSheet() const { return !sheetParent_.expired(); }
  // Sheets queued behind the attached one.
  std::size_t queuedSheetCount() const { return queuedSheets_.size(); }

  // ---- child windows: held by this window until removed or it closes,
  // moved and ordered out with it.
  void addChildWindow(const std::shared_ptr<Window>& child);
  void removeChildWindow(const std::shared_ptr<Window>& child);
  const std::vector<std::shared_ptr<Window>>& childWindows() const { return childWindows_; }
  std::shared_ptr<Window> parentWindow() const { return parentWindow_.lock(); }

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  Window(const foundation::Rect& contentRect, unsigned styleMask);
  void registerWithApplication();
  // Called on a window just attached as a sheet to `parent`.
  virtual void didAttachAsSheet(Window& parent) { (void)parent; }
  // Whether closing this window can end the application's last window.
  virtual bool countsAsApplicationWindow() const { return !isSheet(); }

 private:
  friend class Application;
  friend class View;
  friend class WindowController;

  struct QueuedSheet {
    std::shared_ptr<Window> sheet;
    SheetCompletion completion;
  };

  void setVisible(bool visible);
  void viewNeedsDisplay(const foundation::Rect& rectInWindow);
  void viewNeedsLayout();
  void updateTracking(const Event& event, bool dragging);
  void updateCursorRects(foundation::Point location);
  WindowPeer* peer();
  void dropPeer();
  void resignKey();
  void notify(const std::string& name);
  void attachSheet(std::shared_ptr<Window> sheet, SheetCompletion completion);
  void sheetWasOrderedOut(Window& sheet);

  std::string title_;
  const unsigned styleMask_;
  foundation::Rect frame_;
  std::shared_ptr<View> contentView_;
  Color backgroundColor_ = Color::windowBackgroundColor();
  bool viewsNeedDisplay_ = true;
  foundation::Rect needsDisplayRect_;
  bool liveResize_ = false;
  bool visible_ = false;
  bool key_ = false;
  bool miniaturized_ = false;
  bool closing_ = false;
  bool releasedWhenClosed_ = true;
  foundation::Size minSize_;
  bool documentEdited_ = false;
  int level_ = kNormalWindowLevel;
  WindowCollectionBehavior collectionBehavior_ = kWindowCollectionBehaviorDefault;
  std::uint64_t orderStamp_ = 0;  // when last ordered front; the application sorts by it
  std::weak_ptr<WindowDelegate> delegate_;
  std::weak_ptr<WindowController> windowController_;
  std::shared_ptr<Window> attachedSheet_;
  SheetCompletion sheetCompletion_;
  std::deque<QueuedSheet> queuedSheets_;
  std::weak_ptr<Window> sheetParent_;
  std::vector<std::shared_ptr<Window>> childWindows_;
  std::weak_ptr<Window> parentWindow_;
  bool viewsNeedLayout_ = true;
  std::unique_ptr<WindowPeer> peer_;
  std::weak_ptr<Responder> firstResponder_;
  bool acceptsMouseMoved_ = false;
  foundation::Point mouseLocation_{-1e9, -1e9};
  std::shared_ptr<View> mouseDownView_;
  std::shared_ptr<Cursor> cursorRectCursor_;  // set by a cursor rectangle the mouse is in
  mutable std::shared_ptr<foundation::UndoManager> undoManager_;
  bool fullScreen_ = false;
  foundation::Rect frameBeforeFullScreen_;
};

}  // namespace appkit
