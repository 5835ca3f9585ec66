#include "update/exchange_step.h"

#include <algorithm>

namespace verdanthos {

void ExchangeStep::Resynced(bool fellQuiet, std::uint64_t reports) {
    everOutOfStep_ = true;
    inStep_ = fellQuiet;
    settledReports_ = reports;
}

void ExchangeStep::Ended(bool answered, std::uint64_t before, std::uint64_t after, Duration took) {
    // Trusted only when exactly this one report answered the frame and none came unasked.
    inStep_ = inStep_ && answered && before == settledReports_ && after - before == 1;
    everOutOfStep_ = everOutOfStep_ || !inStep_;
    if (inStep_) {
        slowestReply_ = std::max(slowestReply_, took);
    }
    settledReports_ = after;
}

void ExchangeStep::MarkOutOfStep() {
    inStep_ = false;
    everOutOfStep_ = true;
}

}  // namespace verdanthos
