// Errors as shared objects: the underlying error as one user-information
// entry, copies, descriptions, errors inside property values, and the
// property-list form of user information that leaves the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/error.h"
#include "foundation/property_list.h"

using namespace foundation;
using ::testing::HasSubstr;

// Checks how an Error keeps extra objects in its user information and how such values turn into
// property lists. The underlying error and the recovery attempter can each be set through an
// accessor or as a dictionary entry, and both routes meet in the same storage, so the tests write
// by one and read by the other. Copies are made after an entry is set, to show that they carry the
// same shared object. The last test feeds nested dictionaries to propertyListDictionary and
// expects either a full conversion or an error that names the offending path.
TEST(Error, TheUnderlyingErrorIsOneEntryWhicheverWayItIsSet) {
  auto cause = std::make_shared<const Error>(Error::posix(ENOENT, "/nope"));
  Error byConstructor("Outer", 1, {}, cause);
  EXPECT_EQ(byConstructor.underlyingError(), cause);
  EXPECT_EQ(byConstructor.userInfo().get(kUnderlyingErrorKey).objectAs<const Error>(), cause);

  Error byKey("Outer", 2, {{kUnderlyingErrorKey, cause}});
  EXPECT_EQ(byKey.underlyingError(), cause);

  Error byAccessor("Outer", 3);
  byAccessor.setUnderlyingError(cause);
  EXPECT_EQ(byAccessor.userInfo().get(kUnderlyingErrorKey).objectAs<const Error>(), cause);
  byAccessor.setUnderlyingError(nullptr);
  // Setting null removes the key; it does not leave a nil value behind it.
  EXPECT_FALSE(byAccessor.userInfo().contains(kUnderlyingErrorKey));
  EXPECT_FALSE(byAccessor.underlyingError());

  // Something other than an error under the key is no underlying error.
  Error wrongKind("Outer", 4, {{kUnderlyingErrorKey, "text"}});
  EXPECT_FALSE(wrongKind.underlyingError());
  // The constructor's underlying error wins over an entry in the dictionary.
  auto other = std::make_shared<const Error>("Other", 9);
  EXPECT_EQ(Error("Outer", 5, {{kUnderlyingErrorKey, other}}, cause).underlyingError(), cause);
}

TEST(Error, CopiesAndDescriptionsKeepTheUnderlyingError) {
  auto cause = std::make_shared<const Error>(Error::posix(ENOENT, "/nope"));
  Error original("Outer", 1, {{kLocalizedDescriptionKey, "Cannot save"}}, cause);
  Error copy = original;
  Error assigned;
  assigned = copy;
  for (const Error* e : {&copy, &assigned}) {
    EXPECT_EQ(e->underlyingError(), cause);
    EXPECT_EQ(e->localizedDescription(), "Cannot save");
    EXPECT_EQ(e->description(), original.description());
  }
  std::string text = original.description();
  EXPECT_THAT(text, HasSubstr("Error Domain=Outer Code=1 \"Cannot save\""));
  // ENOENT is 2 on Linux, so this matches the cause's own description nested inside the outer one.
  EXPECT_THAT(text, HasSubstr("Error Domain=POSIXErrorDomain Code=2"));
  EXPECT_THAT(text, HasSubstr("/nope"));
  // Changing the copy leaves the original alone.
  copy.setUnderlyingError(nullptr);
  EXPECT_EQ(original.underlyingError(), cause);
}

// The attempter logs the error code and option index of each call and succeeds only for option 1,
// so the test sees both what reached it and that its answer comes back. The first
// attemptRecovery(0) runs before an attempter is set and leaves no entry, hence exactly {7, 0} and
// {7, 1}.
TEST(Error, ARecoveryAttempterTravelsWithItsErrorAndItsCopies) {
  struct Attempter : foundation::ErrorRecoveryAttempter {
    std::vector<std::pair<std::int64_t, std::size_t>> calls;
    bool attemptRecoveryFromError(const foundation::Error& error, std::size_t optionIndex) override {
      calls.emplace_back(error.code(), optionIndex);
      return optionIndex == 1;
    }
  };
  auto attempter = std::make_shared<Attempter>();
  foundation::Error error("D", 7);
  EXPECT_FALSE(error.attemptRecovery(0));  // none yet
  error.setRecoveryAttempter(attempter);
  foundation::Error copy = error;
  EXPECT_EQ(copy.recoveryAttempter(), attempter);
  EXPECT_FALSE(copy.attemptRecovery(0));
  EXPECT_TRUE(copy.attemptRecovery(1));
  EXPECT_EQ(attempter->calls, (std::vector<std::pair<std::int64_t, std::size_t>>{{7, 0}, {7, 1}}));
  // Another object under the key is no attempter.
  error.userInfo().set(foundation::kRecoveryAttempterErrorKey, std::make_shared<foundation::Error>("E", 1));
  EXPECT_EQ(error.recoveryAttempter(), nullptr);
  error.setRecoveryAttempter(nullptr);
  EXPECT_TRUE(error.userInfo().get(foundation::kRecoveryAttempterErrorKey).isNil());
}

TEST(Error, PropertyValuesHoldErrors) {
  auto error = std::make_shared<Error>("Domain", 7);
  PropertyValue held(error);
  EXPECT_TRUE(held.isObject());
  EXPECT_EQ(held.objectAs<Error>(), error);
  EXPECT_EQ(held.objectAs<const Error>()->code(), 7);
  // Adding const to the pointer type does not affect equality with the value made from the
  // non-const pointer.
  PropertyValue heldConst{std::shared_ptr<const Error>(error)};
  EXPECT_EQ(heldConst, held);  // the same object
  // A record of the kind some interfaces keep as their last error.
  PropertyDictionary lastError{{"DMErrorObject", error}};
  EXPECT_EQ(lastError.get("DMErrorObject").objectAs<Error>()->domain(), "Domain");
  EXPECT_THAT(PropertyValue(lastError).description(), HasSubstr("Error Domain=Domain Code=7"));
}

TEST(PropertyListForm, ConvertsPropertyListValuesAndNamesWhatHasNoForm) {
  class Service : public Object {};
  PropertyDictionary nested{{"size", 3}, {"name", "scan"}};
  PropertyDictionary plain{{"n", 1}, {"list", Array{Value("a"), Value(2)}}, {"nested", nested}};
  Error error;
  auto converted = propertyListDictionary(plain, &error);
  ASSERT_TRUE(converted) << error.description();
  EXPECT_EQ(Value(*converted), Value(Dictionary{{"n", 1},
                                                {"list", Array{Value("a"), Value(2)}},
                                                {"nested", Dictionary{{"size", 3}, {"name", "scan"}}}}));
  // Key order is checked separately: n, list, nested is the order of insertion, whereas sorting
  // would put list first.
  EXPECT_EQ(converted->keys(), (std::vector<std::string>{"n", "list", "nested"}));

  const struct {
    PropertyValue value;
    const char* path;
    const char* what;
  } refused[] = {
      {std::make_shared<Service>(), "root.bad", "an object (<"},
      {std::make_shared<const Error>("D", 1), "root.bad", "an object (Error Domain=D Code=1"},
      {Rect{{0, 0}, {1, 1}}, "root.bad", "a rectangle"},
      {Point{1, 2}, "root.bad", "a point"},
      {ObjectArray{std::make_shared<Service>()}, "root.bad", "an array of objects"},
      {PropertyDictionary{{"deep", Size{1, 1}}}, "root.bad.deep", "a size"},
  };
  // Every case sits beside a convertible entry, so one bad value must fail the whole dictionary.
  // For the last row the size lies under "deep" inside "bad", and the message must contain "at
  // root.bad.deep is a size".
  for (const auto& c : refused) {
    PropertyDictionary info{{"fine", 1}, {"bad", c.value}};
    Error e;
    EXPECT_FALSE(propertyListDictionary(info, &e)) << c.what;
    EXPECT_TRUE(e.is(kCocoaErrorDomain, kPropertyListWriteInvalidError));
    EXPECT_THAT(e.localizedDescription(), HasSubstr(std::string("at ") + c.path + " is " + c.what)) << c.what;
  }
  // A nil value at the top has no key to report, so the path is just "root".
  EXPECT_FALSE(propertyListValue(PropertyValue(), &error));
  EXPECT_THAT(error.localizedDescription(), HasSubstr("root is nil"));
}
