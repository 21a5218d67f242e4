#pragma once
// The program's failures: raised, never returned as codes.
#include <exception>
#include <string>

namespace plcmon {

// General failure with its fixed (Spanish, UTF-8) message. The optional
// detail carries what the operating system said (device path, errno text):
// it goes to the trace, never into the message the user reads.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message, std::string detail = {})
        : m_message(std::move(message)), m_detail(std::move(detail)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const noexcept { return m_message; }
    const std::string& Detail() const noexcept { return m_detail; }

  private:
    std::string m_message;
    std::string m_detail;
};

// A text that is not a number (the reply decoding).
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

} // namespace plcmon
