#include <gtest/gtest.h>

#include "core/runtime/cLog.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Error lines help when a test fails; the shipped program leaves them off.
    cLog::getInstance().setLevel(3, true);
    return RUN_ALL_TESTS();
}
