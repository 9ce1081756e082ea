// The format controller's type views and the options they set.
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOTypeMainView.h"
#include "scanoutput/SOTypeSubView.h"

// Makes the controller's two type views on first request and keeps them, each with a weak link
// back. The pop-up's target is set after construction, since it takes the view's shared pointer.
std::shared_ptr<SOTypeMainView> SOMainController::typeMainView() {
  if (!typeMainView_) {
    typeMainView_ = std::make_shared<SOTypeMainView>(weak_from_this());
    typeMainView_->typeButton()->setTarget(typeMainView_);
    typeMainView_->reloadTypes();
  }
  return typeMainView_;
}

std::shared_ptr<SOTypeSubView> SOMainController::typeSubView() {
  if (!typeSubView_) typeSubView_ = std::make_shared<SOTypeSubView>(weak_from_this());
  return typeSubView_;
}
