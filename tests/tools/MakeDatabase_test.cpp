// The database that zelk-mkdb makes: a new file filled by the scripts in their order; an
// existing file is never touched, and a script it cannot read stops it with the path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "tests/support/TempDir.h"
#include "tools/MakeDatabase.h"

namespace {

void Escreve(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The values of column A of table T, in order, joined with ",".
std::string Valores(const std::string& banco) {
    // Opens the file with the same embedded parameters that makeDatabase uses, so the read sees
    // what the scripts committed.
    platform::db::Connection conn(tools::embeddedParams(banco));
    platform::db::Query q(conn);
    q.setSQL("SELECT A FROM T ORDER BY A");
    q.open();
    std::string valores;
    // Joins with "," and no trailing separator, so an empty table gives "".
    for (; !q.eof(); q.next())
        valores += (valores.empty() ? "" : ",") + std::to_string(q.field(size_t{0}).asInteger());
    return valores;
}

TEST(MakeDatabase, RunsTheScriptsInTheirOrder) {
    testsupport::TempDir dir;
    Escreve(dir.file("schema.sql"), "CREATE TABLE T (A INTEGER NOT NULL);\n");
    Escreve(dir.file("demo.sql"),
            "-- demo\nINSERT INTO T VALUES (2);\nINSERT INTO T VALUES (1);\n");
    // demo.sql inserts 2 and then 1, and the ORDER BY in Valores gives "1,2". The inserts need the
    // table from schema.sql, so the result also shows the schema script ran first.
    tools::makeDatabase(dir.file("zelk.fdb"), {dir.file("schema.sql"), dir.file("demo.sql")});
    EXPECT_EQ(Valores(dir.file("zelk.fdb")), "1,2");
}

TEST(MakeDatabase, AnUnreadableScriptStopsWithItsPathAndKeepsWhatWasDone) {
    testsupport::TempDir dir;
    Escreve(dir.file("schema.sql"),
            "CREATE TABLE T (A INTEGER NOT NULL);\nINSERT INTO T VALUES (5);\n");
    const std::string falta = dir.file("nao-existe.sql");
    try {
        // schema.sql runs in full before the missing second script stops the run, so the row 5 is
        // already committed when the error comes.
        tools::makeDatabase(dir.file("zelk.fdb"), {dir.file("schema.sql"), falta});
        FAIL() << "a missing script must stop the run";
    } catch (const std::runtime_error& e) {
        // The message must be exactly "cannot read " followed by the path as it was passed.
        EXPECT_EQ(std::string(e.what()), "cannot read " + falta);
    }
    EXPECT_EQ(Valores(dir.file("zelk.fdb")), "5");
}

TEST(MakeDatabase, AnExistingDatabaseIsRefusedAndKept) {
    testsupport::TempDir dir;
    Escreve(dir.file("schema.sql"),
            "CREATE TABLE T (A INTEGER NOT NULL);\nINSERT INTO T VALUES (7);\n");
    tools::makeDatabase(dir.file("zelk.fdb"), {dir.file("schema.sql")});
    const auto tamanho = std::filesystem::file_size(dir.file("zelk.fdb"));
    // The second call on an existing file must throw platform::db::Error. The unchanged size and
    // the single value 7 show the file was neither rebuilt nor filled again.
    EXPECT_THROW(tools::makeDatabase(dir.file("zelk.fdb"), {dir.file("schema.sql")}),
                 platform::db::Error);
    EXPECT_EQ(std::filesystem::file_size(dir.file("zelk.fdb")), tamanho);
    EXPECT_EQ(Valores(dir.file("zelk.fdb")), "7");
}

}  // namespace
