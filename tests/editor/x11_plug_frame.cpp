/*
 * Hosts one plug-in view in a plain X11 window and acts as the run loop the view asks for. open()
 * creates a window of the view's size, sets this frame, attaches the view, then sends the XEmbed
 * notify to the windows the view created inside it; close() undoes these steps in reverse. Event
 * handlers and timers the view registers sit as reference-counted entries in two vectors.
 * pumpOnce() polls their descriptors with a timeout bounded by the nearest timer or the caller's
 * deadline, then fires ready handlers and due timers; the header's pump() and pumpUntil() call it
 * in rounds of at most 10 ms.
 */
#include "x11_plug_frame.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace OrvaneVocliss::Test {

using namespace Steinberg;

// Uses the steady clock, so deadlines and timer due times do not jump when the system clock is
// changed.
long long monotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

X11PlugFrame::X11PlugFrame() {
    // With a null name Xlib uses $DISPLAY; if that fails, display stays null and open() refuses
    // every view.
    display = XOpenDisplay(nullptr);
    if (display) {
        // VSTGUI looks this atom up without creating it; a bare X server has none.
        XInternAtom(display, "_XEMBED_INFO", False);
        XSync(display, False);
    }
}

// close() runs before the display is closed because it needs the connection to destroy the window.
X11PlugFrame::~X11PlugFrame() {
    close();
    if (display) XCloseDisplay(display);
}

bool X11PlugFrame::open(IPlugView* newView) {
    // Only one view at a time: a second open() while a view is attached fails without touching the
    // first.
    if (!display || !newView || view) return false;
    if (newView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return false;
    ViewRect size{};
    newView->getSize(&size);
    // Zero or negative sizes reported by the view are raised to 1, since X rejects windows with a
    // zero dimension.
    const int width = std::max(1, size.getWidth());
    const int height = std::max(1, size.getHeight());
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                 BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    // The frame is set before attached() so the view can already register handlers or timers, or
    // call resizeView, while attaching; window is non-zero by then.
    view = newView;
    view->setFrame(this);
    if (view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) !=
        kResultTrue) {
        // On failure the view, its frame pointer and the window are all released, leaving the
        // object ready for another open().
        view->setFrame(nullptr);
        view = nullptr;
        XDestroyWindow(display, window);
        window = 0;
        return false;
    }
    // Runs after attached(), when the view's own windows exist as children of window.
    embedChildren();
    return true;
}

void X11PlugFrame::embedChildren() {
    // XEmbed: tell the plug-in's window it is embedded, upon which it maps itself.
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // If the tree query fails, no notify is sent and open() still reports success.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    constexpr long kEmbeddedNotify = 0;
    constexpr long kProtocolVersion = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = xembed;
        event.xclient.format = 32;
        // XEmbed message layout: l[0] time, l[1] message code, l[2] detail (left 0), l[3] the
        // embedder's window, l[4] protocol version.
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = kEmbeddedNotify;
        event.xclient.data.l[3] = static_cast<long>(window);
        event.xclient.data.l[4] = kProtocolVersion;
        XSendEvent(display, children[i], False, NoEventMask, &event);
    }
    // XQueryTree can leave children null when there are none, so it is freed only when set.
    if (children) XFree(children);
    XSync(display, False);
}

void X11PlugFrame::close() {
    if (view) {
        // The view hears removed() while its frame is still set, mirroring open(), where the frame
        // is set before attached().
        view->removed();
        view->setFrame(nullptr);
        view = nullptr;
    }
    if (window) {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
}

void X11PlugFrame::pump(int milliseconds) {
    pump(milliseconds, [] {});
}

// One round: waits until the earliest of untilMs and every timer's due time, or until a descriptor
// is readable; then runs handlers, then timers.
void X11PlugFrame::pumpOnce(long long untilMs) {
    long long wait = untilMs - monotonicMilliseconds();
    // Example: untilMs 10 ms away and a timer due in 3 ms gives wait 3; an overdue timer makes
    // wait negative, which the poll call clamps to 0.
    for (const Timer& t : timers) wait = std::min(wait, t.dueMs - monotonicMilliseconds());
    std::vector<pollfd> fds;
    for (const Handler& h : handlers) fds.push_back(pollfd{h.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(std::max(0LL, wait)));
    // Handlers may unregister themselves or others while they run: work on copies.
    const std::vector<Handler> ready = handlers;
    // fds and ready follow the same order because both come from handlers, which nothing changes
    // between building fds and copying it.
    for (std::size_t i = 0; i < fds.size() && i < ready.size(); ++i) {
        if (fds[i].revents & POLLIN) ready[i].handler->onFDIsSet(ready[i].fd);
    }
    const long long now = monotonicMilliseconds();
    // Due timers are collected first and rescheduled to now plus their interval, not their old due
    // time plus the interval, so a late round fires each timer once instead of catching up.
    std::vector<IPtr<Linux::ITimerHandler>> due;
    for (Timer& t : timers) {
        if (t.dueMs <= now) {
            due.push_back(t.handler);
            t.dueMs = now + t.intervalMs;
        }
    }
    for (auto& handler : due) {
        // A timer unregistered by an earlier onTimer in the same round is skipped; the IPtr in due
        // keeps its object alive until the loop ends.
        const bool stillRegistered = std::any_of(
            timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
        if (stillRegistered) handler->onTimer();
    }
}

bool X11PlugFrame::windowSize(int& width, int& height) const {
    if (!display || !window) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool X11PlugFrame::screenshot(const std::string& pngPath) const {
    if (!window) return false;
    XSync(display, False);
    // Needs ImageMagick's import on the PATH; the result is true only when the command exits with
    // 0.
    const std::string command =
        "import -window " + std::to_string(window) + " '" + pngPath + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

tresult PLUGIN_API X11PlugFrame::resizeView(IPlugView* resized, ViewRect* newSize) {
    if (!resized || !newSize || !window) return kInvalidArgument;
    // The X window is resized before the view hears onSize, and the view's own answer is returned.
    XResizeWindow(display, window, std::max(1, newSize->getWidth()),
                  std::max(1, newSize->getHeight()));
    XSync(display, False);
    return resized->onSize(newSize);
}

tresult PLUGIN_API X11PlugFrame::registerEventHandler(Linux::IEventHandler* handler,
                                                      Linux::FileDescriptor fd) {
    if (!handler) return kInvalidArgument;
    // The IPtr holds a reference until unregistering. A handler may be registered more than once;
    // unregisterEventHandler removes all of its entries.
    handlers.push_back(Handler{IPtr<Linux::IEventHandler>(handler), fd});
    return kResultTrue;
}

tresult PLUGIN_API X11PlugFrame::unregisterEventHandler(Linux::IEventHandler* handler) {
    const auto before = handlers.size();
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [&](const Handler& h) { return h.handler == handler; }),
                   handlers.end());
    // kResultFalse tells the caller the handler was not registered.
    return handlers.size() < before ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API X11PlugFrame::registerTimer(Linux::ITimerHandler* handler,
                                               Linux::TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    // A zero interval becomes 1 ms so the timer cannot force zero-length polls every round; the
    // first firing comes one interval after registering.
    const long long interval = std::max<long long>(1, static_cast<long long>(milliseconds));
    timers.push_back(
        Timer{IPtr<Linux::ITimerHandler>(handler), interval, monotonicMilliseconds() + interval});
    return kResultTrue;
}

tresult PLUGIN_API X11PlugFrame::unregisterTimer(Linux::ITimerHandler* handler) {
    const auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.handler == handler; }),
                 timers.end());
    // As with handlers, every entry for this handler is removed, and kResultFalse means none was
    // found.
    return timers.size() < before ? kResultTrue : kResultFalse;
}

} // namespace OrvaneVocliss::Test
