/*
 * Runs the Google Test cases with embedded database locks kept under the run folder, then removes
 * that folder.
 */
#include "database/Firebird.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    nmp::db::configureEmbeddedLockDir((nmp::test::runDir() / "lock").string());
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(nmp::test::runDir(), ec);
    return rc;
}
