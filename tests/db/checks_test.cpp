#include <gtest/gtest.h>

#include "platform/db/Error.h"
#include "tests/support/Database.h"

// The suite schema carries every statement the program runs: db/checks.sql runs each of them
// on the demo data and raises when a result the program relies on does not hold.
TEST(Schema, EveryStatementOfTheProgramRunsOnTheDemoDatabase) {
    testsupport::TestDatabase db(testsupport::TestDatabase::Content::SchemaAndDemo);
    try {
        db.run(testsupport::readFile(testsupport::dbScriptDir() + "/checks.sql"));
    } catch (const platform::db::Error& e) {
        FAIL() << e.what();
    }
}
