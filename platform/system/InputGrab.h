#pragma once

// Keyboard and pointer input of the X desktop held by one window, the closest this platform
// comes to blocking the whole desktop's input.
//
//     platform::system::DesktopInputGrab grab;
//     grab.grab(dialog->winId());   // no other program gets keys or clicks now
//     ...
//     grab.release();               // or the grab goes with the object
//
// The grab is made on a display connection of its own with the events reported to it, which
// never reads them: keys and clicks reach no program, the grabbing one included. The X server
// ends the grab by itself when the window is unmapped or the process ends, so a forgotten
// release cannot leave the desktop locked. The display library is loaded at run time: on a
// machine without one (or without DISPLAY) there is nothing to grab and grab() says false.

#include <memory>

namespace platform::system {

class DesktopInputGrab {
public:
    DesktopInputGrab();
    ~DesktopInputGrab();
    DesktopInputGrab(const DesktopInputGrab&) = delete;
    DesktopInputGrab& operator=(const DesktopInputGrab&) = delete;

    //! Grabs keyboard and pointer for the X window `window` (0: the desktop's root window),
    //! releasing any grab this object held. A window not yet mapped is waited for up to one
    //! second, then the root window holds the grab. False when there is no display or another
    //! program holds a grab. Never throws.
    bool grab(unsigned long window);
    //! Gives keyboard and pointer back; nothing when nothing is held.
    void release();
    //! Whether this object holds the grab now.
    bool held() const;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

}  // namespace platform::system
