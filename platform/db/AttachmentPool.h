#pragma once

// The process's attachments kept for reuse, by their full parameter list: an attach costs tens
// of milliseconds (over TCP), a page of rows a fraction of one. Thread-safe.
//
//     std::unique_ptr<Attachment> a = acquire(params);   // pooled when one is idle, else new
//     ... statements on *a ...
//     release(std::move(a));                             // back for the next caller
//
// Connection does this when it opens and closes; setPoolingEnabled and clearPool (declared in
// Connection.h) switch and empty the pool.

#include <memory>

#include "platform/db/Attachment.h"
#include "platform/db/ConnectionParams.h"

namespace platform::db {

//! A pooled attachment for the parameters, or a new one. An idle attachment that has not been
//! used for a few seconds is pinged first, so a restarted server costs a ping, not a failed
//! call. Throws Error when attaching fails.
std::unique_ptr<Attachment> acquire(const ConnectionParams& params);
//! Hands an attachment back to the pool (or detaches it when it is broken or not wanted).
void release(std::unique_ptr<Attachment> attachment);

}  // namespace platform::db
