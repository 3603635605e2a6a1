/*
 * Checks the whole report that unittest writes to stdout, and that stderr stays empty, against
 * text assembled from hand-written rows.
 */
#include <gtest/gtest.h>

#include <dset3a.h>

#include <string>

namespace dset3a {
namespace {

const std::string kIndexRow = "          0  1  2  3  4  5  6  7\n";

std::string printout(const char* parents, const char* ranks) {
  return "\n" + kIndexRow + "parent: " + parents + "\nrank:   " + ranks + "\n";
}

TEST(Unittest, WritesTheSameReportOnEveryCall) {
  const std::string a = printout("  0  2  2  5  5  5  5  2", "  0  0  1  0  0  1  0  0");
  const std::string b = printout("  0  7  7  4  4  4  4  7", "  0  0  0  0  1  0  0  1");
  const std::string joinedB = printout("  7  7  7  4  4  4  4  7", "  0  0  0  0  1  0  0  1");
  // The first forest prints the same twice: its elements are at most one step from their roots, so
  // the comparison in between has nothing to compress.
  const std::string expected = a + b + "\nThe same disjoint set!\n" + a + joinedB +
                               "\nDifferent disjoint sets!\n\nDifferent disjoint sets!\n";
  // Four printouts of 100 characters, then verdicts of 24, 26 and 26 with their line breaks.
  ASSERT_EQ(expected.size(), 476u);

  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    unittest();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  }
}

}  // namespace
}  // namespace dset3a
