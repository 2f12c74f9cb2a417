// Fuzz target: the plug-in state framing of both bindings on untrusted bytes. The first byte
// picks the binding (CLAP: the 8-byte length and the project bytes; VST3: the whole stream)
// and the next four how the host's stream hands out its bytes: each read gives that many
// bytes (0: all that were asked for), 254 fails, 255 claims one byte more than was asked for;
// once the bytes are handed out, reads give 0.
// What the framing accepts goes on to the project container, as it does in a host.
#include <cstdint>
#include <cstring>

#include "zandrel_vocrest_clap/plugin.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_vst3/host_io.h"

namespace {

namespace clap = zandrel_vocrest_clap;
namespace vst3 = zandrel_vocrest_vst3;

// The host's stream: the payload handed out in pieces whose sizes follow `pattern`.
struct HostStream {
    std::span<const std::uint8_t> payload;
    std::uint8_t pattern[4] = {};
    std::size_t position = 0;
    std::size_t reads = 0;

    // Copies the next piece of at most `asked` bytes; gives the count the host reports.
    std::int64_t next(void* into, std::uint64_t asked) {
        const std::uint8_t step = pattern[reads++ % 4];
        if (step == 254) return -1;
        // The stream ends with its bytes: an endless stream is read up to the longest project
        // container the reader takes (1 GiB + 16 MiB) before it is refused, which is the design,
        // not a fault, and more than a fuzz run may hold.
        if (position == payload.size()) return 0;
        std::uint64_t give = step == 0 || step == 255 ? asked : std::min<std::uint64_t>(asked, step);
        give = std::min<std::uint64_t>(give, payload.size() - position);
        if (give > 0) std::memcpy(into, payload.data() + position, give);
        position += give;
        return static_cast<std::int64_t>(step == 255 ? asked + 1 : give);
    }
};

class Vst3Stream final : public vst3::abi::IBStream {
public:
    explicit Vst3Stream(HostStream& host) : host_(host) {}
    vst3::abi::tresult queryInterface(const vst3::abi::TUID, void** obj) override {
        *obj = nullptr;
        return vst3::abi::kResultFalse;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3::abi::tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) override {
        const std::int64_t got = numBytes > 0 ? host_.next(buffer, static_cast<std::uint64_t>(numBytes)) : 0;
        if (numBytesRead != nullptr) *numBytesRead = static_cast<std::int32_t>(got < 0 ? 0 : got);
        return got < 0 ? vst3::abi::kResultFalse : vst3::abi::kResultOk;
    }
    vst3::abi::tresult write(void*, std::int32_t, std::int32_t*) override { return vst3::abi::kResultFalse; }
    vst3::abi::tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return vst3::abi::kResultFalse; }
    vst3::abi::tresult tell(std::int64_t*) override { return vst3::abi::kResultFalse; }

private:
    HostStream& host_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    HostStream host;
    std::memcpy(host.pattern, data + 1, 4);
    host.payload = std::span<const std::uint8_t>(data + 5, size - 5);
    std::vector<std::uint8_t> project;
    if (data[0] % 2 == 0) {
        clap::abi::IStream stream{&host, [](const clap::abi::IStream* s, void* buffer, std::uint64_t asked) {
                                      return static_cast<HostStream*>(s->ctx)->next(buffer, asked);
                                  }};
        auto read = clap::state::read(stream);
        if (!read) return 0;
        if (read->size() > host.payload.size()) __builtin_trap();   // never more than came
        project = std::move(*read);
    } else {
        Vst3Stream stream(host);
        auto read = vst3::read_stream(stream);
        if (!read) return 0;
        project = std::move(*read);
    }
    (void)zandrel_vocrest_model::load_project(project);
    return 0;
}
