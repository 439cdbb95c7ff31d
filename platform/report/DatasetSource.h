#pragma once

// The rows of an in-memory dataset as a report's data source, read where the dataset stands
// when the report runs: its visible rows in their current order, its fields by name.
//
//   QueryDataset empresa(connection);
//   empresa.setSQL("SELECT * FROM EMPRESA WHERE CODIGO = :PARAM");
//   report.setDataset("frxDBDataset1", std::make_shared<DatasetSource>(empresa));
//   empresa.open();                  // reopened between runs: the report sees the new rows
//   report.prepare();

#include <string>

#include "platform/report/DataSource.h"

namespace platform::dataset {
class Dataset;
}

namespace platform::report {

class DatasetSource : public DataSource {
public:
    //! The dataset must outlive the source. A closed dataset has no fields and no rows.
    explicit DatasetSource(const dataset::Dataset& dataset) : m_dataset(dataset) {}

    int fieldCount() const override;
    const std::string& fieldName(int field) const override;
    FieldType fieldType(int field) const override;
    int rowCount() const override;
    //! Decimal numbers of up to four decimals come as money, wider ones as doubles; times and
    //! dates as dates; blobs as their bytes; a row or field out of range reads as null.
    Value value(int row, int field) const override;

private:
    const dataset::Dataset& m_dataset;
};

}  // namespace platform::report
