// Says a view's failure on standard error once, when it starts: the view's
// message can come and go (render targets that a size cannot have, mended
// by a later size), and each time it comes is one line, however long it
// stays.
#pragma once

#include <optional>
#include <string>

namespace orvane {

class FailureReport {
  public:
    // Reports `message` (the view's failure, or none) if the view has just
    // started failing.
    void follow(const std::optional<std::string>& message);

  private:
    bool failing_ = false;
};

} // namespace orvane
