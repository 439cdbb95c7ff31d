#include "platform/dataset/DataSource.h"

namespace platform::dataset {

DataSource::DataSource(Dataset& dataset)
    : m_dataset(dataset), m_self(std::make_shared<DataSource*>(this)) {
    DatasetEvents& ev = m_dataset.events();
    for (DatasetEvents::Handler* event :
         {&ev.afterOpen, &ev.afterScroll, &ev.afterPost, &ev.afterCancel, &ev.afterDelete}) {
        // The link holds the dataset's own handler and a weak view of this data source.
        *event = [own = std::move(*event), self = std::weak_ptr<DataSource*>(m_self)](Dataset& d) {
            if (own) own(d);
            if (auto s = self.lock(); s && *s) (*s)->changed();
        };
    }
}

DataSource::~DataSource() { *m_self = nullptr; }

void DataSource::changed() {
    if (onDataChange) onDataChange(nullptr);
}

}  // namespace platform::dataset
