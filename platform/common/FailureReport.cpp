/*
 * Reports only the change from not failing to failing; repeats and recoveries print nothing.
 */
#include "platform/common/FailureReport.h"

#include "base/Report.h"

namespace orvane {

void FailureReport::follow(const std::optional<std::string>& message) {
    if (message.has_value() == failing_) {
        return;
    }
    failing_ = message.has_value();
    if (failing_) {
        reportFailure(*message);
    }
}

} // namespace orvane
