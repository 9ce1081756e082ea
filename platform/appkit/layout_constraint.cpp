// Layout constraints, the visual format parser and the stacking solver.
#include "appkit/layout_constraint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "appkit/animation.h"
#include "appkit/errors.h"
#include "appkit/view.h"

namespace appkit {

using foundation::Rect;

// Builds constraints between view attributes, either singly or from a visual format string, and
// turns those held by a view into frames for its subviews. Activating a constraint hands it to the
// nearest common ancestor of its items, and that holder is marked for layout when the constant
// changes. The solver works on each axis as a span with optional edges, size and centre:
// equalities fill in unknowns, intrinsic sizes and current frames supply what is left, and size
// inequalities clamp the result. Frames are written only at the end, and only for subviews that
// don't translate their autoresizing mask.
std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(const std::shared_ptr<View>& item1,
                                                                       LayoutAttribute attribute1,
                                                                       LayoutRelation relation,
                                                                       const std::shared_ptr<View>& item2,
                                                                       LayoutAttribute attribute2,
                                                                       double multiplier, double constant) {
  std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
  c->first_ = item1;
  c->firstAttribute_ = attribute1;
  c->relation_ = relation;
  c->second_ = item2;
  c->secondAttribute_ = item2 ? attribute2 : LayoutAttribute::NotAnAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  return c;
}

void LayoutConstraint::setConstant(double constant) {
  if (constant == constant_) return;
  setAutomatically("constant", constant_, constant);
  // A view's own size constraint is solved by its superview.
  if (holder_) holder_->setNeedsLayout(true);
  if (holder_ && holder_->superviewPointer()) holder_->superviewPointer()->setNeedsLayout(true);
}

// Each animation step goes through the constraint's own setConstant, so layout is requested for
// every new value. The closure holds a weak pointer, so it does not keep the constraint alive, and
// steps that come after it is gone do nothing.
void LayoutConstraint::Animator::setConstant(double constant) const {
  auto c = constraint_.lock();
  if (!c) return;
  std::weak_ptr<LayoutConstraint> weak = c;
  AnimationContext::animate(c.get(), "constant", c->constant(), constant, [weak](double value) {
    if (auto strong = weak.lock()) strong->setConstant(value);
  });
}

LayoutConstraint::Animator LayoutConstraint::animator() {
  return Animator(std::static_pointer_cast<LayoutConstraint>(shared_from_this()));
}

// A constraint has one holder at a time, so it is taken out of the earlier view before the new one
// is recorded. Asking for shared_from_this needs the constraint to be owned by a shared pointer,
// as the factory makes it.
void LayoutConstraint::setHolder(View* view) {
  if (holder_ && holder_ != view) {
    auto self = std::static_pointer_cast<LayoutConstraint>(shared_from_this());
    holder_->removeConstraint(self);
  }
  holder_ = view;
}

// The holder is a raw pointer and has to be cleared before the view dies. A call from a view that
// is not the present holder changes nothing.
void LayoutConstraint::holderWillGo(View* view) {
  if (holder_ == view) holder_ = nullptr;
}

namespace {

// The nearest view that is, or is an ancestor of, both items.
View* commonAncestor(View* a, View* b) {
  if (!b) return a;
  if (!a) return b;
  for (View* x = a; x; x = x->superviewPointer())
    if (b->isDescendantOf(*x)) return x;
  return nullptr;
}

}  // namespace

// Activating twice is harmless because a held constraint returns early. When the items share no
// ancestor, or both are gone, no holder is found and the constraint silently stays inactive, so
// views must be in the hierarchy first.
void LayoutConstraint::setActive(bool active) {
  auto self = std::static_pointer_cast<LayoutConstraint>(shared_from_this());
  if (!active) {
    if (holder_) holder_->removeConstraint(self);
    return;
  }
  if (holder_) return;
  auto a = firstItem(), b = secondItem();
  if (View* holder = commonAncestor(a.get(), b.get())) holder->addConstraint(self);
}

void LayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints)
    if (c) c->setActive(true);
}

void LayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints)
    if (c) c->setActive(false);
}

namespace {

const char* attributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::NotAnAttribute:
      return "none";
    case LayoutAttribute::Left:
      return "left";
    case LayoutAttribute::Right:
      return "right";
    case LayoutAttribute::Top:
      return "top";
    case LayoutAttribute::Bottom:
      return "bottom";
    case LayoutAttribute::Leading:
      return "leading";
    case LayoutAttribute::Trailing:
      return "trailing";
    case LayoutAttribute::Width:
      return "width";
    case LayoutAttribute::Height:
      return "height";
    case LayoutAttribute::CenterX:
      return "centerX";
    case LayoutAttribute::CenterY:
      return "centerY";
  }
  return "?";
}

}  // namespace

// snprintf cuts the text to the buffer, so a long description is shortened and still ends in a
// null. An item that has gone prints as a null pointer, and without a second item the multiplier
// is left out.
std::string LayoutConstraint::description() const {
  char buffer[160];
  const char* rel = relation_ == LayoutRelation::Equal ? "==" : relation_ == LayoutRelation::LessThanOrEqual ? "<=" : ">=";
  auto a = firstItem(), b = secondItem();
  if (b)
    std::snprintf(buffer, sizeof buffer, "<LayoutConstraint %p.%s %s %p.%s * %g + %g>", static_cast<void*>(a.get()),
                  attributeName(firstAttribute_), rel, static_cast<void*>(b.get()), attributeName(secondAttribute_),
                  multiplier_, constant_);
  else
    std::snprintf(buffer, sizeof buffer, "<LayoutConstraint %p.%s %s %g>", static_cast<void*>(a.get()),
                  attributeName(firstAttribute_), rel, constant_);
  return buffer;
}

const foundation::KeyValueClass& LayoutConstraint::keyValueClass() const {
  // Built once, on the first call. The key is the same string that setConstant and the animator
  // pass, so the three must change together.
  static const auto cls =
      foundation::KeyValueClass::describe<LayoutConstraint>(Object::keyValueClass(), [](auto& c) {
        c.property("constant", &LayoutConstraint::constant, &LayoutConstraint::setConstant);
      });
  return cls;
}

// ---- the visual format

namespace {

constexpr double kStandardSpacing = 8;

// One condition from the format, such as ">=50@700". After a successful parse exactly one of value
// and view is set, and view occurs only in size lists, since spacings are parsed with views
// disallowed.
struct Predicate {
  LayoutRelation relation = LayoutRelation::Equal;
  std::optional<double> value;
  std::shared_ptr<View> view;  // a size relative to another view's
  float priority = kLayoutPriorityRequired;
};

// A recursive descent parser over one string with a single cursor, pos_. Helpers advance it past
// what they accept, and failure is kept in failed_, which callers check because an empty list or
// nullopt alone does not tell an error from nothing found. It stores references to the caller's
// string and maps, so it must not outlive them.
class FormatParser {
 public:
  FormatParser(const std::string& format, const std::map<std::string, double>& metrics,
               const std::map<std::string, std::shared_ptr<View>>& views)
      : s_(format), metrics_(metrics), views_(views) {}

  // Walks the format from left to right, holding the connection just read until the next view or
  // bar shows what it joins. For "H:[a]-[b(50)]" the result is b.width == 50, then b.leading ==
  // a.trailing + 8. On failure, out may already hold constraints from the part that parsed, so the
  // caller has to discard it.
  bool parse(std::vector<std::shared_ptr<LayoutConstraint>>& out) {
    bool vertical = false;
    if (s_.compare(0, 2, "H:") == 0) {
      pos_ = 2;
    } else if (s_.compare(0, 2, "V:") == 0) {
      vertical = true;
      pos_ = 2;
    }
    const LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
    const LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    const LayoutAttribute size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

    bool startsAtSuperview = false;
    std::optional<std::vector<Predicate>> pendingConnection;
    skipSpaces();
    if (peek('|')) {
      ++pos_;
      startsAtSuperview = true;
      pendingConnection = connection();
      if (failed_) return false;
    }
    std::shared_ptr<View> previous;
    while (true) {
      skipSpaces();
      if (!peek('[')) break;
      std::shared_ptr<View> view;
      std::vector<Predicate> sizes;
      if (!viewElement(view, sizes)) return false;
      for (const auto& p : sizes) {
        // A size relative to another view compares the same dimension of both, so "[a(b)]" gives
        // equal widths horizontally and equal heights after "V:".
        auto c = p.view ? LayoutConstraint::constraintWithItem(view, size, p.relation, p.view, size, 1, 0)
                        : LayoutConstraint::constraintWithItem(view, size, p.relation, nullptr,
                                                               LayoutAttribute::NotAnAttribute, 1, *p.value);
        c->setPriority(p.priority);
        out.push_back(c);
      }
      if (pendingConnection) {
        for (const auto& p : *pendingConnection) {
          if (!p.value) return fail("a spacing must be a number or a metric");
          std::shared_ptr<LayoutConstraint> c;
          if (previous) {
            // The later view is the first item, so a positive spacing moves it away from the
            // previous one.
            c = LayoutConstraint::constraintWithItem(view, lead, p.relation, previous, trail, 1, *p.value);
          } else {
            auto superview = view->superview();
            if (!superview) return fail("a view pinned to its superview has none");
            c = LayoutConstraint::constraintWithItem(view, lead, p.relation, superview, lead, 1, *p.value);
          }
          c->setPriority(p.priority);
          out.push_back(c);
        }
      } else if (previous) {
        return fail("two views need a connection between them");
      }
      previous = view;
      skipSpaces();
      pendingConnection = connection();
      if (failed_) return false;
      // Views written side by side touch: "[a][b]" is read as a spacing of 0, and so is a view
      // directly before the closing bar.
      if (!pendingConnection) pendingConnection = std::vector<Predicate>{Predicate{LayoutRelation::Equal, 0.0}};
      skipSpaces();
      if (peek('|')) {
        ++pos_;
        auto superview = previous->superview();
        if (!superview) return fail("a view pinned to its superview has none");
        for (const auto& p : *pendingConnection) {
          if (!p.value) return fail("a spacing must be a number or a metric");
          // Here the superview is the first item, so that a positive spacing again points inwards:
          // with 8, superview.trailing == view.trailing + 8. Relations follow the same direction,
          // so ">=8" means at least 8 points of margin.
          auto c = LayoutConstraint::constraintWithItem(superview, trail, p.relation, previous, trail, 1, *p.value);
          c->setPriority(p.priority);
          out.push_back(c);
        }
        pendingConnection.reset();
        break;
      }
      if (!peek('[')) break;
    }
    (void)startsAtSuperview;
    skipSpaces();
    if (!previous) return fail("the format names no view");
    // A closing bar ends the loop, so anything after it other than spaces is rejected here.
    if (pos_ != s_.size()) return fail("unexpected text");
    return true;
  }

  std::string message() const { return message_; }

 private:
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  void skipSpaces() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  // Only the first failure writes the message, so its position is where parsing first went wrong.
  // It returns false so that bool callers can pass the result straight on.
  bool fail(const std::string& why) {
    if (!failed_) message_ = "The layout format \"" + s_ + "\" is wrong at " + std::to_string(pos_) + ": " + why + ".";
    failed_ = true;
    return false;
  }

  std::string name() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Restores the cursor when no number is found, so that predicate can try a name from the same
  // place. A leading sign belongs to the number: in "[a]--8-[b]" the first dash opens the
  // connection and the second makes the spacing -8.
  std::optional<double> number() {
    std::size_t start = pos_;
    if (peek('-') || peek('+')) ++pos_;
    bool digits = false;
    while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) {
      ++pos_;
      digits = true;
    }
    if (!digits) {
      pos_ = start;
      return std::nullopt;
    }
    try {
      return std::stod(s_.substr(start, pos_ - start));
    } catch (...) {
      // stod throws on text such as a lone "." and on values out of range; both count as no
      // number.
      pos_ = start;
      return std::nullopt;
    }
  }

  // predicate: relation? (number | metric | view) ("@" priority)?
  bool predicate(Predicate& p, bool allowViews) {
    if (s_.compare(pos_, 2, "==") == 0) {
      pos_ += 2;
    } else if (s_.compare(pos_, 2, ">=") == 0) {
      p.relation = LayoutRelation::GreaterThanOrEqual;
      pos_ += 2;
    } else if (s_.compare(pos_, 2, "<=") == 0) {
      p.relation = LayoutRelation::LessThanOrEqual;
      pos_ += 2;
    }
    if (auto n = number()) {
      p.value = n;
    } else {
      const std::string n2 = name();
      if (n2.empty()) return fail("a number or a name is missing");
      // Metrics are looked up before views, so a metric hides a view of the same name in a size
      // list.
      if (auto m = metrics_.find(n2); m != metrics_.end()) {
        p.value = m->second;
      } else if (auto v = views_.find(n2); allowViews && v != views_.end() && v->second) {
        p.view = v->second;
      } else {
        return fail("\"" + n2 + "\" is neither a metric nor a view given");
      }
    }
    if (peek('@')) {
      ++pos_;
      auto n = number();
      if (!n) return fail("a priority must be a number");
      // Priorities are forced into 1 to 1000, so "@0" becomes 1 and "@2000" becomes 1000.
      p.priority = static_cast<float>(std::clamp(*n, 1.0, 1000.0));
    }
    return true;
  }

  // Accepts one bare predicate or a list in parentheses, so "(>=50,<=100)" gives two predicates
  // that become two constraints. An empty result always comes with failed_ set.
  std::vector<Predicate> predicateList(bool allowViews) {
    std::vector<Predicate> list;
    if (peek('(')) {
      ++pos_;
      while (true) {
        Predicate p;
        if (!predicate(p, allowViews)) return {};
        list.push_back(p);
        if (peek(',')) {
          ++pos_;
          continue;
        }
        if (!peek(')')) {
          fail("\")\" is missing");
          return {};
        }
        ++pos_;
        break;
      }
    } else {
      Predicate p;
      if (!predicate(p, allowViews)) return {};
      list.push_back(p);
    }
    return list;
  }

  // "-" predicate "-", "-", or nothing.
  std::optional<std::vector<Predicate>> connection() {
    if (!peek('-')) return std::nullopt;
    ++pos_;
    skipSpaces();
    // A dash directly followed by a view or a bar is the standard spacing. Otherwise a spacing
    // must follow, closed by a second dash.
    if (peek('[') || peek('|')) return std::vector<Predicate>{Predicate{LayoutRelation::Equal, kStandardSpacing}};
    auto list = predicateList(false);
    if (failed_) return std::nullopt;
    skipSpaces();
    if (!peek('-')) {
      fail("\"-\" is missing after a spacing");
      return std::nullopt;
    }
    ++pos_;
    return list;
  }

  // The caller has already seen the opening bracket, so it is skipped unchecked. A name mapped to
  // a null view is refused like an unknown one, which lets parse use the view without testing it.
  bool viewElement(std::shared_ptr<View>& view, std::vector<Predicate>& sizes) {
    ++pos_;  // '['
    const std::string n = name();
    if (n.empty()) return fail("a view name is missing");
    auto it = views_.find(n);
    if (it == views_.end() || !it->second) return fail("no view is named \"" + n + "\"");
    view = it->second;
    if (peek('(')) {
      sizes = predicateList(true);
      if (failed_) return false;
    }
    if (!peek(']')) return fail("\"]\" is missing");
    ++pos_;
    return true;
  }

  const std::string& s_;
  const std::map<std::string, double>& metrics_;
  const std::map<std::string, std::shared_ptr<View>>& views_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  std::string message_;
};

}  // namespace

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views, foundation::Error* error) {
  std::vector<std::shared_ptr<LayoutConstraint>> out;
  FormatParser parser(format, metrics, views);
  if (!parser.parse(out)) {
    foundation::setError(error, appkitError(kLayoutFormatError, parser.message()));
    // Constraints from a partly parsed format are dropped, so callers get the whole set or none.
    // The ones returned are not active yet.
    return {};
  }
  return out;
}

// ---- the solver

namespace detail {

namespace {

// One axis of one view, in the holder's visual coordinates (x from the left,
// y from the top downwards).
struct Span {
  std::optional<double> min, max, size, center;

  // Fills in what the known parts determine; true when something changed.
  bool settle() {
    // Any two known parts of a span give the others: min 10 and size 30 lead to max 40 and centre
    // 25. Known parts are never overwritten, so the first value to arrive wins, and values that
    // are not finite are ignored.
    bool changed = false;
    auto set = [&](std::optional<double>& v, double x) {
      if (!v && std::isfinite(x)) {
        v = x;
        changed = true;
      }
    };
    if (min && max) set(size, *max - *min);
    if (min && size) set(max, *min + *size);
    if (max && size) set(min, *max - *size);
    if (center && size) {
      set(min, *center - *size / 2);
      set(max, *center + *size / 2);
    }
    if (center && min) set(size, 2 * (*center - *min));
    if (center && max) set(size, 2 * (*max - *center));
    if (min && max) set(center, (*min + *max) / 2);
    return changed;
  }
};

struct Item {
  View* view = nullptr;
  bool solved = false;  // placed by the constraints (else known from its frame)
  Span x, y;
};

bool isVertical(LayoutAttribute a) {
  return a == LayoutAttribute::Top || a == LayoutAttribute::Bottom || a == LayoutAttribute::Height ||
         a == LayoutAttribute::CenterY;
}

// Returns a reference into the item, so that writing to it sets the span directly. Leading and
// trailing are the left and right edges whatever the writing direction, and top is the minimum
// because visual y grows downwards.
std::optional<double>& slot(Item& item, LayoutAttribute a) {
  Span& s = isVertical(a) ? item.y : item.x;
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Top:
      return s.min;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Bottom:
      return s.max;
    case LayoutAttribute::Width:
    case LayoutAttribute::Height:
      return s.size;
    default:
      return s.center;
  }
}

bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }

}  // namespace

// Places the direct subviews of one holder. It reads their current frames as fixed input or as
// defaults, so a frame must not be set before the solving is finished.
void solveConstraints(View& holder) {
  // The holder's bounds and every subview, in visual coordinates.
  const Rect b = holder.bounds();
  const bool flipped = holder.isFlipped();
  auto toVisual = [&](const Rect& f, Span& x, Span& y) {
    x.min = f.minX() - b.minX();
    x.size = f.width();
    // Without flipping, y is measured from the top edge down: in bounds 100 high, a frame from 70
    // to 90 has a visual minimum of 10. The last loop of the solver reverses this.
    y.min = flipped ? f.minY() - b.minY() : b.maxY() - f.maxY();
    y.size = f.height();
    x.settle();
    y.settle();
  };
  std::vector<Item> items;
  Item self;
  self.view = &holder;
  self.x.min = 0;
  self.x.size = b.width();
  self.y.min = 0;
  self.y.size = b.height();
  self.x.settle();
  self.y.settle();
  items.push_back(self);
  std::vector<std::shared_ptr<LayoutConstraint>> constraints = holder.constraints();
  for (const auto& sub : holder.subviews()) {
    Item item;
    item.view = sub.get();
    // Subviews that still translate their autoresizing mask take part as known spans, so others
    // can be placed against them, but they are never moved.
    item.solved = !sub->translatesAutoresizingMaskIntoConstraints();
    if (!item.solved) toVisual(sub->frame(), item.x, item.y);
    items.push_back(item);
    for (const auto& c : sub->constraints()) {
      auto first = c->firstItem();
      // A view's own width or height constraint is held by that view, yet its size is needed here.
      // Constraints a subview holds between two items are left for when that subview is the
      // holder.
      if (first.get() == sub.get() && !c->secondItem()) constraints.push_back(c);
    }
  }
  bool anySolved = std::any_of(items.begin(), items.end(), [](const Item& i) { return i.solved; });
  if (!anySolved) return;
  // The pointers returned, and the slots taken from them, stay valid because items no longer grows
  // from here on.
  auto find = [&](View* v) -> Item* {
    for (auto& i : items)
      if (i.view == v) return &i;
    return nullptr;
  };

  // Carries known values across equalities, in both directions, until nothing changes. Constraints
  // listed in an unlucky order may move a value only one link per round, hence the repetition,
  // capped at 64 rounds. If both sides are already known the constraint is skipped, even when they
  // disagree.
  auto propagate = [&] {
    for (int round = 0; round < 64; ++round) {
      bool changed = false;
      for (const auto& c : constraints) {
        if (c->relation() != LayoutRelation::Equal) continue;
        auto a = c->firstItem(), s = c->secondItem();
        Item* ia = a ? find(a.get()) : nullptr;
        if (!ia) continue;
        auto& va = slot(*ia, c->firstAttribute());
        if (!s) {
          if (!va && isSize(c->firstAttribute())) {
            va = c->constant();
            changed = true;
          }
          continue;
        }
        Item* is = find(s.get());
        if (!is) continue;
        auto& vs = slot(*is, c->secondAttribute());
        // A position of the holder itself is its own edge: 0 or its size.
        if (!va && vs) {
          va = *vs * c->multiplier() + c->constant();
          changed = true;
        } else if (va && !vs && c->multiplier() != 0) {
          // Solves the equation backwards: with a holder 200 wide and holder.trailing ==
          // view.trailing + 8, the view's right edge becomes (200 - 8) / 1 = 192. A zero
          // multiplier cannot be inverted and is excluded above.
          vs = (*va - c->constant()) / c->multiplier();
          changed = true;
        }
      }
      for (auto& i : items) {
        // Both axes settle on every pass.
        const bool x = i.x.settle();
        const bool y = i.y.settle();
        changed = changed || x || y;
      }
      if (!changed) return;
    }
  };

  propagate();
  // What the constraints leave open: sizes from the intrinsic size (else the
  // frame), then positions from the frame; one default at a time.
  for (int pass = 0; pass < 8; ++pass) {
    bool filled = false;
    for (auto& i : items) {
      if (!i.solved) continue;
      const auto intrinsic = i.view->intrinsicContentSize();
      const Rect f = i.view->frame();
      if (!i.x.size) {
        // A negative intrinsic size means there is none on that axis, and the current width is
        // kept instead.
        i.x.size = intrinsic.width >= 0 ? intrinsic.width : f.width();
        filled = true;
      }
      if (!i.y.size) {
        i.y.size = intrinsic.height >= 0 ? intrinsic.height : f.height();
        filled = true;
      }
    }
    // Sizes must spread before positions are defaulted. A view whose right edge is 192 and whose
    // intrinsic width is 50 gets its left edge at 142 here; otherwise the old frame would supply
    // it.
    if (filled) propagate();
    for (auto& i : items) {
      if (!i.solved) continue;
      Span fx, fy;
      toVisual(i.view->frame(), fx, fy);
      if (!i.x.min) {
        i.x.min = fx.min;
        filled = true;
      }
      if (!i.y.min) {
        i.y.min = fy.min;
        filled = true;
      }
      i.x.settle();
      i.y.settle();
    }
    if (!filled) break;
    propagate();
  }
  // Inequalities of sizes limit what was found.
  for (const auto& c : constraints) {
    // Only inequalities on width and height are applied; those between edges or centres have no
    // effect on the frames.
    if (c->relation() == LayoutRelation::Equal || !isSize(c->firstAttribute())) continue;
    auto a = c->firstItem(), s = c->secondItem();
    Item* ia = a ? find(a.get()) : nullptr;
    if (!ia || !ia->solved) continue;
    double limit = c->constant();
    if (s) {
      Item* is = find(s.get());
      if (!is || !slot(*is, c->secondAttribute())) continue;
      limit = *slot(*is, c->secondAttribute()) * c->multiplier() + c->constant();
    }
    auto& v = slot(*ia, c->firstAttribute());
    Span& span = isVertical(c->firstAttribute()) ? ia->y : ia->x;
    if (v && ((c->relation() == LayoutRelation::GreaterThanOrEqual && *v < limit) ||
              (c->relation() == LayoutRelation::LessThanOrEqual && *v > limit))) {
      // v refers to the size inside span, so the next line already uses the limited value. The
      // minimum edge stays put: min 10 and size 30 with a lower limit of 50 become size 50 and max
      // 60. The centre belonged to the old size and is dropped.
      v = limit;
      span.max = *span.min + *span.size;
      span.center.reset();
    }
  }
  for (auto& i : items) {
    if (!i.solved || !i.x.min || !i.x.size || !i.y.min || !i.y.size) continue;
    // Margins wider than the holder give a negative size, which is raised to zero: 8 points on
    // both sides of a holder 10 wide leave 2 - 8 = -6.
    const double w = std::max(0.0, *i.x.size), h = std::max(0.0, *i.y.size);
    const double x = b.minX() + *i.x.min;
    // Back to the holder's own coordinates. Unflipped, with bounds from 0 to 100, a visual minimum
    // of 10 and a height of 20 give y = 100 - 10 - 20 = 70.
    const double y = flipped ? b.minY() + *i.y.min : b.maxY() - *i.y.min - h;
    i.view->setFrame(Rect(x, y, w, h));
  }
}

}  // namespace detail

}  // namespace appkit
