/*
 * Holds the X keyboard and pointer through libxcb calls looked up at run time. grab opens a
 * display connection of its own, finds the default screen's root, and tries the keyboard then the
 * pointer every 20 ms for up to one second, falling back to the root window; the Connection owns
 * the link and disconnects it when destroyed. release ungrabs what was taken, waits for a round
 * trip, frees queued events and drops the connection.
 */
#include "platform/system/InputGrab.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/system/Library.h"

namespace platform::system {

namespace {

// The calls of libxcb this grab needs, looked up once; xcb reports errors per request, so no
// process-wide error handler is touched.
struct Xcb {
    // Each pointer has the type of the header's declaration, so calls through it are checked
    // against xcb's own signatures.
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) roots = nullptr;
    decltype(&xcb_screen_next) screenNext = nullptr;
    decltype(&xcb_grab_keyboard) grabKeyboard = nullptr;
    decltype(&xcb_grab_keyboard_reply) grabKeyboardReply = nullptr;
    decltype(&xcb_grab_pointer) grabPointer = nullptr;
    decltype(&xcb_grab_pointer_reply) grabPointerReply = nullptr;
    decltype(&xcb_ungrab_keyboard) ungrabKeyboard = nullptr;
    decltype(&xcb_ungrab_pointer) ungrabPointer = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_poll_for_event) pollForEvent = nullptr;
    decltype(&xcb_get_input_focus) getInputFocus = nullptr;
    decltype(&xcb_get_input_focus_reply) getInputFocusReply = nullptr;
    bool complete = false;
};

const Xcb& xcb() {
    // Looked up once, on the first call, with the language's guarantee for static locals; && stops
    // at the first missing symbol, leaving the rest null and complete false.
    static const Xcb table = [] {
        Xcb t;
        auto load = [](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                loadFunction("libxcb.so.1", name));
            return slot != nullptr;
        };
        t.complete =
            load(t.connect, "xcb_connect") && load(t.disconnect, "xcb_disconnect") &&
            load(t.hasError, "xcb_connection_has_error") && load(t.getSetup, "xcb_get_setup") &&
            load(t.roots, "xcb_setup_roots_iterator") && load(t.screenNext, "xcb_screen_next") &&
            load(t.grabKeyboard, "xcb_grab_keyboard") &&
            load(t.grabKeyboardReply, "xcb_grab_keyboard_reply") &&
            load(t.grabPointer, "xcb_grab_pointer") &&
            load(t.grabPointerReply, "xcb_grab_pointer_reply") &&
            load(t.ungrabKeyboard, "xcb_ungrab_keyboard") &&
            load(t.ungrabPointer, "xcb_ungrab_pointer") && load(t.flush, "xcb_flush") &&
            load(t.pollForEvent, "xcb_poll_for_event") &&
            load(t.getInputFocus, "xcb_get_input_focus") &&
            load(t.getInputFocusReply, "xcb_get_input_focus_reply");
        return t;
    }();
    return table;
}

// With 20 ms between tries, a window gets about fifty tries within its second.
constexpr auto kWaitForMap = std::chrono::seconds(1);
constexpr auto kRetry = std::chrono::milliseconds(20);

}  // namespace

struct DesktopInputGrab::Connection {
    xcb_connection_t* link = nullptr;
    xcb_window_t root = 0;
    bool keyboard = false;
    bool pointer = false;

    ~Connection() {
        if (link) xcb().disconnect(link);  // the server drops the grabs with the connection
    }

    uint8_t grabKeyboard(xcb_window_t window) {
        const Xcb& x = xcb();
        // Waiting for the reply sends the request and blocks for the server's answer; an error
        // leaves the reply null, which is turned into a failure status so that grab retries.
        auto* reply = x.grabKeyboardReply(link,
                                          x.grabKeyboard(link, 0, window, XCB_CURRENT_TIME,
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                          nullptr);
        const uint8_t status =
            reply ? reply->status : static_cast<uint8_t>(XCB_GRAB_STATUS_INVALID_TIME);
        // xcb allocates replies with malloc, so free releases them.
        std::free(reply);
        return status;
    }

    uint8_t grabPointer(xcb_window_t window) {
        const Xcb& x = xcb();
        // No event mask: the clicks are taken from every program and reported to nobody.
        auto* reply = x.grabPointerReply(
            link,
            x.grabPointer(link, 0, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                          XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const uint8_t status =
            reply ? reply->status : static_cast<uint8_t>(XCB_GRAB_STATUS_INVALID_TIME);
        std::free(reply);
        return status;
    }

    // Frees the events queued on this connection, which nothing else reads.
    void drain() {
        while (xcb_generic_event_t* event = xcb().pollForEvent(link)) std::free(event);
    }
};

DesktopInputGrab::DesktopInputGrab() = default;

DesktopInputGrab::~DesktopInputGrab() { release(); }

bool DesktopInputGrab::grab(unsigned long window) {
    // Dropping any earlier grab first means the object holds at most one connection.
    release();
    const Xcb& x = xcb();
    if (!x.complete || !std::getenv("DISPLAY")) return false;
    auto connection = std::make_unique<Connection>();
    int screen = 0;
    // A null display name connects to DISPLAY and sets screen to its default screen number.
    connection->link = x.connect(nullptr, &screen);
    // An early return drops connection, whose destructor disconnects the link.
    if (!connection->link || x.hasError(connection->link)) return false;
    auto roots = x.roots(x.getSetup(connection->link));
    // Steps the roots iterator to that screen; rem at 0 means the setup lists no such screen.
    for (int i = 0; i < screen && roots.rem > 0; ++i) x.screenNext(&roots);
    if (roots.rem <= 0) return false;
    connection->root = roots.data->root;

    xcb_window_t target = window ? static_cast<xcb_window_t>(window) : connection->root;
    const auto giveUp = std::chrono::steady_clock::now() + kWaitForMap;
    for (;;) {
        uint8_t status = connection->grabKeyboard(target);
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            connection->keyboard = true;
            status = connection->grabPointer(target);
            if (status == XCB_GRAB_STATUS_SUCCESS) {
                connection->pointer = true;
                break;
            }
            // The keyboard is given back when the pointer fails, so no half grab is held between
            // tries.
            x.ungrabKeyboard(connection->link, XCB_CURRENT_TIME);
            connection->keyboard = false;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            // giveUp is not reset, so after the fallback the root gets a single try; with window 0
            // the root is retried over the whole second instead.
            if (target == connection->root) return false;
            // The window never became viewable: hold the grab on the desktop itself.
            target = connection->root;
            continue;
        }
        std::this_thread::sleep_for(kRetry);
    }
    x.flush(connection->link);
    m_connection = std::move(connection);
    return true;
}

void DesktopInputGrab::release() {
    if (!m_connection) return;
    const Xcb& x = xcb();
    // Only what was taken is given back.
    if (m_connection->pointer) x.ungrabPointer(m_connection->link, XCB_CURRENT_TIME);
    if (m_connection->keyboard) x.ungrabKeyboard(m_connection->link, XCB_CURRENT_TIME);
    // A round trip, so the server has given keyboard and pointer back before release returns:
    // a flush alone lets another client's grab race ahead of the ungrab.
    std::free(
        x.getInputFocusReply(m_connection->link, x.getInputFocus(m_connection->link), nullptr));
    // Frees what is still queued; reset then disconnects the link.
    m_connection->drain();
    m_connection.reset();
}

bool DesktopInputGrab::held() const { return m_connection != nullptr; }

}  // namespace platform::system
