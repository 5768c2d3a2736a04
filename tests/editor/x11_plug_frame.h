#pragma once
// A host window for one plug-in view on the X display in $DISPLAY: the frame
// (resize requests) and the run loop (file descriptors and timers) that
// VSTGUI asks a Linux host for, pumped by the test on its own thread.
#include <X11/Xlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"

namespace OrvaneVocliss::Test {

class X11PlugFrame
    : public Steinberg::U::Implements<
          Steinberg::U::Directly<Steinberg::IPlugFrame, Steinberg::Linux::IRunLoop>> {
public:
    X11PlugFrame();
    ~X11PlugFrame() override;

    bool hasDisplay() const { return display != nullptr; }

    // Opens `view` in a new top-level window of the view's size. False if the
    // view refuses X11 embedding or attaching fails.
    bool open(Steinberg::IPlugView* view);
    // Detaches the view and destroys the window.
    void close();

    // Runs the event handlers and timers for `milliseconds` (wall clock).
    void pump(int milliseconds);
    // Also runs `each` between rounds, e.g. to feed audio to a processor.
    template <typename Each>
    void pump(int milliseconds, Each each);

    // Pumps until `done` holds or `maxMilliseconds` have passed; returns `done`'s last answer.
    template <typename Done>
    bool pumpUntil(int maxMilliseconds, Done done);

    // The window's size as the X server has it.
    bool windowSize(int& width, int& height) const;
    // Saves the window's pixels as a PNG with ImageMagick's `import`.
    bool screenshot(const std::string& pngPath) const;

    int timerCount() const { return static_cast<int>(timers.size()); }
    int eventHandlerCount() const { return static_cast<int>(handlers.size()); }

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;
    // Linux::IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(
        Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API
    unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API
    registerTimer(Steinberg::Linux::ITimerHandler* handler,
                  Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API
    unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
    struct Handler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        long long intervalMs;
        long long dueMs;
    };
    void pumpOnce(long long untilMs);
    void embedChildren();

    Display* display = nullptr;
    Window window = 0;
    Steinberg::IPtr<Steinberg::IPlugView> view;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

long long monotonicMilliseconds();

template <typename Each>
void X11PlugFrame::pump(int milliseconds, Each each) {
    const long long until = monotonicMilliseconds() + milliseconds;
    while (monotonicMilliseconds() < until) {
        each();
        pumpOnce(std::min(until, monotonicMilliseconds() + 10));
    }
}

template <typename Done>
bool X11PlugFrame::pumpUntil(int maxMilliseconds, Done done) {
    const long long until = monotonicMilliseconds() + maxMilliseconds;
    while (!done()) {
        if (monotonicMilliseconds() >= until) return false;
        pumpOnce(std::min(until, monotonicMilliseconds() + 10));
    }
    return true;
}

} // namespace OrvaneVocliss::Test
