// Layout constraints: linear relations between attributes of two views
// (item1.attribute = item2.attribute × multiplier + constant), with a
// constant that may change (also animated, through the animator), the small
// visual format that builds chains of them, and the stacking solver that
// places views by them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/key_value.h"

namespace appkit {

class View;

enum class LayoutAttribute {
  NotAnAttribute = 0,
  Left = 1,
  Right = 2,
  Top = 3,
  Bottom = 4,
  Leading = 5,
  Trailing = 6,
  Width = 7,
  Height = 8,
  CenterX = 9,
  CenterY = 10,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

inline constexpr float kLayoutPriorityRequired = 1000;

// Contract.
// - Items are not retained. Vertical attributes count downwards from the
//   top, whatever the views' flippedness: b.top = a.bottom + 8 puts b eight
//   points below a.
// - The constant is observable ("constant"); every change marks the holding
//   view for layout. animator().setConstant() inside an animation group
//   moves it there over the group's duration (animation.h); outside one it
//   sets it at once.
// - A constraint is active while a view holds it (View::addConstraint, or
//   setActive, which picks the nearest common ancestor of its items).
class LayoutConstraint : public foundation::Object {
 public:
  static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& item1,
                                                              LayoutAttribute attribute1, LayoutRelation relation,
                                                              const std::shared_ptr<View>& item2,
                                                              LayoutAttribute attribute2, double multiplier,
                                                              double constant);

  // The visual format language, as far as the programs use it:
  //   ("H:" | "V:")? ("|" connection)? view (connection view)* (connection "|")?
  //   view:       "[" name ("(" predicate ("," predicate)* ")")? "]"
  //   connection: "-" predicate "-" | "-" | ""   (standard spacing 8, none 0)
  //   predicate:  ("==" | ">=" | "<=")? (number | metric name | view name) ("@" priority)?
  // Names are looked up in `views` and `metrics`. A format that does not
  // parse, or names an unknown view or metric, gives no constraints and the
  // error (domain kAppKitErrorDomain, the position in its message).
  static std::vector<std::shared_ptr<LayoutConstraint>> constraintsWithVisualFormat(
      const std::string& format, const std::map<std::string, double>& metrics,
      const std::map<std::string, std::shared_ptr<View>>& views, foundation::Error* error = nullptr);

  std::shared_ptr<View> firstItem() const { return first_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutRelation relation() const { return relation_; }
  std::shared_ptr<View> secondItem() const { return second_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  void setConstant(double constant);
  float priority() const { return priority_; }
  void setPriority(float priority) { priority_ = priority; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool isActive() const { return holder_ != nullptr; }
  void setActive(bool active);
  static void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  // The view holding the constraint, or nullptr.
  View* holder() const { return holder_; }

  // The animator: setting a constant through it animates inside a group.
  class Animator {
   public:
    void setConstant(double constant) const;

   private:
    friend class LayoutConstraint;
    explicit Animator(std::weak_ptr<LayoutConstraint> c) : constraint_(std::move(c)) {}
    std::weak_ptr<LayoutConstraint> constraint_;
  };
  Animator animator();

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  friend class View;
  LayoutConstraint() = default;
  void setHolder(View* view);
  void holderWillGo(View* view);

  std::weak_ptr<View> first_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  std::weak_ptr<View> second_;
  LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
  double multiplier_ = 1;
  double constant_ = 0;
  float priority_ = kLayoutPriorityRequired;
  std::string identifier_;
  View* holder_ = nullptr;  // cleared by the holder when it lets go
};

namespace detail {
// Places the subviews of `holder` that do not translate their autoresizing
// mask by the constraints of holder and of those subviews: equalities are
// propagated from what is known (the holder's bounds, the frames of views
// placed otherwise, values already found) until nothing changes; a size still
// unknown then comes from the intrinsic content size, else the current
// frame, and so does a position. Inequalities limit sizes found that way.
void solveConstraints(View& holder);
}  // namespace detail

}  // namespace appkit
