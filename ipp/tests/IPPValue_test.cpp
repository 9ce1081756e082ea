// Value classes: tags and syntax names, the catalog, factory checks,
// accessors, equality and descriptions.
#include "ipp/IPPValue.h"

#include <gtest/gtest.h>

TEST(IPPValue, Placeholder) { EXPECT_EQ(com_qx_dmf_IPPValue::IPPClassesCatalog().size(), 25u); }
