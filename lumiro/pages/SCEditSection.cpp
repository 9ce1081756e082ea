// The edit panels' section box and value links.
#include "lumiro/pages/SCEditSection.h"

#include "appkit/color.h"
#include "appkit/font.h"
#include "appkit/text_field.h"
#include "foundation/value_transformer.h"

using appkit::LayoutAttribute;
using appkit::LayoutConstraint;
using appkit::LayoutRelation;
using foundation::Rect;

// Builds the view tree first, then the constraints, and only then hands views, heights and
// constraints to the box. The box's own height is not tied to its content by layout; an observer
// on the content's height constraint keeps the two in step.
std::unique_ptr<SCEditSection> SCEditSection::make(const std::string& title, double contentHeight,
                                                   double auxiliaryHeight) {
  auto s = std::make_unique<SCEditSection>();
  s->box = std::make_shared<SCCollapsibleBox>(Rect(0, 0, kSectionWidth, kTitleHeight));
  auto titleView = std::make_shared<SCFlippedView>(Rect(0, 0, kSectionWidth, kTitleHeight));
  titleView->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Starting 10 in and being 20 narrower than the section leaves a margin of 10 on both sides.
  titleView->addSubview(SCPanelLabel(title, Rect(10, 6, kSectionWidth - 20, 16)));
  s->content = std::make_shared<SCFlippedView>(Rect(0, 0, kSectionWidth, 0));
  s->content->setTranslatesAutoresizingMaskIntoConstraints(false);
  s->auxiliary = std::make_shared<SCFlippedView>(Rect(0, contentHeight, kSectionWidth, 0));
  s->auxiliary->setTranslatesAutoresizingMaskIntoConstraints(false);
  s->box->addSubview(titleView);
  s->box->addSubview(s->content);
  s->content->addSubview(s->auxiliary);

  const std::map<std::string, double> metrics{{"title", kTitleHeight}, {"rows", contentHeight}};
  const std::map<std::string, std::shared_ptr<appkit::View>> boxViews{{"title", titleView}, {"content", s->content}};
  // Content hangs below the title with no pin to the box's bottom edge, so the box needs the
  // explicit height constraint made further down.
  for (const char* format : {"H:|-0-[title]-0-|", "V:|-0-[title(==title)]", "H:|-0-[content]-0-|", "V:[title]-0-[content]"})
    s->box->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, metrics, boxViews));
  const std::map<std::string, std::shared_ptr<appkit::View>> contentViews{{"aux", s->auxiliary}};
  // The auxiliary view starts below the rows and has no bottom pin either, so its height and the
  // content's can change independently without conflicting.
  for (const char* format : {"H:|-0-[aux]-0-|", "V:|-rows-[aux]"})
    s->content->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, metrics, contentViews));

  // Both heights start at 0, which matches the box starting at the title's height alone.
  auto contentConstraint = LayoutConstraint::constraintWithItem(s->content, LayoutAttribute::Height,
                                                                LayoutRelation::Equal, nullptr,
                                                                LayoutAttribute::NotAnAttribute, 1, 0);
  auto auxiliaryConstraint = LayoutConstraint::constraintWithItem(s->auxiliary, LayoutAttribute::Height,
                                                                  LayoutRelation::Equal, nullptr,
                                                                  LayoutAttribute::NotAnAttribute, 1, 0);
  s->content->addConstraint(contentConstraint);
  s->auxiliary->addConstraint(auxiliaryConstraint);
  s->boxHeight = LayoutConstraint::constraintWithItem(s->box, LayoutAttribute::Height, LayoutRelation::Equal, nullptr,
                                                      LayoutAttribute::NotAnAttribute, 1, kTitleHeight);
  s->box->addConstraint(s->boxHeight);
  // Weak references keep the observer from holding alive the very constraint it is attached to.
  std::weak_ptr<LayoutConstraint> weakContent = contentConstraint, weakBox = s->boxHeight;
  // No initial callback is requested, as the starting constants already agree. Observing begins
  // before the box is set up, so a change made to the constant during setup is followed too.
  s->followContentHeight =
      contentConstraint->observe("constant", foundation::ObservingOptions::None, [weakContent, weakBox](const auto&) {
        auto c = weakContent.lock();
        auto b = weakBox.lock();
        // With a content constant of 120 the box becomes kTitleHeight + 120 high; at 0 only the
        // title remains.
        if (c && b) b->setConstant(kTitleHeight + c->constant());
      });

  s->box->setTitleView(titleView);
  s->box->setContentHeight(contentHeight);
  s->box->setAuxiliaryViewHeight(auxiliaryHeight);
  s->box->setContentHeightConstraint(contentConstraint);
  s->box->setAuxiliaryViewHeightConstraint(auxiliaryConstraint);
  // Called by hand because the box is built in code, and last, so that it finds the title view,
  // heights and constraints already set.
  s->box->awakeFromNib();
  return s;
}

SCValueLink::SCValueLink(std::shared_ptr<appkit::Control> control, std::string keyPath, std::string transformerName)
    : control_(std::move(control)), keyPath_(std::move(keyPath)), transformerName_(std::move(transformerName)) {}

// Drops the old observation before switching objects. Null leaves the link detached and the
// control showing its last value.
void SCValueLink::setObject(const std::shared_ptr<foundation::Object>& object) {
  observation_.reset();
  object_ = object;
  if (!object) return;
  // The callback holds a bare this, so the link must stay at the same address while the
  // observation lives.
  observation_ = object->observe(keyPath_, foundation::ObservingOptions::None, [this](const auto&) { pull(); });
  // The observation reports later changes only, so the current value is fetched here.
  pull();
}

// Object to control. Does nothing once the object is gone, since the link holds it weakly; without
// a registered transformer the value passes through unchanged.
void SCValueLink::pull() {
  auto object = object_.lock();
  if (!object || !control_) return;
  foundation::PropertyValue value = object->valueForKeyPath(keyPath_);
  if (auto transformer = foundation::ValueTransformer::valueTransformerForName(transformerName_))
    value = transformer->transformedValue(value);
  control_->setObjectValue(value);
}

void SCValueLink::push() {
  auto object = object_.lock();
  if (!object || !control_) return;
  foundation::PropertyValue value = control_->doubleValue();
  // A transformer that cannot be reversed is skipped, and the control's number is written as it
  // is.
  if (auto transformer = foundation::ValueTransformer::valueTransformerForName(transformerName_))
    if (transformer->allowsReverseTransformation()) value = transformer->reverseTransformedValue(value);
  object->setValueForKeyPath(value, keyPath_);
}

std::shared_ptr<appkit::View> SCPanelLabel(const std::string& text, const Rect& frame) {
  auto label = appkit::TextField::labelWithString(text);
  label->setFrame(frame);
  label->setTextColor(appkit::Color::whiteColor());
  label->setFont(*appkit::Font::systemFontOfSize(11));
  return label;
}
