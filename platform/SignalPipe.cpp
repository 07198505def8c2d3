/*
 * Carries each caught signal as one byte from OnSignal, through a process-wide descriptor, into a
 * socket pair that Take drains outside the handler.
 */
#include "platform/SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kx70 {

namespace {

int handlerWriteEnd = -1;

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> caught) : signals_(caught) {
    // Non-blocking, so the handler never stalls on a full buffer and Take's read fails on an empty
    // one, ending its loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends_) != 0)
        throw std::runtime_error("cannot set up signal handling");
    // Set before any handler is installed, so the first signal already has a descriptor to write
    // to.
    handlerWriteEnd = ends_[0];
    struct sigaction action {};
    action.sa_handler = &SignalPipe::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals_) ::sigaction(signal, &action, nullptr);
}

SignalPipe::~SignalPipe() {
    for (const int signal : signals_) ::signal(signal, SIG_DFL);
    handlerWriteEnd = -1;
    for (const int fd : ends_)
        if (fd >= 0) ::close(fd);
}

std::vector<int> SignalPipe::Take() {
    std::vector<int> caught;
    unsigned char bytes[256];
    ssize_t count = 0;
    while ((count = ::read(ends_[1], bytes, sizeof bytes)) > 0) caught.insert(caught.end(), bytes, bytes + count);
    return caught;
}

void SignalPipe::OnSignal(int signal) {
    // The interrupted code may still have to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(handlerWriteEnd, &byte, 1);
    errno = saved;
}

}  // namespace kx70
