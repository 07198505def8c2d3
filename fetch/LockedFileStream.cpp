/*
 * Takes the file while the stream is constructed; an EInOutError there becomes an EFCreateError
 * with the path, and no stream results.
 */
#include "fetch/LockedFileStream.h"

#include "platform/Errors.h"

namespace kx70 {

namespace {

LockedFile CreateOrRefuse(const std::string& path) {
    try {
        return LockedFile::CreateExclusive(path);
    } catch (const EInOutError&) {
        throw EFCreateError(path);
    }
}

}  // namespace

LockedFileStream::LockedFileStream(const std::string& path) : file_(CreateOrRefuse(path)) {}

}  // namespace kx70
