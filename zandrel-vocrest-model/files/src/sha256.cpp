#include "zandrel_vocrest_model/sha256.h"

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_math/user_file.h"

#include <algorithm>
#include <bit>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <openssl/evp.h>

#include "zandrel_vocrest_model/audio_buffer.h"

namespace zandrel_vocrest_model::sha256 {

struct Hasher::State {
    EVP_MD_CTX* context = nullptr;
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

Hasher::~Hasher() { EVP_MD_CTX_free(state_->context); }

void Hasher::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

Digest Hasher::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    return digest;
}

Digest digest(std::span<const std::uint8_t> bytes) {
    Hasher hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::string hex_digest(std::span<const std::uint8_t> bytes) {
    const Digest result = digest(bytes);
    return hex(result);
}

}  // namespace zandrel_vocrest_model::sha256

namespace zandrel_vocrest_model {

zandrel_vocrest_math::Result<std::string, AudioError> file_sha256(const std::filesystem::path& path,
                                                                  zandrel_vocrest_math::ProgressFn* progress) {
    using zandrel_vocrest_math::fail;
    // Refused before any read: "/dev/zero" would be hashed for ever, a FIFO block its open.
    auto opened = zandrel_vocrest_math::user_file::open_regular(path);
    if (!opened) return fail(AudioError::io(zandrel_vocrest_math::user_file::reason(opened.error(), path)));
    const double size = static_cast<double>(opened->size());
    std::FILE* file = ::fdopen(opened->fd(), "rb");
    if (file == nullptr) return fail(AudioError::io(audio_bytes::system_text(errno)));
    (void)opened->release();
    // The file is hashed in chunks; the digest is that of its whole content all the same.
    sha256::Hasher hasher;
    std::vector<std::uint8_t> chunk(1 << 20);
    std::uint64_t done = 0;
    while (true) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0) hasher.update(std::span(chunk).first(got));
        done += got;
        if (progress != nullptr && size > 0.0 && !(*progress)(static_cast<float>(std::min(1.0, static_cast<double>(done) / size)))) {
            std::fclose(file);
            return fail(AudioError::io("cancelled"));
        }
        if (got < chunk.size()) {
            const bool failed = std::ferror(file) != 0;
            const int error = errno;
            std::fclose(file);
            if (failed) return fail(AudioError::io(audio_bytes::system_text(error != 0 ? error : EIO)));
            break;
        }
    }
    const sha256::Digest result = hasher.finish();
    return hex(result);
}

}  // namespace zandrel_vocrest_model

// The member of the document library's audio buffer that needs the hash is defined here, so
// that only the files library links it.
namespace zandrel_vocrest_model {

std::string AudioBuffer::sha256() const {
    sha256::SampleHasher hasher;
    hasher.update(*this);
    return hasher.finish();
}

void sha256::SampleHasher::update(const AudioBuffer& window) {
    static_assert(std::endian::native == std::endian::little, "sample bytes are hashed little-endian");
    // The interleaved stream is hashed in blocks of frames, so a long buffer is never copied whole.
    constexpr std::size_t block_frames = 1 << 14;
    const std::size_t frame_count = window.frames();
    const std::size_t channel_count = window.channels.size();
    block_.resize(std::min(frame_count, block_frames) * channel_count);
    for (std::size_t first = 0; first < frame_count; first += block_frames) {
        const std::size_t count = std::min(block_frames, frame_count - first);
        for (std::size_t c = 0; c < channel_count; ++c) {
            const float* in = window.channels[c].data() + first;
            for (std::size_t i = 0; i < count; ++i) block_[i * channel_count + c] = in[i];
            window.channels[c].release(first, count);   // a long source is read once here
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(block_.data());
        hasher_.update(std::span(bytes, count * channel_count * sizeof(float)));
    }
}

std::string sha256::SampleHasher::finish() { return hex(hasher_.finish()); }

}  // namespace zandrel_vocrest_model
