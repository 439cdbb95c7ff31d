// The in-memory dataset on its own: structure, cursor, editing and change log, order, filter,
// locate, events and their guards, copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Error.h"

using platform::Currency;
using platform::dataset::Dataset;
using platform::dataset::DatasetState;
using platform::dataset::Error;
using platform::dataset::FieldChange;
using platform::dataset::FieldType;
using platform::dataset::LocateOptions;
using platform::dataset::NullValueError;
using platform::dataset::RecordId;
using platform::dataset::UpdateStatus;
using platform::dataset::Value;

namespace {

// The ticket lines of a comanda: the shape the server prints print-group tickets from.
void makeTicketLines(Dataset& ds) {
    // Clearing first lets this be called on a dataset that already has fields, leaving exactly
    // these five.
    ds.fieldDefs().clear();
    ds.fieldDefs().add("IDPRODUTO", FieldType::Integer);
    ds.fieldDefs().add("QUANTIDADE", FieldType::Currency);
    ds.fieldDefs().add("DESCRICAO", FieldType::Text, 250);
    ds.fieldDefs().add("OBS", FieldType::Text, 250);
    ds.fieldDefs().add("IDGRUPO", FieldType::Integer);
    // Opens an empty dataset in this field order; every appendRecord list in this file fills
    // IDPRODUTO, QUANTIDADE, DESCRICAO, OBS and IDGRUPO by position.
    ds.createDataset();
}

// The values of one field down the visible rows, as text.
std::vector<std::string> column(Dataset& ds, const char* field) {
    std::vector<std::string> out;
    // The walk ends with eof set on the last visible row, so callers that need a given row
    // position the cursor again afterwards.
    for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.field(field).displayText());
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(Dataset, FieldsByNameAndNulls) {
    Dataset ds;
    makeTicketLines(ds);
    // Lookup by name ignores case and yields the same Field object; field throws on an unknown
    // name, while findField returns null.
    EXPECT_EQ(&ds.field("descricao"), &ds.field("DESCRICAO"));
    EXPECT_THROW(ds.field("NADA"), Error);
    EXPECT_EQ(ds.findField("nada"), nullptr);

    ds.append();
    ds.field("IDPRODUTO").setValue(7);
    ds.post();
    const auto& obs = ds.field("OBS");
    // OBS was never set, so after the post it is null: asString throws, yet displayText gives
    // empty text.
    EXPECT_TRUE(obs.isNull());
    EXPECT_THROW(obs.asString(), NullValueError);
    EXPECT_THROW(ds.field("IDGRUPO").asInteger(), NullValueError);
    // The typed getters differ on null: asInteger throws, asIntegerOr returns its fallback, and
    // asCurrency on the unset QUANTIDADE returns a default Currency.
    EXPECT_EQ(ds.field("IDGRUPO").asIntegerOr(-1), -1);
    EXPECT_EQ(ds.field("QUANTIDADE").asCurrency(), Currency());
    EXPECT_EQ(obs.displayText(), "");
    EXPECT_EQ(ds.field("IDPRODUTO").asString(), "7");

    ds.edit();
    // A field already holding 7 can be set back to null in edit, and the post keeps the null.
    ds.field("IDPRODUTO").setNull();
    ds.post();
    EXPECT_TRUE(ds.field("IDPRODUTO").isNull());
    // Not editing: "Dataset not in edit or insert mode".
    EXPECT_THROW(ds.field("IDPRODUTO").setValue(1), Error);
}

TEST(Dataset, RequiredFieldKeepsTheRowInInsert) {
    Dataset ds;
    // The fourth argument makes ID required: a post while it is null is refused.
    ds.fieldDefs().add("ID", FieldType::Integer, 0, true);
    ds.fieldDefs().add("NOME", FieldType::Text, 10);
    ds.createDataset();
    ds.append();
    ds.field("NOME").setValue("X");
    // The refused post keeps the row in Insert, so the caller can fill ID and post again without
    // losing NOME.
    EXPECT_THROW(ds.post(), Error);
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.field("ID").setValue(1);
    ds.post();
    EXPECT_EQ(ds.recordCount(), 1u);
}

TEST(Dataset, Cursor) {
    Dataset ds;
    makeTicketLines(ds);
    // An empty open dataset is at both ends at once and reports position 0.
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.recNo(), 0u);
    for (int i = 1; i <= 3; ++i)
        ds.appendRecord({i, Currency::fromInt(1), "P" + std::to_string(i)});

    ds.first();
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(ds.recNo(), 1u);
    ds.next();
    ds.next();
    EXPECT_EQ(ds.recNo(), 3u);
    EXPECT_FALSE(ds.eof());
    ds.next();  // past the last row: eof, still on the last row
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.field("IDPRODUTO").asInteger(), 3);
    ds.prior();
    EXPECT_EQ(ds.recNo(), 2u);
    // last also sets eof here, as moving past the last row does.
    ds.last();
    EXPECT_TRUE(ds.eof());
    // A position beyond the count lands on the last row: 99 becomes 3.
    ds.setRecNo(99);
    EXPECT_EQ(ds.recNo(), 3u);
    EXPECT_EQ(column(ds, "DESCRICAO"), (Names{"P1", "P2", "P3"}));
    ds.setRecNo(2);
    // A RecordId names the row itself, not its position, so it survives the reorder below and
    // gotoRecord can find it again.
    const RecordId second = ds.currentRecord();
    ds.setIndexFieldNames("DESCRICAO");  // an order change keeps the current row
    EXPECT_EQ(ds.currentRecord(), second);
    ds.first();
    EXPECT_TRUE(ds.gotoRecord(second));
    EXPECT_EQ(ds.field("DESCRICAO").asString(), "P2");
    // An empty index name drops the order and brings back arrival order.
    ds.setIndexFieldNames("");

    // Moving while editing posts a changed row and drops an untouched new one.
    ds.first();
    ds.edit();
    ds.field("DESCRICAO").setValue("X");
    // Moving with a changed row posts it first, leaving the dataset in Browse.
    ds.next();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    ds.append();
    // The appended row was never touched, so moving drops it: the count stays 3 and the first row
    // keeps the posted X.
    ds.first();
    EXPECT_EQ(ds.recordCount(), 3u);
    EXPECT_EQ(ds.field("DESCRICAO").asString(), "X");
}

TEST(Dataset, InsertGoesBeforeTheCurrentRowAppendAfterTheLast) {
    Dataset ds;
    makeTicketLines(ds);
    ds.appendRecord({1});
    ds.appendRecord({2});
    ds.first();
    ds.next();
    // With the cursor on the second row (value 2), insert places the new row before it, so 9
    // becomes position 2, while append below always adds after the last row.
    ds.insert();
    ds.field("IDPRODUTO").setValue(9);
    ds.post();
    EXPECT_EQ(ds.recNo(), 2u);
    ds.append();
    ds.field("IDPRODUTO").setValue(10);
    ds.post();
    EXPECT_EQ(column(ds, "IDPRODUTO"), (Names{"1", "9", "2", "10"}));
    // The arrival order comes back when an index is dropped.
    ds.setIndexFieldNames("IDPRODUTO");
    EXPECT_EQ(column(ds, "IDPRODUTO"), (Names{"1", "2", "9", "10"}));
    ds.setIndexFieldNames("");
    EXPECT_EQ(column(ds, "IDPRODUTO"), (Names{"1", "9", "2", "10"}));
}

// Each appendRecord is logged as one insert, so four rows give four changes until mergeChangeLog
// turns them into plain data.
TEST(Dataset, ChangeLogKeepsOriginalsUntilMergedOrCancelled) {
    Dataset ds;
    makeTicketLines(ds);
    for (int i = 1; i <= 4; ++i)
        ds.appendRecord({i, Currency::fromInt(i), "P" + std::to_string(i)});
    EXPECT_EQ(ds.changeCount(), 4u);
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0u);

    // A single-value locate moves the cursor to the row holding 2.
    ds.locate("IDPRODUTO", 2);
    ds.edit();
    ds.field("DESCRICAO").setValue("DOIS");
    ds.post();
    ds.edit();  // an edit that changes nothing is not logged
    ds.field("DESCRICAO").setValue("DOIS");
    ds.post();
    ds.locate("IDPRODUTO", 3);
    ds.edit();
    ds.field("QUANTIDADE").setValue(Currency::fromInt(30));
    ds.post();
    ds.remove();  // modified, then deleted: the delete carries the first original
    ds.locate("IDPRODUTO", 1);
    ds.remove();
    ds.appendRecord({5, Currency::fromInt(5), "P5"});
    ds.appendRecord({6});
    ds.last();
    ds.remove();  // inserted, then deleted: nothing to apply

    // Four entries remain: row 2 modified, row 3 modified then deleted, row 1 deleted, row 5
    // inserted; row 6 was inserted and deleted, so it leaves nothing.
    const std::vector<RecordId> changes = ds.changedRecords();
    ASSERT_EQ(changes.size(), 4u);
    static const struct {
        UpdateStatus status;
        const char* original;
        const char* current;
    } kExpected[] = {
        {UpdateStatus::Modified, "P2", "DOIS"},
        {UpdateStatus::Deleted, "3", "30"},
        {UpdateStatus::Deleted, "P1", "P1"},
        {UpdateStatus::Inserted, "", "P5"},
    };
    // originalValue and recordValue take a field index, not a name, so the two indexes are fetched
    // once.
    const size_t qtd = ds.field("QUANTIDADE").index(), desc = ds.field("DESCRICAO").index();
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ds.recordStatus(changes[i]), kExpected[i].status);
        // Entry 1 is row 3, whose quantity changed: its original is 3 and its current 30. The
        // deleted row 1 reads P1 both ways, and the inserted row's original reads as empty text.
        size_t f = i == 1 ? qtd : desc;
        EXPECT_EQ(ds.originalValue(changes[i], f).asString(), kExpected[i].original);
        EXPECT_EQ(ds.recordValue(changes[i], f).asString(), kExpected[i].current);
    }
    // Deleted rows leave the view, so only DOIS, P4 and P5 are walked.
    EXPECT_EQ(column(ds, "DESCRICAO"), (Names{"DOIS", "P4", "P5"}));
    ds.first();
    EXPECT_EQ(ds.updateStatus(), UpdateStatus::Modified);
    // oldValue gives the value before the logged change, P2, not the posted DOIS.
    EXPECT_EQ(ds.field("DESCRICAO").oldValue(), Value("P2"));
    ds.edit();
    ds.field("DESCRICAO").setValue("DOIS!");
    // The value before every unapplied change.
    EXPECT_EQ(ds.field("DESCRICAO").oldValue(), Value("P2"));

    // cancelUpdates drops the edit in progress as well as every logged change, restoring the four
    // original rows with their original quantities in arrival order.
    ds.cancelUpdates();
    EXPECT_EQ(ds.changeCount(), 0u);
    EXPECT_EQ(column(ds, "DESCRICAO"), (Names{"P1", "P2", "P3", "P4"}));
    EXPECT_EQ(column(ds, "QUANTIDADE"), (Names{"1", "2", "3", "4"}));

    ds.first();
    ds.remove();
    ds.append();  // a row being inserted is posted before the merge
    ds.field("DESCRICAO").setValue("P5");
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0u);
    EXPECT_EQ(column(ds, "DESCRICAO"), (Names{"P2", "P3", "P4", "P5"}));
    ds.append();  // and one being inserted is dropped by a cancel of the updates
    ds.field("DESCRICAO").setValue("P6");
    ds.cancelUpdates();
    EXPECT_EQ(column(ds, "DESCRICAO"), (Names{"P2", "P3", "P4", "P5"}));
    ds.last();
    ds.remove();
    ds.mergeChangeLog();
    ds.cancelUpdates();  // nothing left to undo
    // Once the delete is merged, cancelUpdates can't bring the row back: three rows stay.
    EXPECT_EQ(ds.recordCount(), 3u);
}

TEST(Dataset, WithoutLoggingChangesOnlyTheData) {
    Dataset ds;
    makeTicketLines(ds);
    // With logging off, edits, inserts and deletes change only the data, so cancelUpdates has
    // nothing to undo.
    ds.setLogChanges(false);
    ds.appendRecord({1});
    ds.appendRecord({2});
    ds.first();
    ds.edit();
    ds.field("IDGRUPO").setValue(3);
    ds.post();
    ds.last();
    ds.remove();
    EXPECT_EQ(ds.changeCount(), 0u);
    ds.cancelUpdates();
    // Only row 1 is left, still carrying the group 3 set while logging was off.
    EXPECT_EQ(column(ds, "IDGRUPO"), (Names{"3"}));
}

TEST(Dataset, Params) {
    Dataset ds;
    // add returns the parameter itself; at(0) and byName return the same object.
    auto& p = ds.params().add("PARAM", FieldType::Integer);
    // The text "12" is converted to the parameter's integer type; "doze" can't be converted and
    // throws.
    p.setValue("12");
    EXPECT_EQ(p.value(), Value(12));
    EXPECT_THROW(p.setValue("doze"), Error);
    EXPECT_EQ(p.asInteger(), 12);  // a refused value leaves the old one
    // A parameter added without a type takes the value given; byName ignores case, so PARAM1 finds
    // param1.
    ds.params().add("param1").setValue(Currency::fromRaw(5));
    EXPECT_EQ(ds.params().byName("PARAM1").asCurrency(), Currency::fromRaw(5));
    EXPECT_EQ(&ds.params().at(0), &p);
    EXPECT_THROW(ds.params().byName("PARAM2"), Error);
    // Only positions 0 and 1 exist, so at(2) throws.
    EXPECT_THROW(ds.params().at(2), Error);
    ds.params().byName("PARAM").setNull();
    // Unlike a field's asInteger, a null parameter reads as 0.
    EXPECT_EQ(p.asInteger(), 0);
}

TEST(Dataset, ClearEmptiesWithoutLoggingAndPlainDatasetsKeepRowsWhenClosed) {
    Dataset ds;
    makeTicketLines(ds);
    ds.appendRecord({1});
    ds.mergeChangeLog();
    // Closing and reopening a plain dataset keeps its rows.
    ds.close();
    ds.open();
    EXPECT_EQ(ds.recordCount(), 1u);
    // clear empties the rows without logging deletes, so the change count stays 0 and a reopen
    // finds nothing.
    ds.clear();
    EXPECT_EQ(ds.recordCount(), 0u);
    EXPECT_EQ(ds.changeCount(), 0u);
    ds.close();
    ds.open();
    EXPECT_TRUE(ds.isEmpty());
}

TEST(Dataset, IndexOrderIsAscendingAndStable) {
    Dataset ds;
    makeTicketLines(ds);
    // The index is set before any row arrives, so each appended row is placed by its key as it
    // comes.
    ds.setIndexFieldNames("IDGRUPO");
    static const struct {
        int group;
        const char* text;
    } kLines[] = {{5, "PIZZA"}, {2, "SUCO"}, {5, "MASSA"}, {2, "CERVEJA"}, {0, "PÃO"}};
    for (const auto& l : kLines)
        ds.appendRecord({1, Currency::fromInt(1), l.text, Value(), l.group});
    ds.append();  // a null group sorts first
    ds.field("DESCRICAO").setValue("SEM GRUPO");
    ds.post();
    // Keys in order are null, 0, 2, 2, 5, 5; equal keys keep arrival order, so SUCO precedes
    // CERVEJA and PIZZA precedes MASSA.
    EXPECT_EQ(column(ds, "DESCRICAO"),
              (Names{"SEM GRUPO", "PÃO", "SUCO", "CERVEJA", "PIZZA", "MASSA"}));

    // A changed key moves the row, after the rows of its new key.
    ds.locate("DESCRICAO", "PÃO");
    ds.edit();
    ds.field("IDGRUPO").setValue(2);
    // PÃO goes from group 0 to 2 and lands after SUCO and CERVEJA, the rows already holding 2; the
    // cursor follows it.
    ds.post();
    EXPECT_EQ(ds.field("DESCRICAO").asString(), "PÃO");
    EXPECT_EQ(column(ds, "DESCRICAO"),
              (Names{"SEM GRUPO", "SUCO", "CERVEJA", "PÃO", "PIZZA", "MASSA"}));

    // Two keys are separated by a semicolon; inside group 2 the text order gives CERVEJA, PÃO,
    // SUCO, and inside group 5 MASSA, PIZZA.
    ds.setIndexFieldNames("IDGRUPO;DESCRICAO");
    EXPECT_EQ(column(ds, "DESCRICAO"),
              (Names{"SEM GRUPO", "CERVEJA", "PÃO", "SUCO", "MASSA", "PIZZA"}));
    // An unknown field is refused and the two-key order stays in force.
    EXPECT_THROW(ds.setIndexFieldNames("NADA"), Error);
    EXPECT_EQ(ds.indexFieldNames(), "IDGRUPO;DESCRICAO");
}

TEST(Dataset, Filters) {
    Dataset ds;
    makeTicketLines(ds);
    static const struct {
        int product;
        const char* qty;
        const char* text;
        const char* obs;
        int group;
    } kLines[] = {{1, "1", "PIZZA", nullptr, 5},
                  {2, "2.5", "PIÃO", "SEM SAL", 2},
                  {3, "3", "O'BRIEN", nullptr, 2}};
    // The quantity text goes through Value to Currency, so "2.5" is stored as money; a null obs
    // becomes a null Value.
    for (const auto& l : kLines)
        ds.appendRecord({l.product, Value(l.qty).asCurrency(), l.text,
                         l.obs ? Value(l.obs) : Value(), l.group});

    // Names ignore case; a literal with * after = matches a prefix and <> is its negation; = NULL
    // matches as IS NULL; a doubled quote stands for one quote; empty text lets every row through.
    static const struct {
        const char* filter;
        std::vector<std::string> products;
    } kCases[] = {
        {"IDGRUPO = 2", {"2", "3"}},
        {"descricao = 'PI*'", {"1", "2"}},
        {"DESCRICAO <> 'PI*'", {"3"}},
        {"QUANTIDADE > 1.5 AND IDGRUPO <> 5", {"2", "3"}},
        {"QUANTIDADE >= 2.5", {"2", "3"}},
        {"OBS IS NULL", {"1", "3"}},
        {"OBS IS NOT NULL", {"2"}},
        {"OBS = NULL", {"1", "3"}},
        {"DESCRICAO = 'O''BRIEN'", {"3"}},
        {"IDGRUPO < 0", {}},
        {"", {"1", "2", "3"}},
    };
    // With filtering on, each new filter text is applied to the view at once, and recordCount
    // counts only the rows that pass.
    ds.setFiltered(true);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.filter);
        ds.setFilterText(c.filter);
        EXPECT_EQ(column(ds, "IDPRODUTO"), c.products);
        EXPECT_EQ(ds.recordCount(), c.products.size());
    }
    // Rejected at parse time: a field with no operator, an operator with no operand, an unclosed
    // quote, an OR, and an unknown operator.
    for (const char* bad :
         {"IDGRUPO", "IDGRUPO = ", "IDGRUPO = 'x", "IDGRUPO = 2 OR IDGRUPO = 5", "A ~ 1"})
        EXPECT_THROW(ds.setFilterText(bad), Error) << bad;
    // A literal that does not suit its field fails when the rows are filtered; the filter in
    // force stays.
    ds.setFilterText("IDGRUPO = 5");
    EXPECT_THROW(ds.setFilterText("QUANTIDADE = 'abc'"), Error);
    EXPECT_EQ(ds.filterText(), "IDGRUPO = 5");
    EXPECT_EQ(column(ds, "IDPRODUTO"), (Names{"1"}));

    // A row that no longer passes leaves the view when posted.
    ds.setFilterText("IDGRUPO = 2");
    // Product 2 is the first row in group 2; setting it to group 9 makes it fail the filter when
    // posted, and the cursor ends on product 3.
    ds.first();
    ds.edit();
    ds.field("IDGRUPO").setValue(9);
    ds.post();
    EXPECT_EQ(ds.recordCount(), 1u);
    EXPECT_EQ(ds.field("IDPRODUTO").asInteger(), 3);
    // With filtering off, all three rows are counted again, product 2 still in group 9.
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 3u);

    // A predicate reads the candidate row; it cannot change the dataset.
    ds.setFilter([](Dataset& d) { return d.field("IDPRODUTO").asInteger() != 1; });
    ds.setFiltered(true);
    EXPECT_EQ(column(ds, "IDPRODUTO"), (Names{"2", "3"}));
    // setFilter runs the new predicate at once, so one that calls edit fails on the spot and the
    // earlier predicate stays in force.
    EXPECT_THROW(ds.setFilter([](Dataset& d) {
        d.edit();
        return true;
    }),
                 Error);
    EXPECT_EQ(column(ds, "IDPRODUTO"), (Names{"2", "3"}));  // the failed filter was not taken
}

TEST(Dataset, LocateAndLookup) {
    Dataset ds;
    makeTicketLines(ds);
    ds.appendRecord({10, Currency::fromInt(1), "ÁGUA MINERAL", Value(), 2});
    // A raw value of 25000 is 2.5, which is why the 2.5 case below finds product 11.
    ds.appendRecord({11, Currency::fromRaw(25000), "agua de coco", "GELADA", 2});
    ds.appendRecord({12, Currency::fromInt(1), "SUCO", Value(), 3});
    // Two rows share product 12 with groups 3 and 4, so a locate on the product alone shows which
    // of them is found first, and the two-field case tells them apart.
    ds.appendRecord({12, Currency::fromInt(2), "SUCO", Value(), 4});

    // Text "11" matches the integer 11, and a double 2.5 matches the money 2.5. Ignoring case
    // folds the accented capital, so "água mineral" finds product 10. "AGUA" as a prefix skips
    // ÁGUA and finds "agua de coco".
    static const struct {
        const char* fields;
        std::vector<Value> values;
        LocateOptions options;
        int product;  // 0: not found
        int group;
    } kCases[] = {
        {"IDPRODUTO", {12}, {}, 12, 3},
        {"IDPRODUTO", {"11"}, {}, 11, 2},
        {"IDPRODUTO;IDGRUPO", {12, 4}, {}, 12, 4},
        {"DESCRICAO", {"água mineral"}, {}, 0, 0},
        {"DESCRICAO", {"água mineral"}, {.caseInsensitive = true}, 10, 2},
        {"DESCRICAO", {"AGUA"}, {.caseInsensitive = true, .partialKey = true}, 11, 2},
        {"DESCRICAO", {"SU"}, {}, 0, 0},
        {"DESCRICAO", {"SU"}, {.partialKey = true}, 12, 3},
        {"DESCRICAO", {"SUCO DE UVA"}, {.partialKey = true}, 0, 0},
        {"OBS", {Value()}, {}, 10, 2},
        {"OBS;IDPRODUTO", {Value(), 12}, {}, 12, 3},
        {"QUANTIDADE", {2.5}, {}, 11, 2},
        {"QUANTIDADE", {Currency::fromInt(2)}, {}, 12, 4},
        {"IDPRODUTO", {99}, {}, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.values[0].asString());
        // Starting from the last row shows both outcomes: IDPRODUTO 12 still finds the group-3 row
        // earlier on, and a miss leaves the cursor at 4.
        ds.last();
        bool found = ds.locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.product != 0);
        if (found) {
            EXPECT_EQ(ds.field("IDPRODUTO").asInteger(), c.product);
            EXPECT_EQ(ds.field("IDGRUPO").asInteger(), c.group);
        } else {
            EXPECT_EQ(ds.recNo(), 4u);  // the cursor stays
        }
    }
    // Fewer values than fields throws, and so does text that can't become an integer.
    EXPECT_THROW(ds.locate("IDPRODUTO;IDGRUPO", Value(12)), Error);
    EXPECT_THROW(ds.locate("IDPRODUTO", "doze"), Error);

    ds.first();
    // lookup returns the result field of the matching row without moving the cursor, which stays
    // at 1; no match gives a null Value.
    EXPECT_EQ(ds.lookup("IDPRODUTO;IDGRUPO", {12, 4}, "QUANTIDADE"), Value(Currency::fromInt(2)));
    EXPECT_TRUE(ds.lookup("IDPRODUTO", {99}, "QUANTIDADE").isNull());
    EXPECT_EQ(ds.recNo(), 1u);
}

TEST(Dataset, EventsRunInOrder) {
    Dataset ds;
    makeTicketLines(ds);
    std::vector<std::string> log;
    // Each call returns a handler that logs the given name; the name is a literal, so capturing
    // the pointer is enough.
    auto record = [&log](const char* name) {
        return [&log, name](Dataset&) { log.push_back(name); };
    };
    auto& ev = ds.events();
    ev.beforeOpen = record("beforeOpen");
    ev.afterOpen = record("afterOpen");
    ev.beforeClose = record("beforeClose");
    ev.afterClose = record("afterClose");
    ev.beforeInsert = record("beforeInsert");
    // The default is set inside onNewRecord, so the new row still counts as unmodified, as the
    // check after append shows.
    ev.onNewRecord = [&log](Dataset& d) {
        log.push_back("onNewRecord");
        d.field("IDGRUPO").setValue(1);  // a default: the row stays unmodified
    };
    ev.afterInsert = record("afterInsert");
    ev.beforeEdit = record("beforeEdit");
    ev.afterEdit = record("afterEdit");
    ev.beforePost = record("beforePost");
    ev.afterPost = record("afterPost");
    ev.beforeCancel = record("beforeCancel");
    ev.afterCancel = record("afterCancel");
    ev.beforeDelete = record("beforeDelete");
    ev.afterDelete = record("afterDelete");
    ev.afterScroll = record("afterScroll");
    ds.field("DESCRICAO").events().onValidate = [&log](const FieldChange& c) {
        log.push_back("onValidate " + c.oldValue.asString() + ">" + c.newValue.asString());
    };
    ds.field("DESCRICAO").events().onChange = [&log](const FieldChange& c) {
        log.push_back("onChange " + c.oldValue.asString() + ">" + c.field.asString());
    };

    ds.append();
    EXPECT_FALSE(ds.modified());
    ds.field("DESCRICAO").setValue("A");
    ds.post();
    ds.edit();
    ds.field("DESCRICAO").setValue("B");
    ds.cancel();
    ds.append();
    ds.first();  // drops the untouched new row
    ds.remove();
    ds.close();
    ds.open();

    // The default set on IDGRUPO logs nothing, since only DESCRICAO has field handlers. Moving off
    // the untouched row logs a cancel and then afterScroll. Removing the only row and reopening
    // the now empty dataset log no afterScroll.
    const std::vector<std::string> expected = {
        "beforeInsert",   "onNewRecord",  "afterInsert",  "afterScroll",  "onValidate >A",
        "onChange >A",    "beforePost",   "afterPost",    "beforeEdit",   "afterEdit",
        "onValidate A>B", "onChange A>B", "beforeCancel", "afterCancel",  "beforeInsert",
        "onNewRecord",    "afterInsert",  "afterScroll",  "beforeCancel", "afterCancel",
        "afterScroll",    "beforeDelete", "afterDelete",  "beforeClose",  "afterClose",
        "beforeOpen",     "afterOpen"};
    EXPECT_EQ(log, expected);
}

// A handler that throws leaves the dataset as the operation found it.
TEST(Dataset, ThrowingHandlersLeaveTheDatasetConsistent) {
    Dataset ds;
    makeTicketLines(ds);
    ds.appendRecord({1, Currency::fromInt(1), "A"});

    bool refuse = true;
    ds.events().beforePost = [&refuse](Dataset&) {
        // Throwing from beforePost is how a handler refuses the post.
        if (refuse) throw Error("recusado");
    };
    ds.edit();
    ds.field("DESCRICAO").setValue("B");
    EXPECT_THROW(ds.post(), Error);
    // The refused post leaves the row in Edit with B kept, and logs nothing beyond the earlier
    // insert.
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(ds.field("DESCRICAO").asString(), "B");
    EXPECT_EQ(ds.changeCount(), 1u);  // only the first insert
    EXPECT_THROW(ds.next(), Error);   // moving would post: it fails the same way
    refuse = false;
    ds.post();
    EXPECT_EQ(ds.field("DESCRICAO").asString(), "B");

    ds.events().onNewRecord = [](Dataset&) { throw Error("sem"); };
    // A throwing onNewRecord undoes the append: the dataset is back in Browse with one row.
    EXPECT_THROW(ds.append(), Error);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.recordCount(), 1u);
    // Assigning nullptr removes the handler, so later appends run without it.
    ds.events().onNewRecord = nullptr;

    ds.field("IDGRUPO").events().onValidate = [](const FieldChange& c) {
        // A throw in onValidate refuses the new value before it is stored, so IDGRUPO keeps 4.
        if (c.newValue.asInt64() < 0) throw Error("negativo");
    };
    ds.edit();
    ds.field("IDGRUPO").setValue(4);
    EXPECT_THROW(ds.field("IDGRUPO").setValue(-1), Error);
    EXPECT_EQ(ds.field("IDGRUPO").asInteger(), 4);
    ds.post();

    ds.events().beforeDelete = [](Dataset&) { throw Error("não"); };
    // A throwing beforeDelete keeps the row.
    EXPECT_THROW(ds.remove(), Error);
    EXPECT_EQ(ds.recordCount(), 1u);
    ds.events().beforeDelete = nullptr;

    ds.events().beforeOpen = [](Dataset&) { throw Error("fechado"); };
    ds.close();
    // A throwing beforeOpen leaves the dataset closed, and reading a field then throws.
    EXPECT_THROW(ds.open(), Error);
    EXPECT_FALSE(ds.active());
    EXPECT_THROW(ds.field("IDGRUPO").value(), Error);  // a closed dataset has no row to read
}

TEST(Dataset, NestedFieldChangesAreBounded) {
    Dataset ds;
    ds.fieldDefs().add("QUANTIDADE", FieldType::Float);
    ds.fieldDefs().add("QUANTIDADEANTERIOR", FieldType::Float);
    ds.fieldDefs().add("QUANTIDADESALDO", FieldType::Float);
    ds.createDataset();
    auto& qtd = ds.field("QUANTIDADE");
    // The return clamp: out of range becomes the available quantity, which runs the handler
    // again for it.
    int runs = 0;
    // Setting 5 with 3 available clamps to 3, and that assignment runs the handler a second time.
    // The second run sees 3, within range, and sets the balance to 3 - 3 = 0, so the handler runs
    // twice.
    qtd.events().onChange = [&](const FieldChange& c) {
        ++runs;
        double q = c.newValue.asDouble(), available = ds.field("QUANTIDADEANTERIOR").asFloat();
        if (q > available || q < 0)
            c.field.setValue(available);
        else
            ds.field("QUANTIDADESALDO").setValue(available - q);
    };
    ds.append();
    ds.field("QUANTIDADEANTERIOR").setValue(3.0);
    qtd.setValue(5.0);
    EXPECT_EQ(qtd.asFloat(), 3.0);
    EXPECT_EQ(ds.field("QUANTIDADESALDO").asFloat(), 0.0);
    EXPECT_EQ(runs, 2);
    ds.post();

    // A handler that sets its own field for ever stops at the bound with an error, and the
    // row stays in edit with a value the field could hold.
    runs = 0;
    // Each run sets one more than it was given, so run n stores n and asks for n + 1. At
    // kMaxEventDepth the next assignment is refused, and the field keeps kMaxEventDepth.
    qtd.events().onChange = [&](const FieldChange& c) {
        ++runs;
        c.field.setValue(c.newValue.asDouble() + 1);
    };
    ds.edit();
    EXPECT_THROW(qtd.setValue(1.0), Error);
    EXPECT_EQ(runs, Dataset::kMaxEventDepth);
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(qtd.asFloat(), Dataset::kMaxEventDepth);
    qtd.events().onChange = nullptr;
    qtd.setValue(2.0);  // the bound resets once the handlers have unwound
    ds.post();
    EXPECT_EQ(qtd.asFloat(), 2.0);

    // The same bound holds for dataset events that set each other off.
    ds.events().afterScroll = [](Dataset& d) { d.first(); };
    EXPECT_THROW(ds.first(), Error);
    ds.events().afterScroll = nullptr;
    // With the handler gone, first succeeds, showing the depth was reset.
    ds.first();
}

TEST(Dataset, CurrencyAndDecimalsStayExact) {
    Dataset ds;
    ds.fieldDefs().add("PARCELA", FieldType::Integer);
    ds.fieldDefs().add("TOTAL", FieldType::Currency);
    ds.fieldDefs().addDecimal("VALOR", 18, 3);
    ds.createDataset();
    ds.append();
    // Ten additions of raw 1000 make raw 10000, which equals 1, so a raw unit is one
    // ten-thousandth.
    for (int i = 0; i < 10; ++i)
        ds.field("TOTAL").setValue(ds.field("TOTAL").asCurrency() + Currency::fromRaw(1000));
    EXPECT_EQ(ds.field("TOTAL").asCurrency(), Currency::fromInt(1));
    // The installment quota of 100 over 3, assigned to a field of three decimals.
    ds.field("VALOR").setValue(Currency::fromInt(100) / Currency::fromInt(3));
    // 100 / 3 is 33.3333 as money; the field keeps three decimals, so it holds 33.333 (raw
    // 333330), shown with a comma.
    EXPECT_EQ(ds.field("VALOR").asCurrency(), Currency::fromRaw(333330));
    EXPECT_EQ(ds.field("VALOR").asString(), "33,333");
    // 66.6667 over two is 33.3334 as money (ties to even), 33.333 at the field's scale.
    ds.field("VALOR").setValue(Currency::fromRaw(666667) / Currency::fromInt(2));
    EXPECT_EQ(ds.field("VALOR").asCurrency(), Currency::fromRaw(333330));
    // Text with a comma as decimal separator is parsed; cutting 1234567890123,4565 to three
    // decimals is a tie, kept at the even 456.
    ds.field("VALOR").setValue("1234567890123,4565");
    EXPECT_EQ(ds.field("VALOR").asString(), "1234567890123,456");
    ds.post();
}

TEST(Dataset, WholeRowsAndCopies) {
    Dataset source;
    makeTicketLines(source);
    source.appendRecord({1, Currency::fromInt(2), "PIZZA", "SEM CEBOLA", 5});
    source.appendRecord({2, Currency::fromInt(1), "SUCO", Value(), 2});
    // values returns the current row's values in the order the names are listed; the last appended
    // row is current, giving 2 and SUCO.
    EXPECT_EQ(source.values("IDGRUPO;descricao"), (std::vector<Value>{2, "SUCO"}));
    EXPECT_EQ(source.values().size(), 5u);

    // A table with some of the columns, in another order, plus one of its own.
    Dataset target;
    // The size of 3 cuts text to three characters, so PIZZA is stored as PIZ.
    target.fieldDefs().add("DESCRICAO", FieldType::Text, 3);
    target.fieldDefs().add("IDGRUPO", FieldType::LargeInt);
    target.fieldDefs().add("EXTRA", FieldType::Boolean);
    target.createDataset();
    for (source.first(); !source.eof(); source.next()) {
        target.append();
        // Only fields with the same name are copied, DESCRICAO and IDGRUPO, giving 2; EXTRA is
        // left alone.
        EXPECT_EQ(target.assignFieldsByName(source), 2u);
        target.post();
    }
    EXPECT_EQ(column(target, "DESCRICAO"), (Names{"PIZ", "SUC"}));
    target.first();
    target.edit();
    // Names may come in any order; each value goes to the field named in the same position.
    target.setValues("EXTRA;IDGRUPO", {Value::boolean(true), 7});
    target.post();
    EXPECT_EQ(target.values(), (std::vector<Value>{"PIZ", 7, Value::boolean(true)}));
    // Two values for one name is a count mismatch and throws.
    EXPECT_THROW(target.setValues("EXTRA", {1, 2}), Error);

    // A failing appendRecord leaves no row behind.
    EXPECT_THROW(target.appendRecord({"X", "não é número"}), Error);
    EXPECT_EQ(target.state(), DatasetState::Browse);
    EXPECT_EQ(target.recordCount(), 2u);

    Dataset copy;
    // copyData follows the source's current order, so group 2 (SUCO) comes before group 5 (PIZZA),
    // and the copy starts with no logged changes.
    source.setIndexFieldNames("IDGRUPO");
    copy.copyData(source);
    EXPECT_EQ(copy.fieldCount(), 5u);
    EXPECT_EQ(copy.changeCount(), 0u);
    EXPECT_EQ(column(copy, "DESCRICAO"), (Names{"SUCO", "PIZZA"}));
    // copyStructure replaces the fields with the target's three and leaves no rows.
    copy.copyStructure(target);
    EXPECT_EQ(copy.fieldCount(), 3u);
    EXPECT_TRUE(copy.isEmpty());
}

// A reader such as a report walks the rows by position without moving the cursor.
TEST(Dataset, ValuesByPositionFollowTheOrder) {
    Dataset ds;
    makeTicketLines(ds);
    ds.appendRecord({1, Currency::fromInt(1), "B", Value(), 5});
    ds.appendRecord({2, Currency::fromInt(1), "A", Value(), 2});
    // By group, A (group 2) comes first and B (group 5) second.
    ds.setIndexFieldNames("IDGRUPO");
    ds.last();
    const size_t desc = ds.field("DESCRICAO").index();
    // valueAt reads by position in the current order; position 2 is past the end and gives null
    // instead of throwing.
    EXPECT_EQ(ds.valueAt(0, desc), Value("A"));
    EXPECT_EQ(ds.valueAt(1, desc), Value("B"));
    EXPECT_TRUE(ds.valueAt(2, desc).isNull());
    // Reading by position left the cursor on the last row.
    EXPECT_EQ(ds.recNo(), 2u);
}

TEST(Dataset, FieldsOutliveAChangeOfStructure) {
    Dataset ds;
    makeTicketLines(ds);
    // References are taken before the structure changes, so the checks below compare the same
    // objects.
    auto& group = ds.field("IDGRUPO");
    auto& obs = ds.field("OBS");
    int changes = 0;
    group.events().onChange = [&changes](const FieldChange&) { ++changes; };
    ds.close();
    ds.fieldDefs().clear();
    ds.fieldDefs().add("idgrupo", FieldType::Integer);
    // The field is recreated as lowercase idgrupo, but the same Field object comes back with its
    // onChange handler still attached, so the append below counts one change.
    ds.createDataset();
    EXPECT_EQ(&ds.field("IDGRUPO"), &group);
    ds.appendRecord({3});
    EXPECT_EQ(changes, 1);
    // OBS is no longer in the structure: its object still exists but is unbound, and reading it
    // throws.
    EXPECT_FALSE(obs.bound());
    EXPECT_THROW(obs.value(), Error);
}

TEST(Dataset, ReadOnlyAndStates) {
    Dataset ds;
    // With no field definitions, neither open nor createDataset can proceed.
    EXPECT_THROW(ds.open(), Error);  // no structure yet
    EXPECT_THROW(ds.createDataset(), Error);
    makeTicketLines(ds);
    ds.setReadOnly(true);
    EXPECT_THROW(ds.append(), Error);
    ds.setReadOnly(false);
    // There is no row to remove, so remove throws.
    EXPECT_THROW(ds.remove(), Error);  // empty
    ds.edit();                         // on an empty dataset: a new row
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.remove();  // drops the new row
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    ds.field("OBS").setReadOnly(true);
    ds.append();
    // A read-only field refuses a value even while its row is being inserted.
    EXPECT_THROW(ds.field("OBS").setValue("x"), Error);
    ds.cancel();
}
