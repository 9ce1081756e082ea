// View controllers: the owner of one view, built on first use by the layout
// registered under the controller's layout name (where a program would load
// an interface file), and layouts registered in code by name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/responder.h"

namespace appkit {

class View;
class ViewController;

// Builds the views of a layout for its owner: makes the view tree, hands the
// owner its view (setView) and fills the owner's outlets.
using ViewLayoutBuilder = std::function<void(ViewController& owner)>;

// Registers (or replaces) the builder of a layout name.
void registerViewLayout(const std::string& name, ViewLayoutBuilder builder);
bool hasViewLayout(const std::string& name);

// Contract.
// - view() loads the view on first use: the builder of the layout name when
//   one is registered (else loadView's plain view), then awakeFromNib and
//   viewDidLoad.
// - The controller holds its view and sits in the responder chain right
//   after it: the view's next responder is the controller, whose next
//   responder is what the view's would be (its superview, or its window).
// - Main thread only.
class ViewController : public Responder {
 public:
  explicit ViewController(std::string layoutName = {});
  ~ViewController() override;

  const std::string& nibName() const { return layoutName_; }
  std::shared_ptr<View> view();
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return view_ != nullptr; }
  // Loads the view when it is not loaded yet.
  void loadViewIfNeeded() { (void)view(); }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  // Builds the view: the registered layout, else a plain view.
  virtual void loadView();
  virtual void awakeFromNib() {}
  virtual void viewDidLoad() {}

 private:
  std::string layoutName_;
  std::shared_ptr<View> view_;
  std::string title_;
  bool loading_ = false;
};

}  // namespace appkit
