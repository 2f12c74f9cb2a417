#include "zandrel_vocrest_model/own_stdout.h"

#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <iostream>

namespace zandrel_vocrest_model {

OwnStdout::OwnStdout() : stream_(&std::cout) {
    std::cout.flush();
    const int copy = ::dup(STDOUT_FILENO);
    if (copy < 0) return;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(copy);
        return;
    }
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(copy, std::ios::out, 1 << 16);
    own_ = std::make_unique<std::ostream>(buffer_.get());
    stream_ = own_.get();
}

OwnStdout::~OwnStdout() {
    if (own_) own_->flush();
}

}  // namespace zandrel_vocrest_model
