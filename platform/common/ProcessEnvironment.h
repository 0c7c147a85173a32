// What a platform looks at around the process to tell whether its display is
// there: environment variables, and sockets in the file system. The program
// hands every platform the process's own; a test hands them one it made up,
// so that choosing a platform can be tried in any surroundings.
#pragma once

#include <functional>
#include <string>

namespace orvane {

class ProcessEnvironment {
  public:
    // `variables` gives a variable's value, or null when it is unset;
    // `isSocket` says whether a socket is at a path.
    ProcessEnvironment(std::function<const char*(const char* name)> variables,
                       std::function<bool(const std::string& path)> isSocket);

    // The process's environment (getenv) and file system (stat).
    static ProcessEnvironment ofThisProcess();

    // The variable's value; null when it is unset or empty, since an empty
    // one names nothing (DISPLAY= in a shell is no display).
    const char* variable(const char* name) const;

    bool isSocket(const std::string& path) const;

  private:
    std::function<const char*(const char* name)> variables_;
    std::function<bool(const std::string& path)> isSocket_;
};

} // namespace orvane
