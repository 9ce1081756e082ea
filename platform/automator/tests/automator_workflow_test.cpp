// Reading old workflow packages: the actions in order, bundle actions with
// identifiers and parameters, and documents that are no workflow.
#include "automator/SCAutomatorWorkflow.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

using foundation::Dictionary;
using foundation::Value;

// Checks the conversion from two sides: a package written to disk and read back, and documents
// built in memory that go straight to fromPropertyList(). The three written actions cover a full
// bundle action, one of another type and a bundle action without identifier, whose missing
// identifier must stay absent and not turn into an empty string.
TEST(AutomatorWorkflowTest, WrittenPackagesReadBack) {
  testsupport::TempDir dir;
  SCAutomatorWorkflow w;
  w.actions.push_back({true, std::string("com.example.one"), {{"k", 1}}});
  w.actions.push_back({false, std::nullopt, {}});
  w.actions.push_back({true, std::nullopt, {}});
  ASSERT_TRUE(w.write(dir / "A.workflow"));
  auto back = SCAutomatorWorkflow::read(dir / "A.workflow");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->actions.size(), 3u);
  EXPECT_EQ(back->actions[0].bundleIdentifier, std::optional<std::string>("com.example.one"));
  EXPECT_EQ(back->actions[0].parameters.get("k").integerValue(), 1);
  EXPECT_FALSE(back->actions[1].isBundleAction);
  EXPECT_TRUE(back->actions[2].isBundleAction);
  EXPECT_FALSE(back->actions[2].bundleIdentifier);
}

TEST(AutomatorWorkflowTest, DocumentsThatAreNoWorkflow) {
  testsupport::TempDir dir;
  foundation::Error error;
  EXPECT_FALSE(SCAutomatorWorkflow::read(dir / "missing.workflow", &error));
  // The caller's error must be filled in although read() itself only passes it down to the
  // property list reader.
  EXPECT_FALSE(error.domain().empty());
  testsupport::writeFile(dir / "bad.workflow/Contents/document.wflow", "not a property list");
  EXPECT_FALSE(SCAutomatorWorkflow::read(dir / "bad.workflow"));
  // The count matters only where ok is true. In "odd entries skipped" the 1 is dropped and the
  // empty dictionary counts, giving 1; in the last case the 5 is ignored but its action stays,
  // also giving 1.
  struct Case {
    const char* what;
    Value doc;
    bool ok;
    std::size_t actions;
  } cases[] = {
      {"array root", Value(foundation::Array{}), false, 0},
      {"no actions", Value(Dictionary{}), false, 0},
      {"actions not a list", Value(Dictionary{{"actions", "x"}}), false, 0},
      {"odd entries skipped", Value(Dictionary{{"actions", foundation::Array{Value(1), Value(Dictionary{})}}}), true, 1},
      {"parameters not a dictionary",
       Value(Dictionary{{"actions", foundation::Array{Value(Dictionary{{"BundleIdentifier", "a"}, {"ActionParameters", 5}})}}}),
       true, 1},
  };
  for (const Case& c : cases) {
    auto w = SCAutomatorWorkflow::fromPropertyList(c.doc);
    EXPECT_EQ(w.has_value(), c.ok) << c.what;
    if (w) {
      EXPECT_EQ(w->actions.size(), c.actions) << c.what;
    }
  }
}
