// Queries: the caller's predicate with the store's key paths put in place of
// the placeholders, the blocked events left out, and the answer as events.
//
// The caller's predicate is rewritten as a parsed predicate, never as text, so
// a value that holds a quote or a placeholder's text stays a value; and only
// the key paths of one fixed table reach the store, whose SQL binds every
// value.
#include <algorithm>

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/detail/StorePredicate.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using foundation::Expression;
using foundation::Predicate;
using Op = Predicate::Operator;

// What each placeholder stands for.
const std::pair<const char*, const char*> kPlaceholders[] = {
    {QXESAttributeEventSourceID, kEventSourceID},
    {QXESAttributeEventClassID, kEventClassIDRelation},
    {QXESAttributeEventTriggerTime, kEventTriggerTime},
    {QXESAttributeEventReadStatus, kEventReadStatus},
    {QXESAttributeEventSeverity, kEventSeverityRelationKey},
};

// The only key paths a caller's predicate may read once rewritten.
bool isQueryKeyPath(const std::string& keyPath) {
  // Store key paths pass as they stand, so a caller may also name one directly. That is the only
  // way to reach kEventID, kEventCurrentState and kEventTotalStatesRelation, which have no entry
  // in kPlaceholders.
  static const char* const kAllowed[] = {kEventID,          kEventSourceID,        kEventClassIDRelation,
                                         kEventTriggerTime, kEventReadStatus,      kEventSeverityRelationKey,
                                         kEventCurrentState, kEventTotalStatesRelation};
  return std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](const char* k) { return keyPath == k; });
}

foundation::Error invalidPredicate(const std::string& what) {
  return foundation::Error(foundation::kInvalidArgumentErrorDomain, foundation::kInvalidArgumentError,
                           {{foundation::kLocalizedDescriptionKey, foundation::Value(what)}});
}

// The solved (YES) or unsolved (NO) comparison "status == 1" or "1 == status"
// (0 for unsolved) stands for; nothing for any other comparison.
std::optional<bool> solvedComparison(const Predicate& p) {
  // Other operators, such as "status != 1", are left to rewrittenExpression as ordinary
  // comparisons; kPlaceholders has no entry for the solution status.
  if (p.op() != Op::Equal) return std::nullopt;
  const Expression* status = nullptr;
  const Expression* other = nullptr;
  if (p.left().isKeyPath() && p.left().keyPath() == QXESAttributeEventSolutionStatus) {
    status = &p.left(), other = &p.right();
  } else if (p.right().isKeyPath() && p.right().keyPath() == QXESAttributeEventSolutionStatus) {
    status = &p.right(), other = &p.left();
  }
  // The key path test has to come before constant() is read: a comparison of the status with
  // another key path holds no constant to judge.
  if (!status || other->isKeyPath()) return std::nullopt;
  const foundation::Value& v = other->constant();
  if (!v.isInteger()) return std::nullopt;
  if (v.integerValue() == 1) return true;
  if (v.integerValue() == 0) return false;
  return std::nullopt;
}

std::optional<Expression> rewrittenExpression(const Expression& e, std::string& problem) {
  if (!e.isKeyPath()) return e;
  std::string path = e.keyPath();
  for (const auto& [placeholder, keyPath] : kPlaceholders)
    if (path == placeholder) path = keyPath;
  if (!isQueryKeyPath(path)) {
    // The message quotes the caller's own spelling from the expression, not the path that a
    // placeholder was replaced by.
    problem = "The key path \"" + e.keyPath() + "\" cannot be queried.";
    return std::nullopt;
  }
  return Expression::keyPath(std::move(path));
}

// Walks the predicate tree and builds a new one, leaving the caller's untouched. The first key
// path refused anywhere below ends the whole walk, and problem then holds the reason for that one.
std::optional<Predicate> rewritten(const Predicate& p, std::string& problem) {
  using Kind = Predicate::Kind;
  switch (p.kind()) {
    case Kind::True:
    case Kind::False:
      return p;
    case Kind::Comparison: {
      // This has to run before the operands are rewritten, since the solution status has no key
      // path of its own. "status == 1" becomes kEventCurrentState == kEventTotalStatesRelation,
      // and "status == 0" becomes the same pair with NotEqual.
      if (auto solved = solvedComparison(p))
        return Predicate::keyPathComparison(kEventCurrentState, *solved ? Op::Equal : Op::NotEqual,
                                            kEventTotalStatesRelation);
      auto left = rewrittenExpression(p.left(), problem);
      if (!left) return std::nullopt;
      auto right = rewrittenExpression(p.right(), problem);
      if (!right) return std::nullopt;
      return Predicate::comparison(std::move(*left), p.op(), std::move(*right));
    }
    case Kind::Not:
    case Kind::And:
    case Kind::Or: {
      std::vector<Predicate> parts;
      for (const auto& part : p.subpredicates()) {
        auto r = rewritten(part, problem);
        if (!r) return std::nullopt;
        parts.push_back(std::move(*r));
      }
      // Relies on a Not predicate holding a subpredicate, as front() of an empty vector is
      // undefined.
      if (p.kind() == Kind::Not) return Predicate::notPredicate(std::move(parts.front()));
      return p.kind() == Kind::And ? Predicate::andPredicate(std::move(parts)) : Predicate::orPredicate(std::move(parts));
    }
  }
  return std::nullopt;
}

// The caller's condition in the store's key paths; nothing (and the error)
// when it reads what queries may not.
std::optional<std::optional<Predicate>> callerCondition(const Predicate* predicate, foundation::Error* error) {
  // The nested optional tells three outcomes apart: an empty outer one is a refused predicate, an
  // empty inner one is no predicate at all (no restriction), and a filled inner one is the
  // condition to use.
  if (!predicate) return std::optional<Predicate>();
  std::string problem;
  auto condition = rewritten(*predicate, problem);
  if (!condition) {
    foundation::setError(error, invalidPredicate(problem));
    return std::nullopt;
  }
  return condition;
}

// Needs at least one part, so callers test for an empty list first. A single part is handed back
// as it is, without an And around it.
Predicate allOf(std::vector<Predicate> parts) {
  return parts.size() == 1 ? std::move(parts.front()) : Predicate::andPredicate(std::move(parts));
}

foundation::Array textValues(const std::vector<std::string>& texts) {
  foundation::Array values;
  for (const auto& text : texts) values.push_back(foundation::Value(text));
  return values;
}

}  // namespace

// Builds the predicate that matches blocked events; callers negate it. With source A and class C
// blocked it reads "source in {A} or class in {C}", so its negation drops an event from A of
// whatever class. When both lists are empty nothing comes back, and callers then add no condition.
std::optional<QXStoreCoordinator::Predicate> QXStoreCoordinator::fullyBlockedExclusion() {
  std::vector<Predicate> parts;
  // Each list is read under the store lock on its own.
  if (auto sources = blockedSourceIds(); !sources.empty()) parts.push_back(Predicate::in(kEventSourceID, textValues(sources)));
  if (auto classes = blockedEventClasses(); !classes.empty())
    parts.push_back(Predicate::in(kEventClassIDRelation, textValues(classes)));
  if (parts.empty()) return std::nullopt;
  return parts.size() == 1 ? std::move(parts.front()) : Predicate::orPredicate(std::move(parts));
}

// Gives one condition per blocked pair, each of which an event must pass. For the pair (A, C) it
// is not (source == A and class == C), so an event from A with class D still passes. Both callers
// hold the store lock while they call this.
std::vector<QXStoreCoordinator::Predicate> QXStoreCoordinator::partlyBlockedConditions() {
  std::vector<Predicate> conditions;
  for (const auto& row : partiallyBlockedManagedObjects())
    conditions.push_back(Predicate::notPredicate(
        Predicate::andPredicate({Predicate::equal(kEventSourceID, row->value(kBlockedSourceID)),
                                 Predicate::equal(kEventClassIDRelation, row->value(kBlockedEventClassID))})));
  return conditions;
}

// Explains a finished query to the caller. A failure is recognised by its non-empty domain and
// goes through generateError, which may also repair the store. An empty answer without a failure
// may still come from a store in trouble, so storeError is asked; a non-empty answer skips that
// check. Where neither has an error to give, *error keeps what it held.
void QXStoreCoordinator::reportQueryState(bool empty, const foundation::Error& failure, foundation::Error* error) {
  if (!error) return;
  if (!failure.domain().empty()) {
    if (auto classified = generateError(failure)) *error = *classified;
  } else if (empty) {
    if (auto state = storeError()) *error = *state;
  }
}

std::vector<std::shared_ptr<QXEvent>> QXStoreCoordinator::eventsWithPredicate(const foundation::Predicate* predicate,
                                                                              foundation::Error* error) {
  auto condition = callerCondition(predicate, error);
  // Returning here keeps the invalid-predicate error: reportQueryState could replace it with one
  // about the store.
  if (!condition) return {};
  std::vector<Predicate> parts;
  if (*condition) parts.push_back(**condition);
  if (auto exclusion = fullyBlockedExclusion()) parts.push_back(Predicate::notPredicate(std::move(*exclusion)));

  std::vector<std::shared_ptr<QXEvent>> events;
  foundation::Error fetchError;
  {
    // One hold of the lock covers the fetch, the reading of the blocked pairs and the conversion
    // of the rows, so no other holder of the lock can change the store in between. It ends before
    // reportQueryState runs.
    Guard guard(databaseAccessor_->storeLock());
    std::optional<Predicate> fetchCondition;
    if (!parts.empty()) fetchCondition = allOf(std::move(parts));
    auto rows = fetch(kEventEntity, fetchCondition ? &*fetchCondition : nullptr, &fetchError);
    // Partly blocked pairs are left out here, after the fetch.
    std::vector<Predicate> pairs = partlyBlockedConditions();
    std::optional<Predicate> filter;
    if (!pairs.empty()) filter = allOf(std::move(pairs));
    for (const auto& row : rows) {
      // The filter holds only negated pairs and is evaluated against the row itself, so a blocked
      // row is dropped before an event is built for it.
      if (filter && !ledgora::store::evaluatePredicate(*filter, *row)) continue;
      auto event = std::make_shared<QXEvent>(row->value(kEventID).stringValue());
      setValuesForFromEventManagedObject(*event, row);
      event->setAsPersistentlyStored(true);
      events.push_back(std::move(event));
    }
  }
  reportQueryState(events.empty(), fetchError, error);
  return events;
}

// Counts with the same conditions as eventsWithPredicate but loads no rows. That is why the partly
// blocked pairs must go into the condition: with 10 matches of which 3 are a blocked pair, the
// count has to come back as 7. A refused predicate gives 0 with the error set.
std::uint64_t QXStoreCoordinator::countOfEventsForPredicate(const foundation::Predicate* predicate,
                                                            foundation::Error* error) {
  auto condition = callerCondition(predicate, error);
  if (!condition) return 0;
  std::vector<Predicate> parts;
  if (*condition) parts.push_back(**condition);
  if (auto exclusion = fullyBlockedExclusion()) parts.push_back(Predicate::notPredicate(std::move(*exclusion)));

  std::uint64_t count = 0;
  foundation::Error countError;
  {
    Guard guard(databaseAccessor_->storeLock());
    // Partly blocked pairs are left out in the count's own condition.
    for (auto& pair : partlyBlockedConditions()) parts.push_back(std::move(pair));
    std::optional<Predicate> countCondition;
    if (!parts.empty()) countCondition = allOf(std::move(parts));
    count = databaseAccessor_->countOfManagedObjectsForEntity(kEventEntity, countCondition ? &*countCondition : nullptr,
                                                              &countError);
  }
  reportQueryState(count == 0, countError, error);
  return count;
}

// Works from the stored events rather than from a list of sources, so a source whose events are
// all blocked does not appear. The result keeps the order in which sources are first met.
std::vector<std::shared_ptr<QXEventSource>> QXStoreCoordinator::eventSources() {
  Guard guard(databaseAccessor_->storeLock());
  std::vector<std::shared_ptr<QXEventSource>> sources;
  for (const auto& row : fetch(kEventEntity, nullptr)) {
    // isEventBlocked takes an event, so a temporary one is filled from the row just for this test.
    QXEvent event(row->value(kEventID).stringValue());
    setValuesForFromEventManagedObject(event, row);
    if (isEventBlocked(event)) continue;
    auto source = sourceWithID(row->value(kEventSourceID).stringValue());
    // Many events share a source, so it is added once only; the comparison is of pointers, not of
    // identifiers. A null source is skipped.
    if (source && std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
  }
  return sources;
}

// An unset argument puts no restriction on its field, while an empty string is still compared as a
// value. With both unset the fetch gets no condition and all events are listed. The blocked lists
// are not consulted here, unlike in eventsWithPredicate.
std::vector<std::string> QXStoreCoordinator::eventsFromSource(const std::optional<std::string>& sourceID,
                                                             const std::optional<std::string>& classID) {
  std::vector<Predicate> parts;
  if (sourceID) parts.push_back(Predicate::equal(kEventSourceID, foundation::Value(*sourceID)));
  if (classID) parts.push_back(Predicate::equal(kEventClassIDRelation, foundation::Value(*classID)));
  Guard guard(databaseAccessor_->storeLock());
  std::optional<Predicate> condition;
  if (!parts.empty()) condition = allOf(std::move(parts));
  std::vector<std::string> identifiers;
  for (const auto& row : fetch(kEventEntity, condition ? &*condition : nullptr))
    identifiers.push_back(row->value(kEventID).stringValue());
  return identifiers;
}
