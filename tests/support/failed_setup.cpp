// A suite whose SetUpTestSuite failed (a tool that makes its fixtures is
// missing, say) leaves its tests skipped, and ctest would count them as
// skipped, not failed. Linked whole into every test program: at the first
// test of such a suite the program ends with status 1 instead, so that the
// test fails, the set-up's failure above it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct end_at_failed_setup : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed()) {
            std::printf("%s.%s: not run, its suite's set-up failed\n", test.test_suite_name(), test.name());
            std::fflush(stdout);
            std::exit(1);
        }
    }
};

const bool added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new end_at_failed_setup);
    return true;
}();

}  // namespace
