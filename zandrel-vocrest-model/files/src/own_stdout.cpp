/*
 * Keeps the real standard output on a private descriptor and points descriptor 1 at standard
 * error, so that stray prints stay out of the stream's output.
 */
#include "zandrel_vocrest_model/own_stdout.h"

#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <iostream>

namespace zandrel_vocrest_model {

namespace {
int& output_fd() {
    static int fd = STDOUT_FILENO;
    return fd;
}
}  // namespace

int standard_output_fd() { return output_fd(); }

OwnStdout::OwnStdout(Carries carries) : stream_(&std::cout) {
    // Text still buffered must leave before descriptor 1 changes target, or it would come out on
    // standard error.
    std::cout.flush();
    if (carries == Carries::protocol) output_fd() = -1;
    const int copy = ::dup(STDOUT_FILENO);
    if (copy < 0) return;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(copy);
        return;
    }
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(copy, std::ios::out, 1 << 16);
    own_ = std::make_unique<std::ostream>(buffer_.get());
    stream_ = own_.get();
    if (carries == Carries::results) output_fd() = copy;
}

OwnStdout::~OwnStdout() {
    if (own_) own_->flush();
}

}  // namespace zandrel_vocrest_model
