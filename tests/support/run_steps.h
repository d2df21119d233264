// The steps of a whole run as a test expects them, each named by what it is.
// A test compares the run's transcript with the steps first; its checks of
// the buffers then pick calls by those names, not by their places in the run.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace txdesk::testing {

inline constexpr std::string_view bell = "bell";

// One expected step: a call as the test describes it, or `bell` where the
// console beeps before the next call; `what` names the call for the checks.
struct RunStep {
    std::string call;
    std::string what = {};
};

// The steps one to a line, as `transcript` gives a run: a failed comparison
// then shows the lines that differ.
inline std::string lines_of(const std::vector<RunStep>& steps) {
    std::string lines;
    for (const RunStep& step : steps) lines += step.call + '\n';
    return lines;
}

// A run's calls described in order, one to a line, with a `bell` line for
// every beep the console gave since the call before. Events count the beeps
// before them in `beeps_before`.
template <class Event, class Describe>
std::string transcript(const std::vector<Event>& events, Describe describe) {
    std::string lines;
    int beeps = 0;
    for (const Event& event : events) {
        for (; beeps < event.beeps_before; ++beeps) (lines += bell) += '\n';
        lines += describe(event) + '\n';
    }
    return lines;
}

// The calls of a run under the names of the steps they stand for; built once
// the transcript equals the steps' lines. A name that no step has is a fault
// of the test, so that a check over its calls cannot pass by checking none.
template <class Event>
class NamedSteps {
public:
    NamedSteps(const std::vector<RunStep>& steps, const std::vector<Event>& events) {
        std::size_t next = 0;
        for (const RunStep& step : steps) {
            if (step.call == bell) continue;
            if (next == events.size()) throw std::logic_error("more steps than calls");
            named_.emplace_back(step.what, next++);
        }
        if (next != events.size()) throw std::logic_error("more calls than steps");
        events_ = &events;
    }

    // Every call named `what`, in order.
    std::vector<const Event*> all(std::string_view what) const {
        std::vector<const Event*> found;
        for (const auto& [name, index] : named_)
            if (name == what) found.push_back(&(*events_)[index]);
        if (found.empty()) throw std::logic_error("no step is named " + std::string(what));
        return found;
    }

    // The one call named `what`.
    const Event& one(std::string_view what) const {
        const auto found = all(what);
        if (found.size() != 1) throw std::logic_error("more than one step is named " + std::string(what));
        return *found.front();
    }

    // The calls that come right after each call named `what`.
    std::vector<const Event*> following(std::string_view what) const {
        std::vector<const Event*> found;
        for (const auto& [name, index] : named_)
            if (name == what && index + 1 < events_->size()) found.push_back(&(*events_)[index + 1]);
        if (found.empty()) throw std::logic_error("no call follows a step named " + std::string(what));
        return found;
    }

private:
    std::vector<std::pair<std::string, std::size_t>> named_;
    const std::vector<Event>* events_ = nullptr;
};

}  // namespace txdesk::testing
