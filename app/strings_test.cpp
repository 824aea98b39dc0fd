#include "app/strings.h"

#include <gtest/gtest.h>

TEST(Strings, UnknownIdIsEmpty) { EXPECT_STREQ(pelorin::LoadString(5999), ""); }
