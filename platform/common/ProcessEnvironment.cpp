/*
 * Wraps two injected lookups, one for environment variables and one for socket paths.
 * ofThisProcess binds them to getenv and stat, and the accessors forward to them.
 */
#include "platform/common/ProcessEnvironment.h"

#include <cstdlib>
#include <sys/stat.h>
#include <utility>

namespace orvane {

ProcessEnvironment::ProcessEnvironment(std::function<const char*(const char* name)> variables,
                                       std::function<bool(const std::string& path)> isSocket)
    : variables_(std::move(variables)), isSocket_(std::move(isSocket)) {}

ProcessEnvironment ProcessEnvironment::ofThisProcess() {
    return ProcessEnvironment([](const char* name) { return std::getenv(name); },
                              [](const std::string& path) {
                                  // A path that stat cannot reach, or one that exists but is not a
                                  // socket, gives false.
                                  struct stat status {};
                                  return stat(path.c_str(), &status) == 0 &&
                                         S_ISSOCK(status.st_mode);
                              });
}

const char* ProcessEnvironment::variable(const char* name) const {
    const char* value = variables_(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool ProcessEnvironment::isSocket(const std::string& path) const {
    return isSocket_(path);
}

} // namespace orvane
