#pragma once
// A receive stream that writes the body straight into a file no other instance may take
// meanwhile (the scratch copy of the document).
#include <cstdint>
#include <string>
#include <string_view>

#include "fetch/HttpRequest.h"
#include "platform/LockedFile.h"

namespace kx70 {

class LockedFileStream final : public ReceiveStream {
public:
    // Creates or empties the file and takes it. Raises EFCreateError when that fails,
    // for instance because another read holds it.
    explicit LockedFileStream(const std::string& path);

    void Write(std::string_view bytes) override { file_.Write(bytes); }
    void Restart() override { file_.Truncate(); }

    std::uint64_t Size() const { return file_.Size(); }
    // Releases the file and checks the outcome. A scratch copy need not reach the disk
    // before the next read; the system writes it out when it likes.
    void Close() { file_.Close(LockedFile::Durability::LeaveToSystem); }

private:
    LockedFile file_;
};

}  // namespace kx70
