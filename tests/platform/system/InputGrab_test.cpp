// The desktop's input held by a window, on a virtual X display of the test's own: while the
// grab is held no other program can take keyboard or pointer, and the X server gives them back
// when the grab is released or its window goes.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system/InputGrab.h"

extern char** environ;

namespace {

using namespace std::chrono;

// Returns the first candidate path that is executable; an empty result makes VirtualDisplay start
// nothing and stay not ready.
std::string xvfbPath() {
    for (const char* p : {"/usr/bin/Xvfb", "/bin/Xvfb"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

// An Xvfb server on a free display number, ended (and waited for) with the object.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const std::string xvfb = xvfbPath();
        if (xvfb.empty()) return;
        // Basing the start number on the pid spreads parallel runs over 150 to 249, and each
        // existing /tmp/.X<n>-lock moves n on by one; for example, pid 4321 starts at 150 + 21 =
        // 171 and moves to 172 if .X171-lock exists.
        int n = 150 + getpid() % 100;
        struct stat st;
        while (stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0) ++n;
        m_name = ":" + std::to_string(n);
        const char* argv[] = {xvfb.c_str(), m_name.c_str(), "-screen",  "0",    "640x480x24",
                              "-nolisten",  "tcp",          "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb's standard output and error go to /dev/null so its messages stay out of the test's
        // output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
        // On a spawn failure m_pid is set to -1, so both the wait loop below and the destructor do
        // nothing.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Polls up to 100 times, 50 ms apart (about 5 s), until a client can connect. xcb_connect
        // returns a connection object even when it fails, so that object is disconnected either
        // way.
        for (int i = 0; i < 100 && m_pid > 0; ++i) {
            xcb_connection_t* c = xcb_connect(m_name.c_str(), nullptr);
            const bool up = !xcb_connection_has_error(c);
            xcb_disconnect(c);
            if (up) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    ~VirtualDisplay() {
        if (m_pid <= 0) return;
        // Xvfb gets SIGTERM and up to 100 × 20 ms = 2 s to exit, then SIGKILL and a blocking wait,
        // so it is always reaped.
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            std::this_thread::sleep_for(milliseconds(20));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return m_ready; }
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
    std::string m_name;
};

// Another program on the display, which tries to take keyboard and pointer for itself.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) {
        int screen = 0;
        m_c = xcb_connect(display.c_str(), &screen);
        // Takes the root window of the first screen in the setup.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_c); }

    // Creates a 100×100 window at (10, 10) and maps it; the flush sends these requests to the
    // server before anyone tries to grab input on the window.
    xcb_window_t mappedWindow() {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 10, 10, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }
    void unmap(xcb_window_t w) {
        xcb_unmap_window(m_c, w);
        xcb_flush(m_c);
        // Waiting for the input-focus reply means the server has handled the unmap before the next
        // grab attempt.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));  // a round trip
    }
    //! Whether both keyboard and pointer could be taken (and gives them straight back).
    bool canGrab() {
        // Both devices are requested on the root window. A null reply, such as after a connection
        // error, counts as a failure, and both are ungrabbed afterwards so the probe itself leaves
        // nothing held.
        auto* k =
            xcb_grab_keyboard_reply(m_c,
                                    xcb_grab_keyboard(m_c, 0, m_root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        auto* p = xcb_grab_pointer_reply(
            m_c,
            xcb_grab_pointer(m_c, 0, m_root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool keyboard = k && k->status == XCB_GRAB_STATUS_SUCCESS;
        const bool pointer = p && p->status == XCB_GRAB_STATUS_SUCCESS;
        free(k);
        free(p);
        xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        return keyboard && pointer;
    }

private:
    // Connection owned by this object and closed in the destructor.
    xcb_connection_t* m_c;
    xcb_window_t m_root;
};

TEST(DesktopInputGrab, HeldByAWindowUntilReleasedOrTheWindowGoes) {
    VirtualDisplay display;
    if (!display.ready())
        GTEST_SKIP() << "Xvfb missing or not starting (scripts/setup installs it)";
    const char* before = std::getenv("DISPLAY");
    // The test's DISPLAY replaces the caller's so that DesktopInputGrab reaches the virtual
    // server; the old value is kept to be set back at the end.
    const std::string saved = before ? before : "";
    setenv("DISPLAY", display.name().c_str(), 1);

    OtherClient other(display.name());
    // Baseline: nothing holds the input yet, so a later failure is caused by the grab.
    ASSERT_TRUE(other.canGrab());
    const xcb_window_t window = other.mappedWindow();

    platform::system::DesktopInputGrab grab;
    ASSERT_TRUE(grab.grab(window));
    EXPECT_TRUE(grab.held());
    EXPECT_FALSE(other.canGrab()) << "keyboard and pointer are taken from every other program";
    grab.release();
    EXPECT_FALSE(grab.held());
    EXPECT_TRUE(other.canGrab());

    ASSERT_TRUE(grab.grab(window));
    // Unmapping the window makes it unviewable, and the server then ends the grab without any
    // release call.
    other.unmap(window);
    EXPECT_TRUE(other.canGrab()) << "the X server ends the grab with its window";
    grab.release();

    {
        platform::system::DesktopInputGrab onRoot;
        // With 0 as the window the grab must still hold both devices, and leaving the block
        // destroys the object, which must give them back.
        ASSERT_TRUE(onRoot.grab(0));
        EXPECT_FALSE(other.canGrab());
    }
    EXPECT_TRUE(other.canGrab()) << "the grab goes with its object";

    unsetenv("DISPLAY");
    // With DISPLAY unset there is no server to reach, and grab must report false.
    EXPECT_FALSE(grab.grab(0)) << "no display, nothing to hold";
    // DISPLAY is set back only when it held a value before; otherwise it stays unset.
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
