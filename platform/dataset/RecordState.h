#pragma once

// The life of a stored row, for the dataset's own sources.

#include <cstdint>
#include <limits>

#include "platform/dataset/Dataset.h"

namespace platform::dataset::detail {

enum RecordState : uint8_t {
    kUnchanged,  // as loaded or merged
    kInserted,   // logged insert
    kModified,   // logged change; its original is kept
    kDeleted,    // logged delete; still stored, no longer visible
    kGone,       // dropped without a log entry (or merged away); freed at the next compaction
};

constexpr RecordId kNoRecord = std::numeric_limits<RecordId>::max();

inline bool isAlive(uint8_t s) { return s <= kModified; }
inline bool isLogged(uint8_t s) { return s == kInserted || s == kModified || s == kDeleted; }
inline UpdateStatus toUpdateStatus(uint8_t s) {
    switch (s) {
        case kInserted:
            return UpdateStatus::Inserted;
        case kModified:
            return UpdateStatus::Modified;
        case kDeleted:
        case kGone:
            return UpdateStatus::Deleted;
        default:
            return UpdateStatus::Unmodified;
    }
}

}  // namespace platform::dataset::detail
