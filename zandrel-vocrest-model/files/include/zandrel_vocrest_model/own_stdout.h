// Standard output kept for a program's own lines, so that nothing a library might print can mix
// into a JSON result or a protocol line: the process edge of the headless executables.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

namespace zandrel_vocrest_model {

/// Takes standard output for the program: `stream()` writes to a private copy of file
/// descriptor 1, and descriptor 1 itself is pointed at standard error, so stray writes to
/// standard output show up as diagnostics. When standard output cannot be copied, `stream()` is
/// `std::cout` and nothing is changed. Make one, at start-up, before any other thread runs.
class OwnStdout {
public:
    /// What standard output carries: the program's results, which a file written to standard
    /// output may join (`standard_output_fd`), or a protocol, which nothing else may write.
    enum class Carries : unsigned char { results, protocol };

    explicit OwnStdout(Carries carries = Carries::results);
    ~OwnStdout();
    OwnStdout(const OwnStdout&) = delete;
    OwnStdout& operator=(const OwnStdout&) = delete;

    std::ostream& stream() { return *stream_; }

private:
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::ostream> own_;
    std::ostream* stream_;
};

/// The descriptor a file written to standard output goes to: the private copy an `OwnStdout`
/// took, descriptor 1 when none was made, -1 while standard output carries a protocol.
int standard_output_fd();

}  // namespace zandrel_vocrest_model
