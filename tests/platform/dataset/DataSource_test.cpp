// The data source tells its listener of every change of the current row or of the rows, after
// the dataset's own handlers, and steps aside when it goes.

#include "platform/dataset/DataSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::dataset::Dataset;
using platform::dataset::DataSource;
using platform::dataset::Field;
using platform::dataset::FieldType;

// Each step runs against the same data source, and only whether the count rose is compared, not by
// how much, so a step that notifies twice still passes and one step's notices can't hide another's
// silence.
TEST(DataSource, ToldOfOpenMovesPostCancelAndDelete) {
    Dataset d;
    d.fieldDefs().add("N", FieldType::Integer);
    std::vector<std::string> ordem;
    d.events().afterPost = [&](Dataset&) { ordem.push_back("afterPost"); };
    DataSource ds(d);
    int vezes = 0;
    // Every notice in these steps carries a null field, since the cursor or the rows changed
    // rather than one field; the check runs on each call.
    ds.onDataChange = [&](Field* f) {
        EXPECT_EQ(f, nullptr);
        ++vezes;
        ordem.push_back("change");
    };

    static const struct {
        const char* passo;
        void (*faz)(Dataset&);
        bool avisa;
    } kCases[] = {
        {"open", [](Dataset& x) { x.createDataset(); }, true},
        {"append and post", [](Dataset& x) { x.appendRecord({1}); }, true},
        {"edit a field",
         [](Dataset& x) {
             // Entering edit and setting one field are expected to raise no notice, while the
             // cancel that follows is expected to raise one.
             x.edit();
             x.field("N").setValue(2);
         },
         false},
        {"cancel", [](Dataset& x) { x.cancel(); }, true},
        {"move", [](Dataset& x) { x.first(); }, true},
        {"delete", [](Dataset& x) { x.remove(); }, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.passo);
        const int antes = vezes;
        c.faz(d);
        // The count taken before each step isolates that step, so a notice left over from an
        // earlier step can't satisfy a later one.
        EXPECT_EQ(vezes > antes, c.avisa);
    }
    // The dataset's own handler ran first.
    const auto post = std::find(ordem.begin(), ordem.end(), "afterPost");
    ASSERT_NE(post, ordem.end());
    // Dereferencing the next entry is sound only because the assert above stops the test when no
    // afterPost was logged.
    EXPECT_EQ(*(post + 1), "change");
}

// The source lives only inside the inner block; after it is gone the dataset's own afterPost must
// still run and the source's handler must not.
TEST(DataSource, GoneItLeavesTheDatasetsHandlersWorking) {
    Dataset d;
    d.fieldDefs().add("N", FieldType::Integer);
    int posts = 0, avisos = 0;
    d.events().afterPost = [&](Dataset&) { ++posts; };
    {
        DataSource ds(d);
        ds.onDataChange = [&](Field*) { ++avisos; };
        d.createDataset();
        d.appendRecord({1});
    }
    // The count is taken after the block so that only notices raised after the source was
    // destroyed are compared.
    const int avisosAntes = avisos;
    d.appendRecord({2});
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(avisos, avisosAntes);
}

}  // namespace
