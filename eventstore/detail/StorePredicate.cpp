// Conditions compiled to SQL and evaluated in memory.
#include "eventstore/detail/StorePredicate.h"

#include "eventstore/detail/Sqlite.h"
#include "eventstore/detail/StoreContext.h"
#include "eventstore/detail/StoreErrors.h"
#include "eventstore/detail/StoreModel.h"
#include "foundation/strings.h"

namespace ledgora::store {

namespace {

using Op = Predicate::Operator;
using foundation::Expression;

// The SQL operand of a key path, with the relation joined when needed.
std::optional<std::string> column(const Model& model, const Entity& entity, const std::string& keyPath,
                                  std::vector<std::string>& relations) {
  // One part is a column of the entity itself, "t"; two parts go through a to-one relation; longer
  // paths are refused.
  auto parts = foundation::split(keyPath, ".");
  if (parts.size() == 1) {
    const Attribute* a = entity.attribute(parts[0]);
    if (!a) return std::nullopt;
    return "t." + quoteIdentifier(a->name);
  }
  if (parts.size() != 2) return std::nullopt;
  const Attribute* relation = entity.attribute(parts[0]);
  if (!relation || !relation->isRelation()) return std::nullopt;
  const Entity* destination = model.entity(relation->destination);
  const Attribute* a = destination ? destination->attribute(parts[1]) : nullptr;
  if (!a) return std::nullopt;
  // A relation's place in the list is its join alias, and a repeated relation reuses it. From an
  // empty list, "account.name", "category.name" and "account.kind" give j0, j1 and j0, so the
  // joins must be made in the list's order.
  std::size_t index = 0;
  while (index < relations.size() && relations[index] != relation->name) ++index;
  if (index == relations.size()) relations.push_back(relation->name);
  return "j" + std::to_string(index) + "." + quoteIdentifier(a->name);
}

// Builds the SQL in one left-to-right pass. Each "?" is written together with its bind, so the
// order of binds is the order of the placeholders; keep the two in step. After a false return the
// SQL is incomplete and must not be used.
struct Compiler {
  const Model& model;
  const Entity& entity;
  CompiledPredicate out;
  std::string badKeyPath;

  // A column, or a bound value.
  bool operand(const Expression& e) {
    if (!e.isKeyPath()) {
      out.sql += "?";
      out.binds.push_back(e.constant());
      return true;
    }
    auto c = column(model, entity, e.keyPath(), out.relations);
    if (!c) {
      badKeyPath = e.keyPath();
      return false;
    }
    out.sql += *c;
    return true;
  }

  bool comparison(const Predicate& p) {
    switch (p.op()) {
      case Op::Equal:
      case Op::NotEqual:
        // IS and IS NOT never give NULL, and the orderings and IN are made
        // false for NULL, so NOT works as it does in memory.
        if (!operand(p.left())) return false;
        out.sql += p.op() == Op::Equal ? " IS " : " IS NOT ";
        return operand(p.right());
      case Op::In: {
        // The right side of IN has to be a constant list; a key path there is reported as the bad
        // one.
        if (p.right().isKeyPath()) {
          badKeyPath = p.right().keyPath();
          return false;
        }
        const foundation::Array* list = p.right().constant().array();
        // Nothing is in an empty list, or in a constant that is no list, so the result is false
        // for every row. The left key path is still looked up, so a wrong name fails here as it
        // does with a full list.
        if (!list || list->empty()) {
          if (p.left().isKeyPath() && !column(model, entity, p.left().keyPath(), out.relations)) {
            badKeyPath = p.left().keyPath();
            return false;
          }
          out.sql += "0";
          return true;
        }
        // Three items give "ifnull(t."x" IN (?, ?, ?), 0)". The left operand goes first, so a
        // constant there is bound before the items.
        out.sql += "ifnull(";
        if (!operand(p.left())) return false;
        out.sql += " IN (";
        for (std::size_t i = 0; i < list->size(); ++i) {
          out.sql += i ? ", ?" : "?";
          out.binds.push_back((*list)[i]);
        }
        out.sql += "), 0)";
        return true;
      }
      default:
        out.sql += "ifnull(";
        if (!operand(p.left())) return false;
        // The operator's text goes into the SQL as it stands, so an operator that reaches this
        // case must be spelled as SQLite spells it.
        out.sql += std::string(" ") + foundation::operatorText(p.op()) + " ";
        if (!operand(p.right())) return false;
        out.sql += ", 0)";
        return true;
    }
  }

  bool compile(const Predicate& p) {
    using Kind = Predicate::Kind;
    switch (p.kind()) {
      case Kind::True: out.sql += "1"; return true;
      case Kind::False: out.sql += "0"; return true;
      case Kind::Comparison: return comparison(p);
      case Kind::Not:
        out.sql += "NOT (";
        // Only the first subpredicate is read, and there must be one.
        if (!compile(p.subpredicates().front())) return false;
        out.sql += ")";
        return true;
      case Kind::And:
      case Kind::Or: {
        const auto& parts = p.subpredicates();
        // An empty And holds and an empty Or does not; without this case the SQL would be "()", a
        // syntax error.
        if (parts.empty()) {
          out.sql += p.kind() == Kind::And ? "1" : "0";
          return true;
        }
        out.sql += "(";
        for (std::size_t i = 0; i < parts.size(); ++i) {
          // Closes one part and opens the next, so each has its own parentheses whatever it
          // contains: three parts give "(A) AND (B) AND (C)".
          if (i) out.sql += p.kind() == Kind::And ? ") AND (" : ") OR (";
          if (!compile(parts[i])) return false;
        }
        out.sql += ")";
        return true;
      }
    }
    return false;
  }
};

}  // namespace

std::optional<CompiledPredicate> compilePredicate(const Predicate& predicate, const Model& model, const Entity& entity,
                                                  foundation::Error* error) {
  Compiler compiler{model, entity, {}, {}};
  if (!compiler.compile(predicate)) {
    foundation::setError(error, storeError(kStoreInvalidRequestError, "The key path \"" + compiler.badKeyPath +
                                                                          "\" is not an attribute of " + entity.name + "."));
    return std::nullopt;
  }
  // The move is spelled out because a member of a local is not moved implicitly on return.
  return std::move(compiler.out);
}

// Walks the same predicate tree without SQL, asking the row for each key path's value. A change to
// how an operator compiles has to keep both answers alike.
bool evaluatePredicate(const Predicate& predicate, const Row& row) {
  return predicate.evaluate([&row](std::string_view keyPath) { return row.valueForKeyPath(keyPath); });
}

}  // namespace ledgora::store
