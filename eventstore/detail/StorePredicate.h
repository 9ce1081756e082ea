// Conditions on rows: comparisons of a key path (an attribute, or a to-one
// relation followed by an attribute of its destination, such as
// "eventClass.eventClassID") with a value, nil, a list or another key path,
// joined by AND, OR and NOT. The same condition is compiled to SQL (names
// only from the model, values always bound) and evaluated on rows in memory;
// both read it alike: a nil matches only nil, "!=" matches nil against a
// value, and an ordering or IN with a nil side is false.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

namespace ledgora::store {

class Row;
class Model;
struct Entity;

class Predicate {
 public:
  enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In };

  // "%K == %@": a null value means nil.
  static Predicate equal(std::string keyPath, foundation::Value value);
  static Predicate notEqual(std::string keyPath, foundation::Value value);
  static Predicate comparison(std::string keyPath, Operator op, foundation::Value value);
  // "%K IN %@": the value is a list.
  static Predicate in(std::string keyPath, foundation::Array values);
  static Predicate keyPathComparison(std::string left, Operator op, std::string right);
  static Predicate andPredicate(std::vector<Predicate> parts);
  static Predicate orPredicate(std::vector<Predicate> parts);
  static Predicate notPredicate(Predicate inner);
  static Predicate truePredicate();

  bool evaluate(const Row& row) const;
  // The condition as text: eventID == "abc", (a == 1) AND (NOT b == nil).
  std::string format() const;

  // SQL for rows of the entity (table alias "t"): the condition, its bound
  // values, and the relations it reads (joined as j0, j1, ... in order).
  struct Compiled {
    std::string sql;
    std::vector<foundation::Value> binds;
    std::vector<std::string> relations;
  };
  // Nothing (and an error) for a key path the entity does not have.
  std::optional<Compiled> compile(const Model& model, const Entity& entity, foundation::Error* error = nullptr) const;

  struct Node;

 private:
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  bool compileInto(const Model& model, const Entity& entity, Compiled& out, std::string& badKeyPath) const;
  std::shared_ptr<const Node> node_;
};

}  // namespace ledgora::store
