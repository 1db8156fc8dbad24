// A watch on the main thread for test and road runs: a frozen window is a
// fault the user sees, and a logout during it loses unsaved work.
//
// Started when the environment variable QUILLMARK_STALL_WATCH is set (its
// value is the threshold in milliseconds; anything else means 250). A timer
// on the main thread notes each pass of the event loop; a watcher thread
// that finds the main thread silent past the threshold takes a sample of its
// stack, and another at each further threshold, up to four; the first
// crossing is said at once ("has been silent for"). When the loop turns
// again, one line is logged:
//   Stall watch: the main thread stalled for 812 ms (and waited 40 ms for a
//   CPU) in: f | g ;; then in: h | g
// where the frames of each sample run innermost first. Time the main thread
// spent runnable but waiting for a CPU (its schedstat's run-queue time) is
// taken off each gap: a loaded machine is not a stall, while a wait on the
// disk, a lock or a call is. The kernel adds a wait for a CPU to that time
// only once the thread runs, so while the main thread is runnable the
// watcher counts only what it knew when the thread last slept and the CPU
// time it has used since. A gap said to be open that still ends under the
// threshold is closed with "answered again after". The watch's
// going reports the gap since the loop's last pass, so the end of a run is
// watched too. A frame without a symbol is written
// as "module(+0xOFFSET)", an offset from the module's start that addr2line
// resolves. A main thread still silent after two seconds is reported by the
// watcher itself ("has not answered for"), since it may never turn again.
#pragma once

#include <memory>

namespace kit {

class StallWatch {
public:
    // Starts the watch when the environment asks for it, else answers null.
    // Needs a QCoreApplication; call it on the main thread.
    static std::unique_ptr<StallWatch> startIfAsked();

    // `schedstatPath` stands in for the main thread's schedstat (tests).
    explicit StallWatch(int thresholdMs, const char* schedstatPath = nullptr);
    // Stops the watcher thread and waits for it.
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    static constexpr const char* kVariable = "QUILLMARK_STALL_WATCH";
    static constexpr int kDefaultThresholdMs = 250;
    // For the road's own test of the watch: with this set to N (ms) too,
    // each SIGUSR2 makes the main thread sleep N ms once, at its next tick.
    static constexpr const char* kPlantedSleepVariable = "QUILLMARK_STALL_WATCH_PLANTED_SLEEP";

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kit
