// Predicates as objects: building, comparing, evaluating and printing them.
// Reading them from format text is in predicate_parser.cpp.
#include "foundation/predicate.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/detail/predicate_syntax.h"
#include "foundation/strings.h"

namespace foundation {

// The shared body of a predicate. Predicates hold it as a pointer to const, so copies share one
// node and nothing changes it once it is wrapped. Comparisons use op, left and right; And, Or and
// Not use parts, and Not needs exactly one.
struct Predicate::Node {
  Kind kind = Kind::True;
  Operator op = Operator::Equal;
  Expression left;
  Expression right;
  std::vector<Predicate> parts;
};

// ---- Expression

Expression Expression::keyPath(std::string path) {
  Expression e;
  e.kind_ = Kind::KeyPath;
  e.keyPath_ = std::move(path);
  return e;
}

Expression Expression::constant(Value value) {
  Expression e;
  e.kind_ = Kind::Constant;
  e.constant_ = std::move(value);
  return e;
}

// Stricter than evaluation, where 1 and 1.0 count as equal: the types must match too. Only the
// field that belongs to the kind is compared.
bool Expression::operator==(const Expression& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::KeyPath) return keyPath_ == other.keyPath_;
  // Exactly the same value: a real 1.0 and an integer 1 print differently.
  return constant_.type() == other.constant_.type() && constant_ == other.constant_;
}

namespace {

// Uses the shortest digits that read back to the same double, independent of locale: 0.1 gives
// "0.1", and 3.0 gives "3", which then becomes "3.0". Callers pass finite values only when the
// text must be a number.
std::string realText(double d) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, result.ptr);
  // So that it reads back as a real, not as an integer.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Writes a value in the constant syntax of the grammar, calling itself for list items, so a list
// of 1 and "a" gives {1, "a"}.
void appendConstant(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: out += "nil"; return;
    case Value::Type::Boolean: out += v.boolValue() ? "YES" : "NO"; return;
    case Value::Type::Integer: out += v.description(); return;
    case Value::Type::Real: {
      double d = v.doubleValue();
      // An infinity or NaN has no number literal, and a bare inf would read as a key path, so it
      // is written as a cast from a string.
      if (std::isfinite(d)) {
        out += realText(d);
      } else {
        out += "CAST(";
        appendQuoted(out, std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf"));
        out += ", \"NSNumber\")";
      }
      return;
    }
    case Value::Type::String: appendQuoted(out, *v.string()); return;
    case Value::Type::Date:
      out += "CAST(" + realText(v.date()->timeIntervalSinceReferenceDate()) + ", \"NSDate\")";
      return;
    case Value::Type::Array: {
      out += '{';
      bool first = true;
      for (const auto& item : *v.array()) {
        if (!first) out += ", ";
        first = false;
        appendConstant(out, item);
      }
      out += '}';
      return;
    }
    default:
      // Data and dictionaries have no form in the language; format texts
      // never hold them (withFormat refuses such arguments).
      out += "CAST(" + v.description() + ", \"Unreadable\")";
      return;
  }
}

}  // namespace

std::string Expression::format() const {
  std::string out;
  if (kind_ == Kind::Constant) {
    appendConstant(out, constant_);
    return out;
  }
  bool first = true;
  // Each component is tested separately, so only the one that clashes gets the mark: status.IN is
  // printed as status.#IN.
  for (const auto& component : split(keyPath_, ".")) {
    if (!first) out += '.';
    first = false;
    // A key that reads as a keyword is escaped, so it reads back as a key.
    if (predicate_syntax::isKeyword(component)) out += '#';
    out += component;
  }
  return out;
}

// ---- Predicate

Predicate Predicate::comparison(Expression left, Operator op, Expression right) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Comparison;
  n->op = op;
  n->left = std::move(left);
  n->right = std::move(right);
  return Predicate(n);
}

Predicate Predicate::comparison(std::string keyPath, Operator op, Value value) {
  return comparison(Expression::keyPath(std::move(keyPath)), op, Expression::constant(std::move(value)));
}
Predicate Predicate::equal(std::string keyPath, Value value) {
  return comparison(std::move(keyPath), Operator::Equal, std::move(value));
}
Predicate Predicate::notEqual(std::string keyPath, Value value) {
  return comparison(std::move(keyPath), Operator::NotEqual, std::move(value));
}
Predicate Predicate::in(std::string keyPath, Array values) {
  return comparison(std::move(keyPath), Operator::In, Value(std::move(values)));
}
Predicate Predicate::keyPathComparison(std::string left, Operator op, std::string right) {
  return comparison(Expression::keyPath(std::move(left)), op, Expression::keyPath(std::move(right)));
}

namespace {
// Returns a node rather than a predicate because the constructor that wraps it is private to
// Predicate. Constants such as TRUEPREDICATE use it too, with no parts.
std::shared_ptr<Predicate::Node> compoundNode(Predicate::Kind kind, std::vector<Predicate> parts) {
  auto n = std::make_shared<Predicate::Node>();
  n->kind = kind;
  n->parts = std::move(parts);
  return n;
}
}  // namespace

Predicate Predicate::andPredicate(std::vector<Predicate> parts) { return Predicate(compoundNode(Kind::And, std::move(parts))); }
Predicate Predicate::orPredicate(std::vector<Predicate> parts) { return Predicate(compoundNode(Kind::Or, std::move(parts))); }
Predicate Predicate::notPredicate(Predicate inner) { return Predicate(compoundNode(Kind::Not, {std::move(inner)})); }
Predicate Predicate::truePredicate() { return Predicate(compoundNode(Kind::True, {})); }
Predicate Predicate::falsePredicate() { return Predicate(compoundNode(Kind::False, {})); }

Predicate::Kind Predicate::kind() const { return node_->kind; }
Predicate::Operator Predicate::op() const { return node_->op; }
const Expression& Predicate::left() const { return node_->left; }
const Expression& Predicate::right() const { return node_->right; }
const std::vector<Predicate>& Predicate::subpredicates() const { return node_->parts; }

// Compares structure, not meaning: parts must match in order, so "a AND b" differs from "b AND a".
// The pointer test spares copies that share a node the recursive walk.
bool Predicate::operator==(const Predicate& other) const {
  if (node_ == other.node_) return true;
  const Node& a = *node_;
  const Node& b = *other.node_;
  if (a.kind != b.kind) return false;
  if (a.kind == Kind::Comparison) return a.op == b.op && a.left == b.left && a.right == b.right;
  return a.parts == b.parts;
}

const char* operatorText(Predicate::Operator op) {
  using Op = Predicate::Operator;
  switch (op) {
    case Op::Equal: return "==";
    case Op::NotEqual: return "!=";
    case Op::Less: return "<";
    case Op::LessOrEqual: return "<=";
    case Op::Greater: return ">";
    case Op::GreaterOrEqual: return ">=";
    case Op::In: return "IN";
  }
  return "==";
}

namespace {

// The text of a predicate, and whether it is a bare AND or OR chain (which
// must go in parentheses inside another compound or after NOT).
struct Printed {
  std::string text;
  bool chain = false;
};

Printed print(const Predicate& p) {
  using Kind = Predicate::Kind;
  // Parentheses keep the grouping when the text is read again. NOT binds tighter than AND, so
  // without them NOT (a AND b) would read as (NOT a) AND b.
  auto wrapped = [](const Printed& part) { return part.chain ? "(" + part.text + ")" : part.text; };
  switch (p.kind()) {
    case Kind::True: return {"TRUEPREDICATE"};
    case Kind::False: return {"FALSEPREDICATE"};
    case Kind::Comparison:
      return {p.left().format() + " " + operatorText(p.op()) + " " + p.right().format()};
    case Kind::Not: return {"NOT " + wrapped(print(p.subpredicates().front()))};
    case Kind::And:
    case Kind::Or: {
      const auto& parts = p.subpredicates();
      // An empty compound prints as the constant it evaluates to: And is true with no parts, Or is
      // false.
      if (parts.empty()) return {p.kind() == Kind::And ? "TRUEPREDICATE" : "FALSEPREDICATE"};
      // A lone part passes on its own chain flag, so an inner chain still gets parentheses from
      // whatever encloses it.
      if (parts.size() == 1) return print(parts.front());
      std::string text;
      for (const auto& part : parts) {
        if (!text.empty()) text += p.kind() == Kind::And ? " AND " : " OR ";
        text += wrapped(print(part));
      }
      return {text, true};
    }
  }
  return {};
}

// -1, 0 or 1 between two values that can be ordered, nothing otherwise.
std::optional<int> order(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    // One real is enough to compare both as doubles, so 3 against 2.5 gives 1. Two integers stay
    // in 64 bits, because doubles cannot tell all integers above 2^53 apart. NaN has no order,
    // which makes every ordering with it false.
    if (a.isReal() || b.isReal()) {
      double x = a.doubleValue(), y = b.doubleValue();
      if (std::isnan(x) || std::isnan(y)) return std::nullopt;
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    std::int64_t x = a.integerValue(), y = b.integerValue();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.isString() && b.isString()) {
    // Strings go by bytes, not by numeric content: "10" sorts before "9". compare() promises only
    // a sign, hence the reduction to -1, 0 or 1.
    int c = a.string()->compare(*b.string());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.isDate() && b.isDate()) return *a.date() < *b.date() ? -1 : (*a.date() == *b.date() ? 0 : 1);
  return std::nullopt;
}

}  // namespace

std::string Predicate::format() const { return print(*this).text; }

// Equality and IN are settled in the first switch, as they need no order between the values; the
// four orderings fall through to the second.
bool evaluateComparison(const Value& left, Predicate::Operator op, const Value& right) {
  using Op = Predicate::Operator;
  switch (op) {
    case Op::Equal: return left == right;
    case Op::NotEqual: return !(left == right);
    case Op::In:
      // Tested before the list is searched, so nil is not found even in a list that holds nil.
      if (left.isNull()) return false;
      if (const Array* list = right.array())
        for (const auto& item : *list)
          if (item == left) return true;
      return false;
    default: break;
  }
  auto o = order(left, right);
  // Values without an order make all four orderings false, so negation is not the same as the
  // opposite operator: with x nil, x >= 5 is false but NOT x < 5 is true.
  if (!o) return false;
  switch (op) {
    case Op::Less: return *o < 0;
    case Op::LessOrEqual: return *o <= 0;
    case Op::Greater: return *o > 0;
    case Op::GreaterOrEqual: return *o >= 0;
    default: return false;
  }
}

bool Predicate::evaluate(const KeyPathReader& read) const {
  const Node& n = *node_;
  switch (n.kind) {
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::Comparison: {
      // Key paths go through the reader and constants are used directly. Both sides are fetched
      // before the comparison, in an order the language leaves open, so the reader should not
      // depend on it.
      auto valueOf = [&](const Expression& e) { return e.isKeyPath() ? read(e.keyPath()) : e.constant(); };
      return evaluateComparison(valueOf(n.left), n.op, valueOf(n.right));
    }
    // Stops at the first false part, and Or at the first true one, so the reader may not be asked
    // for later key paths.
    case Kind::And:
      for (const auto& p : n.parts)
        if (!p.evaluate(read)) return false;
      return true;
    case Kind::Or:
      for (const auto& p : n.parts)
        if (p.evaluate(read)) return true;
      return false;
    case Kind::Not: return !n.parts.front().evaluate(read);
  }
  return false;
}

bool Predicate::evaluate(const Dictionary& object) const {
  return evaluate([&object](std::string_view keyPath) {
    const Value* current = nullptr;
    const Dictionary* dictionary = &object;
    for (const auto& component : split(std::string(keyPath), ".")) {
      // A step was left but the last value was no dictionary. For {a: {b: 3}}, "a.b" gives 3,
      // while "a.b.c" finds no dictionary under b and gives null, just as a missing key does.
      if (!dictionary) return Value();
      current = dictionary->find(component);
      if (!current) return Value();
      dictionary = current->dictionary();
    }
    // The walk uses pointers into the caller's dictionary; only the final value is copied out.
    return current ? *current : Value();
  });
}

}  // namespace foundation
