#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kx70 {

namespace {

std::string WithName(std::string_view pattern, std::string_view name) {
    std::string text(pattern);
    text += name;
    return text;
}

// True when some folder on the way to path does not exist.
bool FolderOfPathMissing(std::string_view path) {
    const auto slash = path.rfind('/');
    // A bare name lies in the current folder and /name in the root, so there is no folder to look
    // up.
    if (slash == std::string_view::npos || slash == 0) return false;
    struct stat info {};
    const std::string folder(path.substr(0, slash));
    return ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

}  // namespace

EConvertError EConvertError::InvalidFloat(std::string_view text) {
    std::string message = "'";
    message += text;
    message += "' is not a valid floating point value";
    return EConvertError(message);
}

EInOutError EInOutError::FromErrno(int err, std::string_view path) {
    switch (err) {
        case ENOENT:
            // ENOENT is the same for a missing file and a missing folder, so the path decides.
            return EInOutError(err, FolderOfPathMissing(path) ? "Invalid filename" : "File not found");
        case ENOTDIR:
            return EInOutError(err, "Invalid filename");
        case EMFILE:
        case ENFILE:
            return EInOutError(err, "Too many open files");
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return EInOutError(err, "File access denied");
        default:
            // ENOSPC, which is 28 on Linux, ends up here as "I/O error 28".
            return EInOutError(err, "I/O error " + std::to_string(err));
    }
}

EFCreateError::EFCreateError(std::string_view fileName) : Exception(WithName("Cannot create file ", fileName)) {}

EFOpenError::EFOpenError(std::string_view fileName) : Exception(WithName("Cannot open file ", fileName)) {}

EIniFileException::EIniFileException(std::string_view fileName)
    : Exception(WithName("Unable to write to ", fileName)) {}

std::string SystemErrorText(int err, std::string_view unknown) {
    const char* description = ::strerrordesc_np(err);
    return description != nullptr ? std::string(description) : std::string(unknown);
}

std::string SystemErrorText(int err) { return SystemErrorText(err, "error " + std::to_string(err)); }

std::string ExceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& raised) {
        return raised.Message();
    } catch (const std::exception& raised) {
        return raised.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace kx70
