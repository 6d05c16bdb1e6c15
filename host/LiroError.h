// An error raised by the library through the abort service, or by the host's own safety service:
// the exception type name and the message, as the thrower gave them.
#pragma once

#include <stdexcept>
#include <string>

namespace liro::host {

class LiroError : public std::runtime_error {
public:
    LiroError(std::string typeName, std::string message)
        : std::runtime_error(typeName + ": " + message), typeName_(std::move(typeName)), message_(std::move(message)) {}

    const std::string& TypeName() const { return typeName_; }
    const std::string& Message() const { return message_; }

private:
    std::string typeName_;
    std::string message_;
};

}  // namespace liro::host
