#pragma once

// The JSON form in which transfer objects travel: each object is {"type", "id", "fields"}, with
// "type" the unit-qualified class name, "id" its serial number within one JSON value (depth
// first) and "fields" one member per field in declaration order. Each transfer class lists its
// fields once, in its static template Campos(visitor, objects...); the writer, the reader and
// the deep copy below are visitors of that list.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "platform/money/Currency.h"
#include "platform/rest/BodyBudget.h"
#include "platform/rest/Json.h"
#include "platform/text/Text.h"

//! A JSON value that does not follow the transfer form, or a transfer object that cannot be
//! written as JSON.
class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace transfer {

using JsonWriter = platform::rest::JsonWriter;

//! Money as JSON number text: "." as mark, at most 15 significant digits (rounded half away
//! from zero from the exact value), no trailing zeros ("12.5", "3", "0.0001").
std::string moneyText(platform::Currency value);
//! A day count as JSON number text, like money: at most 15 significant digits, no trailing
//! zeros, a whole number for a date without time. Throws TransferError for NaN or infinity.
std::string dateText(platform::DateTime value);
using platform::text::isValidUtf8;

//! Whether the name is the "type" of one of the transfer classes.
bool isTransferClass(std::string_view type);

// Field conversions of the reader; each throws TransferError naming the field on a value that
// cannot be converted. JSON null gives the field's empty value. Integers take a whole number in
// 32-bit range or its decimal text; money (rounded to four decimals, ties to even) and dates a
// number or number text with "." as mark (dates within the years 1 to 9999); flags only true
// or false; text a string or a number.
int32_t readInteger(const platform::rest::JsonValue& value, std::string_view field);
platform::Currency readMoney(const platform::rest::JsonValue& value, std::string_view field);
platform::DateTime readDate(const platform::rest::JsonValue& value, std::string_view field);
bool readFlag(const platform::rest::JsonValue& value, std::string_view field);
std::string readText(const platform::rest::JsonValue& value, std::string_view field);

//! Parses JSON text for the from-JSON routines; throws TransferError when it is no JSON.
platform::rest::JsonDocument parseJson(std::string_view text);

//! Writes objects in the JSON form, numbering them depth first from 1, onto the end of a text.
//! One instance per JSON value. Also the field visitor of Campos. The form is fixed, so it is
//! written straight into the text: texts are escaped as rapidjson's writer escapes them (the
//! quote, the backslash and the control characters; \b \t \n \f \r by name, the others as
//! \u00XX), and everything else goes as it is.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : m_out(out) {}

    template <class T>
    void object(const T& obj) {
        m_out += "{\"type\":";
        string(T::kTipo);
        m_out += ",\"id\":";
        integer(m_nextId++);
        m_out += ",\"fields\":{";
        m_first = true;
        T::Campos(*this, obj);
        m_out += "}}";
        // Back among the fields of the object whose list holds this one.
        m_first = false;
    }

    void operator()(const char* name, int32_t value);
    void operator()(const char* name, const std::string& value);
    void operator()(const char* name, platform::Currency value);
    void operator()(const char* name, bool value);
    //! Dates: the only double-typed fields of the transfer classes.
    void operator()(const char* name, platform::DateTime value);

    template <class T>
    void operator()(const char* name, const std::vector<std::unique_ptr<T>>& list) {
        key(name);
        m_out += '[';
        // A reader that fails half-way may leave empty entries; they travel as null.
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) m_out += ',';
            if (list[i])
                object(*list[i]);
            else
                m_out += "null";
        }
        m_out += ']';
    }

private:
    //! The separator before a field, then its name and the colon.
    void key(const char* name);
    void string(std::string_view text);
    void integer(int32_t value);

    std::string& m_out;
    int m_nextId = 1;
    bool m_first = true;  // no field of the current object written yet
};

// Room for a page of rows from the start: grown from a few bytes, a page of products would be
// copied over ten times on its way.
inline constexpr size_t kFirstCapacity = 16 * 1024;

//! The JSON text of a holder, or "null" without one.
template <class T>
std::string toJsonText(const T* holder) {
    if (!holder) return "null";
    std::string text;
    text.reserve(kFirstCapacity);
    ObjectWriter(text).object(*holder);
    return text;
}

//! The JSON value of a holder, or null without one, written into the writer as one value. On
//! TransferError nothing has been written, so the caller can write null in its place.
template <class T>
void writeValue(const T* holder, JsonWriter& writer) {
    if (!holder) {
        writer.Null();
        return;
    }
    const std::string text = toJsonText(holder);
    writer.RawValue(text.data(), text.size(), rapidjson::kObjectType);
}

//! Deep copy of a transfer object, its lists included.
template <class T>
std::unique_ptr<T> clone(const T& source);

struct FieldCopier {
    template <class X>
    void operator()(const char*, X& target, const X& source) {
        target = source;
    }
    template <class T>
    void operator()(const char*, std::vector<std::unique_ptr<T>>& target,
                    const std::vector<std::unique_ptr<T>>& source) {
        target.clear();
        target.reserve(source.size());
        for (const auto& item : source) target.push_back(item ? clone(*item) : nullptr);
    }
};

template <class T>
std::unique_ptr<T> clone(const T& source) {
    auto copy = std::make_unique<T>();
    FieldCopier copier;
    T::Campos(copier, *copy, source);
    return copy;
}

//! Reads one JSON value in the JSON form into new objects. One instance per JSON value: it
//! keeps the objects read so far by their "id" so that a later "ref" can stand for them.
//! Inside a request's handler the objects count against the request's memory as they are made
//! (an object with every field at its default comes from a few bytes of JSON); reading stops
//! with platform::rest::MemoryRefused when they do not fit.
class ObjectReader {
public:
    //! The holder of class T, or nullptr for JSON null; throws TransferError otherwise.
    template <class T>
    std::unique_ptr<T> root(const platform::rest::JsonValue& value) {
        if (value.IsNull()) return nullptr;
        return object<T>(value);
    }

    //! One object of class T: a full object or a "ref" to one read before.
    template <class T>
    std::unique_ptr<T> object(const platform::rest::JsonValue& value) {
        if (!value.IsObject()) throw TransferError(std::string(T::kTipo) + ": not a JSON object");
        checkMembers(value, T::kTipo);
        checkType(value, T::kTipo);
        auto id = value.FindMember("id");
        if (id == value.MemberEnd()) {
            // This system's lists never hold one object twice, so a "ref" gives a copy of the
            // object read before: each list keeps sole ownership of its objects.
            return clone(*static_cast<const T*>(referenced(value, T::kTipo)));
        }
        int64_t serial = readId(id->value, "id");
        const size_t before = m_built + m_copied;
        const size_t bytesBefore = m_bytes;
        ++m_built;
        auto fields = value.FindMember("fields");
        if (fields == value.MemberEnd() || !fields->value.IsObject())
            throw TransferError(std::string(T::kTipo) + ": \"fields\" missing or not an object");
        auto obj = std::make_unique<T>();
        charge(sizeof(T));
        // Fields already set, by their place in Campos: a field given twice (in any letter
        // case) is refused before its second value can replace the first, whose objects a
        // later "ref" may still name.
        uint64_t set = 0;
        for (auto m = fields->value.MemberBegin(); m != fields->value.MemberEnd(); ++m) {
            std::string_view name(m->name.GetString(), m->name.GetStringLength());
            FieldSetter setter{*this, name, m->value, set};
            T::Campos(setter, *obj);
            if (!setter.found)
                throw TransferError(std::string(T::kTipo) + ": no field named " +
                                    std::string(name));
        }
        // Known only once complete: a "ref" inside an object cannot stand for that object.
        m_read[serial] =
            Known{T::kTipo, obj.get(), m_built + m_copied - before, m_bytes - bytesBefore};
        return obj;
    }

private:
    struct Known {
        std::string_view type;
        const void* object;
        size_t objects;  // the object and everything in its lists
        size_t bytes;    // what they were counted to hold
    };

    void charge(size_t bytes) {
        m_bytes += bytes;
        platform::rest::chargeRequestMemory(bytes);
    }

    struct FieldSetter {
        ObjectReader& reader;
        std::string_view name;
        const platform::rest::JsonValue& value;
        uint64_t& set;
        bool found = false;
        unsigned index = 0;  // the field's place in Campos

        bool take(const char* field) {
            const uint64_t bit = uint64_t{1} << (index++ % 64);
            // Field names match without regard to case, like the platform's field look-up.
            if (found || !platform::text::equalsIgnoreCase(field, name)) return false;
            if (set & bit) throw TransferError(std::string(field) + ": field given twice");
            set |= bit;
            found = true;
            return true;
        }
        void operator()(const char* f, int32_t& v) {
            if (take(f)) v = readInteger(value, f);
        }
        void operator()(const char* f, std::string& v) {
            if (!take(f)) return;
            v = readText(value, f);
            // Short texts live inside the string itself.
            if (v.capacity() > 15) reader.charge(v.capacity() + 1);
        }
        void operator()(const char* f, platform::Currency& v) {
            if (take(f)) v = readMoney(value, f);
        }
        void operator()(const char* f, bool& v) {
            if (take(f)) v = readFlag(value, f);
        }
        void operator()(const char* f, platform::DateTime& v) {
            if (take(f)) v = readDate(value, f);
        }
        template <class T>
        void operator()(const char* f, std::vector<std::unique_ptr<T>>& list) {
            if (!take(f)) return;
            list.clear();
            if (value.IsNull()) return;
            if (!value.IsArray())
                throw TransferError(std::string(f) + ": neither an array nor null");
            reader.charge(value.Size() * sizeof(std::unique_ptr<T>));
            list.reserve(value.Size());
            for (const auto& item : value.GetArray()) {
                if (item.IsNull()) throw TransferError(std::string(f) + ": null element");
                list.push_back(reader.object<T>(item));
            }
        }
    };

    //! Refuses an object that gives "type", "id", "fields" or "ref" more than once.
    static void checkMembers(const platform::rest::JsonValue& value, std::string_view type);
    //! Refuses an object whose "type" is missing or is not the class expected at its place.
    static void checkType(const platform::rest::JsonValue& value, std::string_view expected);
    static int64_t readId(const platform::rest::JsonValue& value, const char* member);
    //! The object that a "ref" object stands for, checked to be of the expected class; counts
    //! the objects that copying it makes.
    const void* referenced(const platform::rest::JsonValue& value, std::string_view expected);

    std::unordered_map<int64_t, Known> m_read;
    size_t m_built = 0;   // objects read from their own JSON
    size_t m_copied = 0;  // objects made by copying for a "ref"
    size_t m_bytes = 0;   // counted against the request's memory
};

//! The holder of class T read from a JSON value, or nullptr for JSON null.
template <class T>
std::unique_ptr<T> fromJson(const platform::rest::JsonValue& value) {
    ObjectReader reader;
    return reader.root<T>(value);
}

}  // namespace transfer
