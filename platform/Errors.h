#pragma once
// The error kinds the program raises. Each carries the exact text the user is shown;
// the general error handler adds the full stop.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kx70 {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}
    // The whole message; what() ends at the first NUL, which outside text may hold.
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// A text that is not a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError InvalidFloat(std::string_view text);
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

// A failed open, write or close of a text file, named after the system's error number.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, const std::string& message) : Exception(message), errorCode_(errorCode) {}
    // Maps errno to the message; path tells "File not found" from "Invalid filename".
    static EInOutError FromErrno(int err, std::string_view path);
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// "Cannot create file %s"
class EFCreateError : public Exception {
public:
    explicit EFCreateError(std::string_view fileName);
};

// "Cannot open file %s"
class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string_view fileName);
};

// A text too large for a text panel.
class EMemoCapacityError : public Exception {
public:
    EMemoCapacityError() : Exception("Text exceeds memo capacity") {}
};

// A failed HTTP request; the message is the reason phrase.
class EHttpException : public Exception {
public:
    EHttpException(int statusCode, const std::string& reasonPhrase)
        : Exception(reasonPhrase), statusCode_(statusCode) {}
    int StatusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// "Unable to write to %s"
class EIniFileException : public Exception {
public:
    explicit EIniFileException(std::string_view fileName);
};

// The system's untranslated description of errno, as "No space left on device"; unknown
// for a number it has none for.
std::string SystemErrorText(int err, std::string_view unknown);
// The same, with "error N" for a number without a description.
std::string SystemErrorText(int err);

// The text an error carries: the whole message of ours, what() of any other exception,
// "Unknown error" for anything else thrown.
std::string ExceptionText(const std::exception_ptr& error);

}  // namespace kx70
