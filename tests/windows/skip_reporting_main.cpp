// gtest_main for the Windows programs, which ctest runs whole: a program none of
// whose tests passed and some skipped exits with ORVANE_SKIP_RETURN_CODE, the
// code ctest reports as skipped, instead of passing.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (RUN_ALL_TESTS() != 0) return 1;
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
        return ORVANE_SKIP_RETURN_CODE;
    }
    return 0;
}
