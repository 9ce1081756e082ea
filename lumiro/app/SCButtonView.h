// Button views: the plain views that serve as the main window's bottom-bar
// buttons (rotate, send, remove, batch, edit, info) and its add button. Each
// keeps a pressed state, draws a grey rounded background while pressed and
// reports a click to its delegate.
#pragma once

#include <memory>
#include <string>

#include "appkit/event.h"
#include "appkit/view.h"

class SCButtonView;

// The calls a button view makes after a release inside it. Every one is
// optional: respondsToSelector names the ones the delegate answers
// ("performRotateClick:", "performSendClick", "performRemoveClick:",
// "performBatchClick:", "performEditClick", "performInfoClick",
// "performAddClick"); the others are never called.
class SCButtonViewDelegate {
 public:
  virtual ~SCButtonViewDelegate() = default;
  virtual bool respondsToSelector(const std::string& selector) const {
    (void)selector;
    return false;
  }
  virtual void performRotateClick(const appkit::Event& mouseUp) { (void)mouseUp; }
  virtual void performSendClick() {}
  virtual void performRemoveClick(const appkit::Event& mouseUp) { (void)mouseUp; }
  virtual void performBatchClick(SCButtonView& buttonView) { (void)buttonView; }
  virtual void performEditClick() {}
  virtual void performInfoClick() {}
  virtual void performAddClick() {}
};

// Contract.
// - A button view starts disabled, off and without delegate; while disabled
//   it ignores the mouse. The delegate is the main window controller, which
//   owns the view: it is not retained.
// - The background (a rounded rectangle, radii 4, grey 0.35 → 0.55 at 90
//   degrees, a 0.2-point outline) is drawn only while the state is on.
// - Momentary views turn on at mouse-down and off at mouse-up; a release
//   inside reports the click. Toggle views flip at a release inside and
//   report it. The state change and redisplay come before the call.
class SCButtonView : public appkit::View {
 public:
  explicit SCButtonView(const foundation::Rect& frame = {});
  ~SCButtonView() override;

  bool state() const { return state_; }
  void setState(bool state);
  bool isEnabled() const { return enabled_; }
  void setIsEnabled(bool enabled) { enabled_ = enabled; }
  std::shared_ptr<SCButtonViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCButtonViewDelegate>& delegate) { delegate_ = delegate; }

  // State on (off) and redisplay.
  void enableBackground();
  void disableBackground();

  void drawRect(const foundation::Rect& dirtyRect) override;

 protected:
  // Whether the mouse-up lies in the bounds.
  bool releasedInside(const appkit::Event& event) const;
  // Sends the call when the delegate answers it.
  template <class F>
  void tell(const char* selector, F&& call) {
    auto d = delegate();
    if (d && d->respondsToSelector(selector)) call(*d);
  }

 private:
  bool state_ = false;
  bool enabled_ = false;
  std::weak_ptr<SCButtonViewDelegate> delegate_;
};

// Momentary button views: pressed from mouse-down to mouse-up.
class SCMomentaryButtonView : public SCButtonView {
 public:
  using SCButtonView::SCButtonView;
  void mouseDown(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

 protected:
  virtual void clicked(const appkit::Event& mouseUp) = 0;
};

// Toggle button views: each release inside flips the state.
class SCToggleButtonView : public SCButtonView {
 public:
  using SCButtonView::SCButtonView;
  void mouseDown(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

 protected:
  virtual void clicked() = 0;
};

// Rotate.
class SCPushInButtonView : public SCMomentaryButtonView {
 public:
  using SCMomentaryButtonView::SCMomentaryButtonView;

 protected:
  void clicked(const appkit::Event& mouseUp) override;
};

// Send.
class SCNormalButtonView : public SCMomentaryButtonView {
 public:
  using SCMomentaryButtonView::SCMomentaryButtonView;

 protected:
  void clicked(const appkit::Event& mouseUp) override;
};

// Remove.
class SCRemoveButtonView : public SCMomentaryButtonView {
 public:
  using SCMomentaryButtonView::SCMomentaryButtonView;

 protected:
  void clicked(const appkit::Event& mouseUp) override;
};

// Batch.
class SCBatchButtonView : public SCMomentaryButtonView {
 public:
  using SCMomentaryButtonView::SCMomentaryButtonView;

 protected:
  void clicked(const appkit::Event& mouseUp) override;
};

// Edit.
class SCToggleEditButtonView : public SCToggleButtonView {
 public:
  using SCToggleButtonView::SCToggleButtonView;

 protected:
  void clicked() override;
};

// Info.
class SCToggleInfoButtonView : public SCToggleButtonView {
 public:
  using SCToggleButtonView::SCToggleButtonView;

 protected:
  void clicked() override;
};

// Add.
class SCAddButtonView : public SCToggleButtonView {
 public:
  using SCToggleButtonView::SCToggleButtonView;

 protected:
  void clicked() override;
};
