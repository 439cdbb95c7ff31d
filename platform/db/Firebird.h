#pragma once

// How this layer speaks to Firebird's object interface: the entry points, a status of its own
// for each run of calls, failures turned into db::Error, and one holder that owns an interface
// reference and ends it the way its kind wants when it goes. Only the files of platform/db
// include this header; the rest of the program sees Query, Connection and Transaction.
//
//     fbCall([&](Firebird::ThrowStatusWrapper* s) {
//         FbRef<Firebird::IMessageMetadata> meta(statement->getOutputMetadata(s));  // released
//         FbRef<Firebird::IResultSet> rows(statement->openCursor(s, tra, ...));     // closed
//         while (rows->fetchNext(s, buffer) == Firebird::IStatus::RESULT_OK) ...
//         rows->close(s);   // a call that ends the object itself ...
//         rows.disown();    // ... leaves the holder nothing to end
//     });

#include <firebird/Interface.h>

#include <utility>

namespace platform::db {

//! Firebird's entry points, loaded once per process.
Firebird::IMaster* master();
Firebird::IUtil* util();
//! Turns a Firebird failure into Error (UnreachableError when the connection was lost) and
//! throws it.
[[noreturn]] void rethrow(const Firebird::FbException& e);

//! A throwing status of its own, disposed when it goes.
class Status : public Firebird::ThrowStatusWrapper {
public:
    Status() : Firebird::ThrowStatusWrapper(master()->getStatus()) {}
    ~Status() { dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
};

//! Calls a Firebird function with a throwing status and turns its failures into Error.
template <typename F>
auto fbCall(F&& f) {
    try {
        Status status;
        return f(&status);
    } catch (const Firebird::FbException& e) {
        rethrow(e);
    }
}

// How an interface that is still live is ended when its holder lets it go. A kind whose ending
// can fail (the connection is gone) is released all the same. Never throws.
void endRef(Firebird::IAttachment* attachment) noexcept;     // detached
void endRef(Firebird::ITransaction* transaction) noexcept;   // rolled back
void endRef(Firebird::IStatement* statement) noexcept;       // freed
void endRef(Firebird::IResultSet* cursor) noexcept;          // closed
void endRef(Firebird::IBlob* blob) noexcept;                 // cancelled (a new blob is dropped)
void endRef(Firebird::IMessageMetadata* metadata) noexcept;  // released
void endRef(Firebird::IMetadataBuilder* builder) noexcept;   // released
void endRef(Firebird::IProvider* provider) noexcept;         // released
void endRef(Firebird::IXpbBuilder* builder) noexcept;        // disposed

//! Owns one Firebird interface reference and ends it (see endRef) when it goes. Move-only.
template <class T>
class FbRef {
public:
    FbRef() = default;
    explicit FbRef(T* ref) noexcept : m_ref(ref) {}
    ~FbRef() { reset(); }
    FbRef(FbRef&& other) noexcept : m_ref(std::exchange(other.m_ref, nullptr)) {}
    FbRef& operator=(FbRef&& other) noexcept {
        if (this != &other) {
            reset();
            m_ref = std::exchange(other.m_ref, nullptr);
        }
        return *this;
    }
    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;

    T* get() const { return m_ref; }
    T* operator->() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }

    //! Ends the reference held, if any, and holds `ref` instead.
    void reset(T* ref = nullptr) noexcept {
        if (m_ref) endRef(m_ref);
        m_ref = ref;
    }
    //! Lets the reference go without ending it: after a call that ended the object itself
    //! (commit, close, free, detach), which Firebird follows by releasing it.
    T* disown() noexcept { return std::exchange(m_ref, nullptr); }

private:
    T* m_ref = nullptr;
};

}  // namespace platform::db
