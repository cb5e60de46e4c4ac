// Result: a value or the problem that stopped the operation, asked the same way everywhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Result.h"

namespace kestrel::platform {
namespace {

Result<int> Half(int n) {
  // Comparing with zero also catches negative odd numbers, since -7 % 2 is -1 in C++, not 1.
  if (n % 2 != 0) return Problem{std::to_string(n) + " is odd"};
  return n / 2;
}

Result<void> Check(bool good) {
  if (!good) return Problem{"not good"};
  // Success carries no value here, so empty braces build a result that tests true.
  return {};
}

TEST(ResultTest, HoldsTheValueOrTheProblemButNeverBoth) {
  const Result<int> half = Half(8);
  // ASSERT leaves the test on failure, so the dereference below never runs on a problem.
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, 4);
  EXPECT_EQ(half.problem(), "");
  EXPECT_EQ(half.value_or(-1), 4);

  const Result<int> odd = Half(7);
  EXPECT_FALSE(odd);
  EXPECT_EQ(odd.problem(), "7 is odd");
  EXPECT_EQ(odd.value_or(-1), -1);

  EXPECT_TRUE(Check(true));
  EXPECT_EQ(Check(false).problem(), "not good");
}

TEST(ResultTest, AValueThatCannotBeCopiedIsMovedOut) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(3);
  ASSERT_TRUE(made);
  // unique_ptr has no copy, so the result must be an rvalue for value() to hand over ownership.
  std::unique_ptr<int> owned = std::move(made).value();
  EXPECT_EQ(*owned, 3);

  Result<std::unique_ptr<int>> failed = Problem{"none made"};
  std::unique_ptr<int> fallback = std::move(failed).value_or(std::make_unique<int>(5));
  EXPECT_EQ(*fallback, 5);
}

}  // namespace
}  // namespace kestrel::platform
