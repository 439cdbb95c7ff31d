#pragma once

// What links a dataset to the screen that shows it: it tells its listener when the dataset's
// current row or its rows change, the way a grid learns that it must repaint or move.
//
//   ClientDataset parcelas;
//   parcelas.events().afterPost = ...;     // the dataset's own handlers first:
//   DataSource dsParcelas(parcelas);       // the data source calls them, then its listener
//   dsParcelas.onDataChange = [&](Field*) { if (parcelas.recNo() != linha) picker.hide(); };
//
// Told: after open, after a move of the cursor (also the moves of insert and delete), after
// post and after cancel. Field edits inside a row are not told (the field is always null).
// The data source chains the dataset's afterOpen, afterScroll, afterPost, afterCancel and
// afterDelete handlers that are set when it is made; a handler set on those events later
// replaces the data source's link. Once the data source is gone the dataset's events run as
// before, without it. One thread at a time, as the dataset.

#include <functional>
#include <memory>

#include "platform/dataset/Dataset.h"

namespace platform::dataset {

class DataSource {
public:
    explicit DataSource(Dataset& dataset);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    Dataset& dataset() const { return m_dataset; }

    //! Called after the dataset's own handler of the event that changed the row or the data.
    std::function<void(Field* field)> onDataChange;

private:
    void changed();

    Dataset& m_dataset;
    //! Cleared when the data source goes, so that the links it left on the dataset step aside.
    std::shared_ptr<DataSource*> m_self;
};

}  // namespace platform::dataset
