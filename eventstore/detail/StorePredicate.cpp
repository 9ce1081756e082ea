// Conditions compiled to SQL and evaluated in memory.
#include "eventstore/detail/StorePredicate.h"

#include <variant>

#include "eventstore/detail/Sqlite.h"
#include "eventstore/detail/StoreContext.h"
#include "eventstore/detail/StoreErrors.h"
#include "eventstore/detail/StoreModel.h"
#include "foundation/strings.h"

namespace ledgora::store {

struct Predicate::Node {
  enum class Kind { Compare, CompareKeyPaths, And, Or, Not, True };
  Kind kind = Kind::True;
  std::string keyPath;
  Operator op = Operator::Equal;
  foundation::Value value;
  std::string rightKeyPath;
  std::vector<Predicate> parts;
};

namespace {

using Node = Predicate::Node;
using Op = Predicate::Operator;

const char* operatorText(Op op) {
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

// -1, 0, 1, or nothing when the two cannot be ordered.
std::optional<int> order(const foundation::Value& a, const foundation::Value& b) {
  if (a.isNumber() && b.isNumber()) {
    double x = a.doubleValue(), y = b.doubleValue();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.isString() && b.isString()) return a.string()->compare(*b.string()) < 0 ? -1 : (*a.string() == *b.string() ? 0 : 1);
  if (a.isDate() && b.isDate()) return *a.date() < *b.date() ? -1 : (*a.date() == *b.date() ? 0 : 1);
  return std::nullopt;
}

bool compareValues(const foundation::Value& left, Op op, const foundation::Value& right) {
  switch (op) {
    case Op::Equal: return left == right;
    case Op::NotEqual: return !(left == right);
    case Op::In: {
      if (left.isNull()) return false;
      if (auto* list = right.array())
        for (auto& item : *list)
          if (item == left) return true;
      return false;
    }
    default: break;
  }
  auto o = order(left, right);
  if (!o) return false;
  switch (op) {
    case Op::Less: return *o < 0;
    case Op::LessOrEqual: return *o <= 0;
    case Op::Greater: return *o > 0;
    case Op::GreaterOrEqual: return *o >= 0;
    default: return false;
  }
}

// The SQL operand of a key path, with the relation joined when needed.
std::optional<std::string> column(const Model& model, const Entity& entity, const std::string& keyPath,
                                  std::vector<std::string>& relations) {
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
  std::size_t index = 0;
  while (index < relations.size() && relations[index] != relation->name) ++index;
  if (index == relations.size()) relations.push_back(relation->name);
  return "j" + std::to_string(index) + "." + quoteIdentifier(a->name);
}

}  // namespace

Predicate Predicate::equal(std::string keyPath, foundation::Value value) {
  return comparison(std::move(keyPath), Op::Equal, std::move(value));
}
Predicate Predicate::notEqual(std::string keyPath, foundation::Value value) {
  return comparison(std::move(keyPath), Op::NotEqual, std::move(value));
}
Predicate Predicate::comparison(std::string keyPath, Operator op, foundation::Value value) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Compare;
  n->keyPath = std::move(keyPath);
  n->op = op;
  n->value = std::move(value);
  return Predicate(n);
}
Predicate Predicate::in(std::string keyPath, foundation::Array values) {
  return comparison(std::move(keyPath), Op::In, foundation::Value(std::move(values)));
}
Predicate Predicate::keyPathComparison(std::string left, Operator op, std::string right) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::CompareKeyPaths;
  n->keyPath = std::move(left);
  n->op = op;
  n->rightKeyPath = std::move(right);
  return Predicate(n);
}
Predicate Predicate::andPredicate(std::vector<Predicate> parts) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::And;
  n->parts = std::move(parts);
  return Predicate(n);
}
Predicate Predicate::orPredicate(std::vector<Predicate> parts) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Or;
  n->parts = std::move(parts);
  return Predicate(n);
}
Predicate Predicate::notPredicate(Predicate inner) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Not;
  n->parts.push_back(std::move(inner));
  return Predicate(n);
}
Predicate Predicate::truePredicate() { return Predicate(std::make_shared<Node>()); }

bool Predicate::evaluate(const Row& row) const {
  const Node& n = *node_;
  switch (n.kind) {
    case Node::Kind::True:
      return true;
    case Node::Kind::Compare:
      return compareValues(row.valueForKeyPath(n.keyPath), n.op, n.value);
    case Node::Kind::CompareKeyPaths: {
      foundation::Value left = row.valueForKeyPath(n.keyPath), right = row.valueForKeyPath(n.rightKeyPath);
      if (n.op == Op::In) return false;
      return compareValues(left, n.op, right);
    }
    case Node::Kind::And:
      for (auto& p : n.parts)
        if (!p.evaluate(row)) return false;
      return true;
    case Node::Kind::Or:
      for (auto& p : n.parts)
        if (p.evaluate(row)) return true;
      return false;
    case Node::Kind::Not:
      return !n.parts.front().evaluate(row);
  }
  return false;
}

std::string Predicate::format() const {
  const Node& n = *node_;
  auto quoted = [](const foundation::Value& v) -> std::string {
    if (v.isNull()) return "nil";
    if (v.isString()) return "\"" + foundation::replaceAll(foundation::replaceAll(*v.string(), "\\", "\\\\"), "\"", "\\\"") + "\"";
    if (v.isArray()) {
      std::vector<std::string> items;
      for (auto& item : *v.array()) items.push_back(item.isString() ? "\"" + *item.string() + "\"" : item.description());
      return "{" + foundation::join(items, ", ") + "}";
    }
    return v.description();
  };
  switch (n.kind) {
    case Node::Kind::True:
      return "TRUEPREDICATE";
    case Node::Kind::Compare:
      return n.keyPath + " " + operatorText(n.op) + " " + quoted(n.value);
    case Node::Kind::CompareKeyPaths:
      return n.keyPath + " " + operatorText(n.op) + " " + n.rightKeyPath;
    case Node::Kind::Not:
      return "NOT " + n.parts.front().format();
    case Node::Kind::And:
    case Node::Kind::Or: {
      std::vector<std::string> items;
      for (auto& p : n.parts) items.push_back("(" + p.format() + ")");
      return items.empty() ? (n.kind == Node::Kind::And ? "TRUEPREDICATE" : "FALSEPREDICATE")
                           : foundation::join(items, n.kind == Node::Kind::And ? " AND " : " OR ");
    }
  }
  return {};
}

bool Predicate::compileInto(const Model& model, const Entity& entity, Compiled& out, std::string& badKeyPath) const {
  const Node& n = *node_;
  switch (n.kind) {
    case Node::Kind::True:
      out.sql += "1";
      return true;
    case Node::Kind::Compare:
    case Node::Kind::CompareKeyPaths: {
      auto left = column(model, entity, n.keyPath, out.relations);
      if (!left) {
        badKeyPath = n.keyPath;
        return false;
      }
      std::string right;
      if (n.kind == Node::Kind::CompareKeyPaths) {
        auto r = column(model, entity, n.rightKeyPath, out.relations);
        if (!r || n.op == Op::In) {
          badKeyPath = n.rightKeyPath;
          return false;
        }
        right = *r;
      }
      // IS and IS NOT never give NULL, and the orderings and IN are made
      // false for NULL, so NOT works as it does in memory.
      switch (n.op) {
        case Op::Equal:
        case Op::NotEqual:
          out.sql += *left + (n.op == Op::Equal ? " IS " : " IS NOT ");
          if (right.empty()) {
            out.sql += "?";
            out.binds.push_back(n.value);
          } else {
            out.sql += right;
          }
          return true;
        case Op::In: {
          const foundation::Array* list = n.value.array();
          if (!list || list->empty()) {
            out.sql += "0";
            return true;
          }
          out.sql += "ifnull(" + *left + " IN (";
          for (std::size_t i = 0; i < list->size(); ++i) {
            out.sql += i ? ", ?" : "?";
            out.binds.push_back((*list)[i]);
          }
          out.sql += "), 0)";
          return true;
        }
        default: {
          out.sql += "ifnull(" + *left + " " + (n.op == Op::Less ? "<" : n.op == Op::LessOrEqual ? "<=" : n.op == Op::Greater ? ">" : ">=") + " ";
          if (right.empty()) {
            out.sql += "?";
            out.binds.push_back(n.value);
          } else {
            out.sql += right;
          }
          out.sql += ", 0)";
          return true;
        }
      }
    }
    case Node::Kind::Not:
      out.sql += "NOT (";
      if (!n.parts.front().compileInto(model, entity, out, badKeyPath)) return false;
      out.sql += ")";
      return true;
    case Node::Kind::And:
    case Node::Kind::Or: {
      if (n.parts.empty()) {
        out.sql += n.kind == Node::Kind::And ? "1" : "0";
        return true;
      }
      out.sql += "(";
      for (std::size_t i = 0; i < n.parts.size(); ++i) {
        if (i) out.sql += n.kind == Node::Kind::And ? ") AND (" : ") OR (";
        if (!n.parts[i].compileInto(model, entity, out, badKeyPath)) return false;
      }
      out.sql += ")";
      return true;
    }
  }
  return false;
}

std::optional<Predicate::Compiled> Predicate::compile(const Model& model, const Entity& entity,
                                                      foundation::Error* error) const {
  Compiled out;
  std::string bad;
  if (!compileInto(model, entity, out, bad)) {
    foundation::setError(error, storeError(kStoreInvalidRequestError,
                                           "The key path \"" + bad + "\" is not an attribute of " + entity.name + "."));
    return std::nullopt;
  }
  return out;
}

}  // namespace ledgora::store
