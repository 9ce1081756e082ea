// Predicates: conditions on objects written in a small format language,
//   eventSourceID == "SN1" AND (eventReadStatus == NO OR eventClass.totalStates > 2)
// made from a format text with "%K" (key path) and "%@" (value) arguments,
// printed back as a format text that reads again to the same condition, and
// evaluated on anything that answers values for key paths.
//
// Grammar (keywords in any letter case):
//   predicate  := or
//   or         := and (("OR" | "||") and)*
//   and        := not (("AND" | "&&") not)*
//   not        := ("NOT" | "!") not | "(" predicate ")" | "TRUEPREDICATE"
//               | "FALSEPREDICATE" | expression operator expression
//   operator   := "==" | "=" | "!=" | "<>" | "<" | "<=" | "=<" | ">" | ">="
//               | "=>" | "IN"
//   expression := key path | constant | "%K" | "%@"
//   key path   := component ("." component)*; a component is an identifier,
//                 "#" and a keyword (to use a keyword as a key), or a
//                 placeholder "__$<" letters, digits, "_" ">$__"
//   constant   := "nil" | "NULL" | "YES" | "TRUE" | "NO" | "FALSE" | number
//               | string in double or single quotes (escapes \" \' \\ \n \r
//                 \t \uXXXX) | "{" [constant ("," constant)*] "}"
//               | CAST(number, "NSDate") (seconds since 2001-01-01 UTC)
//               | CAST(string, "NSNumber")
// A text outside the grammar, or an argument that a directive cannot take,
// is an error of kInvalidArgumentErrorDomain.
//
// Evaluation: "==" and "!=" compare values (numbers and booleans by number),
// so nil equals only nil and "!=" holds between nil and a value; orderings
// hold only between two numbers, two strings (byte order) or two dates; IN
// holds when the right side is a list that holds a value equal to the left
// side, which is not nil.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

// Where the platform raises its invalid-argument exception (a malformed
// format text, an argument of the wrong kind), this layer hands back an error
// of this domain, code kInvalidArgumentError.
inline constexpr const char* kInvalidArgumentErrorDomain = "InvalidArgumentErrorDomain";
inline constexpr std::int64_t kInvalidArgumentError = 1;

// One side of a comparison: a key path, or a constant value (null for nil).
class Expression {
 public:
  enum class Kind { KeyPath, Constant };

  static Expression keyPath(std::string path);
  static Expression constant(Value value);

  Kind kind() const { return kind_; }
  bool isKeyPath() const { return kind_ == Kind::KeyPath; }
  const std::string& keyPath() const { return keyPath_; }  // "" for a constant
  const Value& constant() const { return constant_; }      // null for a key path

  // The expression as format text.
  std::string format() const;
  bool operator==(const Expression& other) const;

 private:
  Kind kind_ = Kind::Constant;
  std::string keyPath_;
  Value constant_;
};

class Predicate {
 public:
  enum class Kind { True, False, Comparison, And, Or, Not };
  enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In };

  // Reads a format text; "%K" takes a string argument that is a key path,
  // "%@" any value but data and dictionaries ("%%" is a percent sign in a
  // string). Nothing, and an error, for a text outside the grammar, a
  // missing or unusable argument, or arguments left over.
  static std::optional<Predicate> withFormat(std::string_view format, const std::vector<Value>& arguments = {},
                                             Error* error = nullptr);

  static Predicate comparison(Expression left, Operator op, Expression right);
  // key path op constant; a null value means nil.
  static Predicate comparison(std::string keyPath, Operator op, Value value);
  static Predicate equal(std::string keyPath, Value value);
  static Predicate notEqual(std::string keyPath, Value value);
  static Predicate in(std::string keyPath, Array values);
  static Predicate keyPathComparison(std::string left, Operator op, std::string right);
  static Predicate andPredicate(std::vector<Predicate> parts);
  static Predicate orPredicate(std::vector<Predicate> parts);
  static Predicate notPredicate(Predicate inner);
  static Predicate truePredicate();
  static Predicate falsePredicate();

  Kind kind() const;
  // For comparisons.
  Operator op() const;
  const Expression& left() const;
  const Expression& right() const;
  // For And and Or their parts, for Not its one part; empty otherwise.
  const std::vector<Predicate>& subpredicates() const;

  // The predicate as format text, which withFormat reads back to the same
  // predicate (a compound's parts in parentheses where they are compounds).
  std::string format() const;

  // The value of a key path for the object evaluated (null when it has none).
  using KeyPathReader = std::function<Value(std::string_view keyPath)>;
  bool evaluate(const KeyPathReader& read) const;
  // On a dictionary: a key path's components step through nested dictionaries.
  bool evaluate(const Dictionary& object) const;

  bool operator==(const Predicate& other) const;

  struct Node;

 private:
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// The comparison of two values as Predicate evaluates it.
bool evaluateComparison(const Value& left, Predicate::Operator op, const Value& right);

// The operator's text ("==", "IN", ...).
const char* operatorText(Predicate::Operator op);

}  // namespace foundation
