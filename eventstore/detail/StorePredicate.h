// Conditions on rows are foundation's predicates over key paths: an attribute,
// or a to-one relation followed by an attribute of its destination (such as
// "eventClass.eventClassID"). The same condition is compiled to SQL (names
// only from the model, values always bound) and evaluated on rows in memory;
// both read it alike: a nil matches only nil, "!=" matches nil against a
// value, and an ordering or IN with a nil side is false.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/predicate.h"
#include "foundation/value.h"

namespace ledgora::store {

class Row;
class Model;
struct Entity;

using Predicate = foundation::Predicate;

// SQL for rows of an entity (table alias "t"): the condition, its bound
// values, and the relations it reads (joined as j0, j1, ... in order).
struct CompiledPredicate {
  std::string sql;
  std::vector<foundation::Value> binds;
  std::vector<std::string> relations;
};

// Nothing (and an error) for a key path the entity does not have, or a
// comparison that SQL cannot make the way memory does (IN a key path).
std::optional<CompiledPredicate> compilePredicate(const Predicate& predicate, const Model& model, const Entity& entity,
                                                  foundation::Error* error = nullptr);

bool evaluatePredicate(const Predicate& predicate, const Row& row);

}  // namespace ledgora::store
