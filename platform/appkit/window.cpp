// Windows: on-screen state, closing, and the sheets attached to a window.
#include "appkit/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appkit/application.h"
#include "appkit/cursor.h"
#include "appkit/screen.h"
#include "appkit/tracking_area.h"
#include "appkit/view.h"
#include "appkit/window_backend.h"
#include "appkit/window_controller.h"
#include "foundation/undo_manager.h"

namespace appkit {

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Rect;

// Keeps a window's state and passes each change on to its on-screen peer (if there is one), the
// application, the delegate and the notification centre. Showing, hiding, key changes, sheets and
// closing build on one another: close goes through orderOut, which detaches a sheet from its
// parent and passes the key role on. Events enter at sendEvent, which picks a view by hit testing
// or the first responder and then refreshes tracking areas and cursor rectangles. Callbacks may
// release or change the window at many points, so methods hold shared pointers and update their
// fields before calling out.
const std::string kWindowWillCloseNotification = "WindowWillCloseNotification";
const std::string kWindowDidBecomeKeyNotification = "WindowDidBecomeKeyNotification";
const std::string kWindowDidResignKeyNotification = "WindowDidResignKeyNotification";
const std::string kWindowDidMiniaturizeNotification = "WindowDidMiniaturizeNotification";
const std::string kWindowDidDeminiaturizeNotification = "WindowDidDeminiaturizeNotification";
const std::string kWindowWillBeginSheetNotification = "WindowWillBeginSheetNotification";
const std::string kWindowWillEnterFullScreenNotification = "WindowWillEnterFullScreenNotification";
const std::string kWindowDidEndSheetNotification = "WindowDidEndSheetNotification";

// Goes through make because registration needs shared_from_this, which works only once a shared
// pointer owns the finished object.
std::shared_ptr<Window> Window::create(const Rect& contentRect, unsigned styleMask) {
  return make<Window>(contentRect, styleMask);
}

// The whole content starts out marked for display, matching viewsNeedDisplay_, which starts as
// true. The content view is not linked to the window until registerWithApplication runs.
Window::Window(const Rect& contentRect, unsigned styleMask)
    : styleMask_(styleMask),
      frame_(contentRect),
      contentView_(std::make_shared<View>(Rect({0, 0}, contentRect.size))),
      needsDisplayRect_({0, 0}, contentRect.size) {}

// Defined here because the header only declares WindowPeer, and destroying the unique_ptr to it
// needs the complete type.
Window::~Window() = default;

// Makes the peer lazily, and only while the window is visible; without a backend the result stays
// null. Other methods test peer_ directly, so that a mere change of title or frame does not create
// one.
WindowPeer* Window::peer() {
  if (!peer_ && visible_)
    if (auto backend = windowBackend()) peer_ = backend->createPeer(*this);
  return peer_.get();
}

void Window::dropPeer() { peer_.reset(); }

void Window::registerWithApplication() {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  contentView_->setWindow(self);
  Application::shared()->addWindow(self);
}

// The delegate hears first, then the notification centre. Miniaturising, deminiaturising and the
// end of a sheet have no delegate operation and are only posted. The note holds a shared pointer
// to the window, so it must not be called from the constructor or destructor.
void Window::notify(const std::string& name) {
  Notification note(name, std::static_pointer_cast<Window>(shared_from_this()));
  if (auto d = delegate()) {
    if (name == kWindowWillCloseNotification)
      d->windowWillClose(note);
    else if (name == kWindowDidBecomeKeyNotification)
      d->windowDidBecomeKey(note);
    else if (name == kWindowDidResignKeyNotification)
      d->windowDidResignKey(note);
    else if (name == kWindowWillBeginSheetNotification)
      d->windowWillBeginSheet(note);
    else if (name == kWindowWillEnterFullScreenNotification)
      d->windowWillEnterFullScreen(note);
  }
  NotificationCenter::defaultCenter().postNotification(note);
}

void Window::setTitle(std::string title) {
  setAutomatically("title", title_, std::move(title));
  if (peer_) peer_->titleChanged();
}

// ---- geometry

void Window::setFrame(const Rect& frame, bool display) {
  // The old origin is kept because child windows move by the difference. Going from (100, 100) to
  // (130, 90) takes a child at (200, 300) to (230, 290), and that child's own setFrame moves its
  // children in turn. The loop runs over a copy of the list, since frame observers may add or
  // remove children.
  const foundation::Point was = frame_.origin;
  changeAutomatically("frame", [&] { frame_ = frame; });
  if (frame.origin != was)
    for (const auto& child : std::vector<std::shared_ptr<Window>>(childWindows_)) {
      const auto o = child->frame().origin;
      child->setFrameOrigin({o.x + frame.origin.x - was.x, o.y + frame.origin.y - was.y});
    }
  contentView_->setFrame(Rect({0, 0}, frame.size));
  if (display) contentView_->setNeedsDisplay(true);
  if (peer_) peer_->frameChanged();
}

void Window::setFrameOrigin(foundation::Point origin) { setFrame(Rect(origin, frame_.size)); }

void Window::center() {
  Rect screen = Screen::mainScreen().visibleFrame();
  // Rounding down keeps the origin on whole points: in a visible frame 1440 wide starting at 0, a
  // window 501 wide gets x = 720 - 250.5 = 469.5, hence 469.
  setFrameOrigin({std::floor(screen.midX() - frame_.width() / 2), std::floor(screen.midY() - frame_.height() / 2)});
}

void Window::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  // The colour lies behind the whole content view, so all of the content has to be drawn again.
  viewNeedsDisplay(Rect({0, 0}, frame_.size));
}

// ---- display

void Window::viewNeedsDisplay(const Rect& rectInWindow) {
  viewsNeedDisplay_ = true;
  // An empty rectangle is replaced, not merged, so that its origin does not stretch the result.
  // Marks (10, 10, 20, 20) and (50, 10, 10, 10) add up to (10, 10, 50, 20).
  needsDisplayRect_ = needsDisplayRect_.isEmpty() ? rectInWindow : needsDisplayRect_.unionWith(rectInWindow);
  if (peer_) peer_->needsDisplay(rectInWindow);
}

void Window::viewNeedsLayout() {
  // Only the first mark asks the peer for a redraw; later ones are covered by it until
  // layoutIfNeeded clears the flag.
  if (viewsNeedLayout_) return;
  viewsNeedLayout_ = true;
  if (peer_) peer_->needsDisplay(Rect({0, 0}, frame_.size));
}

void Window::layoutIfNeeded() {
  // Layout code may replace the content view, which would otherwise destroy the tree while it is
  // being laid out.
  auto keep = contentView_;
  // Layout may mark again what it changes; a few rounds settle it.
  for (int round = 0; round < 4 && viewsNeedLayout_; ++round) {
    // Cleared before the pass, so that a mark made during it stays set and leads to another round.
    viewsNeedLayout_ = false;
    keep->layoutSubtreeIfNeeded();
  }
  // A tree that still marks itself after four rounds is left as it is. Clearing the flag lets the
  // next viewNeedsLayout reach the peer again.
  viewsNeedLayout_ = false;
}

void Window::displayIfNeeded() {
  layoutIfNeeded();
  // The marks stay set here; clearNeedsDisplay removes them.
  if (peer_ && viewsNeedDisplay_) peer_->needsDisplay(needsDisplayRect_);
}

namespace {
// Hidden views are visited too, so no mark survives in a part of the tree that was not drawn.
void clearMarks(View& view) {
  view.setNeedsDisplay(false);
  for (const auto& sub : view.subviews()) clearMarks(*sub);
}
}  // namespace

void Window::clearNeedsDisplay() {
  viewsNeedDisplay_ = false;
  needsDisplayRect_ = Rect();
  clearMarks(*contentView_);
}

// ---- live resizing and cursor rectangles

void Window::startLiveResize() {
  if (liveResize_) return;
  liveResize_ = true;
  contentView_->startLiveResize();
}

void Window::endLiveResize() {
  if (!liveResize_) return;
  // The flag drops before the views are told, so inLiveResize is already false in their callbacks.
  liveResize_ = false;
  auto keep = contentView_;
  keep->endLiveResize();
}

void Window::resetCursorRects() { contentView_->resetCursorRectsOfTree(); }

void Window::invalidateCursorRectsForView(View& view) {
  // A view that belongs to another window, or to none, is left alone.
  if (view.window().get() != this) return;
  // The old rectangles go even when the view is hidden; a hidden view just gets no new ones.
  view.discardCursorRects();
  if (!view.isHiddenOrHasHiddenAncestor()) view.resetCursorRects();
}

void Window::setContentView(std::shared_ptr<View> view) {
  // Null becomes a fresh empty view, so that the other methods can use contentView_ without a
  // check.
  if (!view) view = std::make_shared<View>();
  if (view == contentView_) return;
  // The old view leaves the window first. The new one is then taken out of any superview, sized to
  // the content and only then linked to the window, so it enters with its final frame.
  contentView_->setWindow(nullptr);
  view->removeFromSuperview();
  contentView_ = std::move(view);
  contentView_->setFrame(Rect({0, 0}, frame_.size));
  contentView_->setWindow(std::static_pointer_cast<Window>(shared_from_this()));
  viewNeedsDisplay(Rect({0, 0}, frame_.size));
}

// ---- on screen

void Window::setVisible(bool visible) {
  // The stamp is renewed even when the window is already visible; that is how orderFront raises it
  // past the others. The early return below skips only the change of visibility.
  if (visible) orderStamp_ = Application::shared()->nextOrderStamp();
  if (visible_ == visible) return;
  changeAutomatically("visible", [&] { visible_ = visible; });
  // Showing may create the peer, which requires visible_ to be set already; hiding only tells a
  // peer that exists.
  if (WindowPeer* p = visible ? peer() : peer_.get()) p->visibilityChanged();
}

void Window::orderFront(const void*) {
  // A miniaturised window shown this way leaves that state without the did-deminiaturize
  // notification, which only deminiaturize posts.
  if (miniaturized_) changeAutomatically("miniaturized", [&] { miniaturized_ = false; });
  setVisible(true);
}

void Window::orderOut(const void*) {
  // Observers may drop the last outside reference while the window is being ordered out, so it
  // holds itself until the end.
  auto self = shared_from_this();
  setVisible(false);
  for (const auto& child : std::vector<std::shared_ptr<Window>>(childWindows_)) child->orderOut();
  // Fetched before sheetWasOrderedOut clears the link, because the parent is needed again below to
  // take the key role.
  auto parent = sheetParent();
  if (parent) parent->sheetWasOrderedOut(*this);
  if (key_) {
    resignKey();
    // The key role goes back to the sheet's window, else to the frontmost
    // window that can take it.
    auto app = Application::shared();
    if (parent && parent->isVisible()) parent->makeKeyWindow();
    // Looks further only if nobody is key by now: the parent may have taken the role, or may be
    // unable to, and an observer of the resignation may have made another window key.
    if (!app->keyWindow())
      for (const auto& w : app->orderedWindows())
        if (w.get() != this && w->canBecomeKeyWindow()) {
          w->makeKeyWindow();
          break;
        }
  }
}

void Window::makeKeyAndOrderFront(const void* sender) {
  orderFront(sender);
  makeKeyWindow();
}

// Only the titled bit counts: the default mask, 15, contains it, while the borderless mask, 0,
// does not.
bool Window::canBecomeKeyWindow() const { return (styleMask_ & kWindowStyleTitled) != 0; }

void Window::makeKeyWindow() {
  // A repeated call returns here, so the notification is posted once per change. The flag, the
  // peer and the application are updated before it, so observers already see the window as key.
  if (key_ || !canBecomeKeyWindow()) return;
  changeAutomatically("keyWindow", [&] { key_ = true; });
  if (peer_) peer_->keyChanged();
  Application::shared()->windowBecameKey(*this);
  notify(kWindowDidBecomeKeyNotification);
}

void Window::resignKey() {
  // Makes a second resignation harmless, for instance when an observer has already caused one.
  if (!key_) return;
  changeAutomatically("keyWindow", [&] { key_ = false; });
  if (peer_) peer_->keyChanged();
  Application::shared()->windowResignedKey(*this);
  notify(kWindowDidResignKeyNotification);
}

void Window::toggleFullScreen(const void*) {
  auto self = shared_from_this();
  const bool entering = !fullScreen_;
  if (entering) {
    // Saved before the delegate is told, so a resize made in windowWillEnterFullScreen does not
    // alter the frame that is restored later. fullScreen_ is still false during that call.
    frameBeforeFullScreen_ = frame_;
    notify(kWindowWillEnterFullScreenNotification);
  }
  fullScreen_ = entering;
  // On screen the window system sizes the window and reports the new frame.
  if (peer_) {
    peer_->fullScreenChanged();
    return;
  }
  // Without a peer the window sizes itself: to the main screen's full frame on entering, to the
  // saved frame on leaving.
  setFrame(entering ? Screen::mainScreen().frame() : frameBeforeFullScreen_);
}

void Window::miniaturize(const void*) {
  if (miniaturized_) return;
  auto self = shared_from_this();
  const bool wasKey = key_;
  changeAutomatically("miniaturized", [&] { miniaturized_ = true; });
  // Uses setVisible and not orderOut, so child windows stay, an attached sheet keeps its parent,
  // and the key role is given up without being handed to another window.
  setVisible(false);
  if (wasKey) resignKey();
  notify(kWindowDidMiniaturizeNotification);
}

void Window::deminiaturize(const void*) {
  if (!miniaturized_) return;
  auto self = shared_from_this();
  // Cleared before the window shows, because a miniaturised window must not be visible. Observers
  // of the notification below see it visible but not necessarily key yet.
  changeAutomatically("miniaturized", [&] { miniaturized_ = false; });
  setVisible(true);
  notify(kWindowDidDeminiaturizeNotification);
  makeKeyWindow();
}

void Window::setLevel(int level) { setAutomatically("level", level_, level); }

void Window::setCollectionBehavior(WindowCollectionBehavior behavior) { collectionBehavior_ = behavior; }

void Window::setDocumentEdited(bool edited) { setAutomatically("documentEdited", documentEdited_, edited); }

void Window::setReleasedWhenClosed(bool released) {
  if (releasedWhenClosed_ == released) return;
  // Stored before the application is told, so that it can read the new value from the window.
  releasedWhenClosed_ = released;
  Application::shared()->windowRetentionChanged(*this);
}

// ---- closing

void Window::close() {
  // A close called again from windowWillClose or one of its observers ends here instead of
  // recursing.
  if (closing_) return;
  auto self = std::static_pointer_cast<Window>(shared_from_this());  // the application may let go of it below
  closing_ = true;
  // Worked out first, because the steps below clear what it depends on: visible_, miniaturized_
  // and, for a sheet, the link to its parent.
  const bool counted = countsAsApplicationWindow() && (visible_ || miniaturized_);
  notify(kWindowWillCloseNotification);
  // Queued sheets are dropped without their completions being called, so none of them can take the
  // place of the attached sheet closed next.
  queuedSheets_.clear();
  // The copy keeps the sheet alive while its closing leads back through orderOut to
  // sheetWasOrderedOut, which empties attachedSheet_.
  if (auto sheet = attachedSheet_) sheet->close();
  // Child windows go with it (ordered out below) and are let go.
  auto children = std::move(childWindows_);
  childWindows_.clear();
  for (const auto& child : children) child->orderOut();
  for (const auto& child : children) child->parentWindow_.reset();
  if (auto parent = parentWindow()) parent->removeChildWindow(self);
  if (miniaturized_) changeAutomatically("miniaturized", [&] { miniaturized_ = false; });
  orderOut();
  dropPeer();
  // A button may still be down; letting go of the pressed view keeps a closed window from sending
  // it later drags.
  mouseDownView_.reset();
  // Comes last, since the application may release the window here; only self is then sure to hold
  // it.
  Application::shared()->windowDidClose(*this, counted);
  // A window kept by its owner can be shown and closed again.
  closing_ = false;
}

// ---- child windows

void Window::addChildWindow(const std::shared_ptr<Window>& child) {
  // Null, the window itself and a window that is already its child are ignored, so a child is not
  // listed twice.
  if (!child || child.get() == this || child->parentWindow().get() == this) return;
  // A window has one parent at a time, so the former one lets go first.
  if (auto old = child->parentWindow()) old->removeChildWindow(child);
  childWindows_.push_back(child);
  // The parent holds the child strongly while the child points back weakly, so the two do not keep
  // each other alive.
  child->parentWindow_ = std::static_pointer_cast<Window>(shared_from_this());
}

void Window::removeChildWindow(const std::shared_ptr<Window>& child) {
  if (!child || child->parentWindow().get() != this) return;
  child->parentWindow_.reset();
  std::erase(childWindows_, child);
}

void Window::performClose(const void*) {
  if (auto d = delegate())
    if (!d->windowShouldClose(*this)) return;
  close();
}

// ---- sheets

void Window::beginSheet(const std::shared_ptr<Window>& sheet, SheetCompletion completion) {
  // A sheet can be attached to one window at a time. A repeated request for an attached or queued
  // sheet is ignored together with its new completion.
  if (!sheet || sheet.get() == this || sheet->isSheet() || sheet == attachedSheet_) return;
  for (const auto& queued : queuedSheets_)
    if (queued.sheet == sheet) return;
  if (attachedSheet_) {
    queuedSheets_.push_back({sheet, std::move(completion)});
    return;
  }
  attachSheet(sheet, std::move(completion));
}

void Window::attachSheet(std::shared_ptr<Window> sheet, SheetCompletion completion) {
  // The sheet, its completion and the link to the parent are in place before the notification, so
  // during windowWillBeginSheet isSheet is already true for the sheet, though it has not been
  // shown by this call yet.
  attachedSheet_ = sheet;
  sheetCompletion_ = std::move(completion);
  sheet->sheetParent_ = std::static_pointer_cast<Window>(shared_from_this());
  notify(kWindowWillBeginSheetNotification);
  sheet->dropPeer();  // on screen a sheet is shown by its parent's peer
  sheet->setVisible(true);
  // The sheet of the window the user works in takes the keys and the first
  // click; its window gets them back when it goes.
  if (key_ || !Application::shared()->keyWindow()) sheet->makeKeyWindow();
  sheet->didAttachAsSheet(*this);
}

void Window::endSheet(const std::shared_ptr<Window>& sheet, ModalResponse returnCode) {
  if (!sheet) return;
  auto self = shared_from_this();
  if (sheet != attachedSheet_) {
    // A queued sheet that ends before it was shown.
    auto it = std::find_if(queuedSheets_.begin(), queuedSheets_.end(),
                           [&](const QueuedSheet& q) { return q.sheet == sheet; });
    if (it == queuedSheets_.end()) return;
    // Taken out of the queue before it is called, because the completion may begin or end sheets
    // and so invalidate the iterator.
    auto completion = std::move(it->completion);
    queuedSheets_.erase(it);
    if (completion) completion(returnCode);
    return;
  }
  auto keep = sheet;
  // Moved out of the member first. If the completion orders the sheet out, sheetWasOrderedOut
  // clears the member without destroying the function that is running, and a nested endSheet
  // cannot call it twice.
  auto completion = std::move(sheetCompletion_);
  sheetCompletion_ = nullptr;
  if (completion) completion(returnCode);
  // The completion may have ordered the sheet out already, and the next queued one may be attached
  // by now; that one must stay.
  if (attachedSheet_ == sheet) sheet->orderOut();
}

void Window::sheetWasOrderedOut(Window& sheet) {
  // An orderOut of a sheet that is no longer the attached one changes nothing here.
  if (attachedSheet_.get() != &sheet) return;
  // Holds the sheet until the end of the method, as the caller's reference alone does not keep it
  // alive.
  auto keep = std::move(attachedSheet_);
  attachedSheet_.reset();
  sheet.sheetParent_.reset();
  sheet.dropPeer();
  sheetCompletion_ = nullptr;
  notify(kWindowDidEndSheetNotification);
  // Sheets are shown in the order they were queued, except while the window closes, when no new
  // one may appear.
  if (!queuedSheets_.empty() && !closing_) {
    auto next = std::move(queuedSheets_.front());
    queuedSheets_.pop_front();
    attachSheet(std::move(next.sheet), std::move(next.completion));
  }
}

// ---- events

std::optional<Event> Window::currentEvent() const { return Application::shared()->currentEvent(); }

std::shared_ptr<Responder> Window::firstResponder() const {
  // The link is weak, so once the responder is destroyed the window itself takes its place.
  if (auto r = firstResponder_.lock()) return r;
  return std::static_pointer_cast<Responder>(std::const_pointer_cast<Object>(shared_from_this()));
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
  auto current = firstResponder_.lock();
  // The window as first responder is stored as an empty link, so asking for it is the same as
  // passing null.
  if (responder && responder.get() == this) return makeFirstResponder(nullptr);
  if (current == responder) return true;
  if (current && !current->resignFirstResponder()) return false;
  // Emptied before the new responder is asked. If that one refuses, the window is left as first
  // responder, since the old one has already resigned.
  firstResponder_.reset();
  if (!responder) return true;
  if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) return false;
  firstResponder_ = responder;
  return true;
}

std::shared_ptr<Responder> Window::nextResponder() const {
  // A next responder set explicitly comes first; otherwise the chain goes on to the window
  // controller.
  if (auto next = Responder::nextResponder()) return next;
  return windowController();
}

bool Window::performKeyEquivalent(const Event& event) {
  auto keep = contentView_;
  return keep->performKeyEquivalent(event);
}

namespace {

// Gathers the areas into a list of shared pointers before anything is sent, so handlers can change
// the tree without disturbing the loop. A hidden view leaves out its whole subtree.
void collectAreas(View& view, std::vector<std::pair<std::shared_ptr<View>, std::shared_ptr<TrackingArea>>>& out) {
  if (view.isHidden()) return;
  auto self = std::static_pointer_cast<View>(view.weak_from_this().lock());
  if (!self) return;
  for (const auto& area : view.trackingAreas()) out.emplace_back(self, area);
  for (const auto& sub : view.subviews()) collectAreas(*sub, out);
}

bool isDownOrUp(EventType t) {
  return t == EventType::LeftMouseDown || t == EventType::LeftMouseUp || t == EventType::RightMouseDown ||
         t == EventType::RightMouseUp || t == EventType::OtherMouseDown || t == EventType::OtherMouseUp;
}

bool isDragged(EventType t) {
  return t == EventType::LeftMouseDragged || t == EventType::RightMouseDragged || t == EventType::OtherMouseDragged;
}

}  // namespace

void Window::updateTracking(const Event& event, bool dragging) {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  std::vector<std::pair<std::shared_ptr<View>, std::shared_ptr<TrackingArea>>> areas;
  collectAreas(*contentView_, areas);
  const auto first = firstResponder_.lock();
  for (const auto& [view, area] : areas) {
    if (area->view() != view.get()) continue;  // removed by an earlier owner's call
    const unsigned o = area->options();
    // One matching condition is enough: always or in the active application, in the key window, or
    // while the area's view is first responder.
    const bool active = (o & (kTrackingActiveAlways | kTrackingActiveInActiveApp)) ||
                        ((o & kTrackingActiveInKeyWindow) && key_) ||
                        ((o & kTrackingActiveWhenFirstResponder) && first.get() == view.get());
    if (!active) continue;
    if (dragging && !(o & kTrackingEnabledDuringMouseDrag)) continue;
    const foundation::Point p = view->convertPointFromView(mouseLocation_, nullptr);
    const bool inside = view->isMouseInRect(p, area->effectiveRect());
    foundation::Object* ownerObject = area->owner();
    // The shared pointer keeps the owner alive during the calls below; an owner that is not a
    // Responder gets none.
    auto owner = ownerObject ? std::dynamic_pointer_cast<Responder>(ownerObject->weak_from_this().lock()) : nullptr;
    if (inside != area->inside_) {
      // Recorded before the owner is told, and even when there is no owner, so a nested event does
      // not report the same crossing twice.
      area->inside_ = inside;
      if (!owner) continue;
      if (o & kTrackingMouseEnteredAndExited)
        dispatchEvent(*owner, Event::enterExitEvent(inside ? EventType::MouseEntered : EventType::MouseExited,
                                                    mouseLocation_, self, area));
      if (inside && (o & kTrackingCursorUpdate))
        owner->cursorUpdate(Event::enterExitEvent(EventType::CursorUpdate, mouseLocation_, self, area));
    } else if (inside && owner && (o & kTrackingMouseMoved) &&
               (event.type() == EventType::MouseMoved || isDragged(event.type()))) {
      // Reached only when the mouse was inside already: the move that enters an area reports the
      // entry, not a movement.
      owner->mouseMoved(event);
    }
  }
}

void Window::updateCursorRects(foundation::Point location) {
  // The topmost view's rectangle under the mouse sets its cursor.
  std::shared_ptr<Cursor> found;
  // Parents are visited before their subviews and siblings in order, and each match replaces the
  // last. With overlapping rectangles in a view and its subview, the subview's cursor wins.
  std::function<void(View&)> visit = [&](View& view) {
    if (view.isHidden()) return;
    const foundation::Point p = view.convertPointFromView(location, nullptr);
    for (const auto& cr : view.cursorRects())
      if (view.isMouseInRect(p, cr.rect)) found = cr.cursor;
    for (const auto& sub : view.subviews()) visit(*sub);
  };
  visit(*contentView_);
  if (found) {
    if (found != Cursor::currentCursor()) found->set();
    cursorRectCursor_ = found;
  } else if (cursorRectCursor_) {
    // The arrow returns only if the rectangle's cursor is still showing; one set by other code
    // meanwhile stays.
    if (cursorRectCursor_ == Cursor::currentCursor()) Cursor::arrowCursor()->set();
    cursorRectCursor_.reset();
  }
}

void Window::mouseLeftWindow() {
  // A point far outside, the same as the initial value, so the pass below finds the mouse outside
  // the areas and sends the exits.
  mouseLocation_ = {-1e9, -1e9};
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  updateTracking(Event::mouseEvent(EventType::MouseMoved, mouseLocation_, Event::currentModifierFlags(), self, 0),
                 false);
  if (cursorRectCursor_) {
    cursorRectCursor_.reset();
    Cursor::arrowCursor()->set();
  }
}

void Window::sendEvent(const Event& event) {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  auto app = Application::shared();
  // Sent directly (a test), the event is still the current one meanwhile.
  std::optional<Event> outer = app->currentEvent();
  // Type, timestamp and window together decide whether this is the application's current event. If
  // not, it is handed to the application and nothing else is done here.
  const bool isCurrent = outer && outer->type() == event.type() && outer->timestamp() == event.timestamp() &&
                         outer->window().get() == this;
  if (!isCurrent) {
    app->sendEvent(event);
    return;
  }
  const EventType type = event.type();
  // Set before the dispatch, because updateTracking and updateCursorRects work from this position.
  if (event.isMouseEvent() || type == EventType::ScrollWheel) mouseLocation_ = event.locationInWindow();
  switch (type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown: {
      // Remembered before the window becomes key, as the first-mouse test below depends on the
      // state before the click.
      const bool wasKey = key_;
      if (!wasKey && canBecomeKeyWindow()) makeKeyAndOrderFront();
      auto view = contentView_->hitTest(event.locationInWindow());
      mouseDownView_ = view;
      if (view) {
        // A window that cannot become key stays in this case, so its views are asked at each
        // click.
        if (!wasKey && !view->acceptsFirstMouse(&event)) {
          mouseDownView_.reset();  // the click only brought the window forward
        } else {
          // Only the left button moves the first responder, and it does so before the view
          // receives the click.
          if (type == EventType::LeftMouseDown && view->acceptsFirstResponder()) makeFirstResponder(view);
          dispatchEvent(*view, event);
        }
      }
      updateTracking(event, false);
      break;
    }
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged: {
      // Drags go to the pressed view even when the mouse is outside it. The local copy keeps the
      // view alive if its handler closes the window.
      auto view = mouseDownView_;
      if (view) dispatchEvent(*view, event);
      updateTracking(event, true);
      break;
    }
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp: {
      // Taken out of the member before the dispatch, so the handler already finds no button-down
      // view recorded.
      auto view = std::move(mouseDownView_);
      mouseDownView_.reset();
      if (view) dispatchEvent(*view, event);
      updateTracking(event, false);
      // Drags leave the cursor rectangles alone, so the cursor catches up here.
      updateCursorRects(mouseLocation_);
      break;
    }
    case EventType::MouseMoved:
      updateTracking(event, false);
      updateCursorRects(mouseLocation_);
      if (acceptsMouseMoved_)
        if (auto first = firstResponder_.lock()) first->mouseMoved(event);
      break;
    case EventType::MouseEntered:
    case EventType::MouseExited:
    case EventType::CursorUpdate:
      // An exit without a tracking area means the pointer left the window; one with an area
      // concerns that area alone.
      if (type == EventType::MouseExited && !event.trackingArea()) mouseLeftWindow();
      break;
    case EventType::ScrollWheel:
      if (auto view = contentView_->hitTest(event.locationInWindow())) view->scrollWheel(event);
      break;
    case EventType::KeyDown:
      // The application offered it as a key equivalent already.
      firstResponder()->keyDown(event);
      break;
    case EventType::KeyUp:
      firstResponder()->keyUp(event);
      break;
    case EventType::FlagsChanged:
      firstResponder()->flagsChanged(event);
      break;
  }
  (void)isDownOrUp;
}

std::string Window::description() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<Window: %p", static_cast<const void*>(this));
  // The title is added outside the buffer, so a long one is not cut off.
  return std::string(buffer) + " \"" + title_ + "\">";
}

bool Window::performAction(const std::string& action, foundation::Object* sender) {
  if (action == "performClose:") {
    performClose(sender);
  } else if (action == "performMiniaturize:") {
    miniaturize(sender);
  } else if (action == "undo:" || action == "redo:") {
    auto undo = undoManager();
    // With nothing to undo or redo the action reports false and is not passed on to Responder.
    if (action == "undo:" ? !undo->canUndo() : !undo->canRedo()) return false;
    if (action == "undo:")
      undo->undo();
    else
      undo->redo();
  } else {
    return Responder::performAction(action, sender);
  }
  return true;
}

std::shared_ptr<foundation::UndoManager> Window::undoManager() const {
  // Made on first use; the member is mutable so that this const getter can fill it.
  if (!undoManager_) undoManager_ = std::make_shared<foundation::UndoManager>();
  return undoManager_;
}

const foundation::KeyValueClass& Window::keyValueClass() const {
  // Built once and shared by the windows. The names are the same strings the setters pass when
  // they announce a change, so a renamed key must change in both places. Entries without a setter,
  // such as frame, are registered for reading only.
  static const auto cls = foundation::KeyValueClass::describe<Window>(Object::keyValueClass(), [](auto& c) {
    c.property("title", &Window::title, &Window::setTitle);
    c.property("frame", &Window::frame);
    c.property("visible", &Window::isVisible);
    c.property("keyWindow", &Window::isKeyWindow);
    c.property("miniaturized", &Window::isMiniaturized);
    c.property("level", &Window::level, &Window::setLevel);
    c.property("documentEdited", &Window::isDocumentEdited, &Window::setDocumentEdited);
    c.property("undoManager", &Window::undoManager);
  });
  return cls;
}

}  // namespace appkit
