/*
 * Opens three FFmpeg shared libraries with dlopen and fills a table of function pointers from them
 * by name. load() tries all three libraries before it looks at the outcome; each Library keeps its
 * own first failure, and the first of these in the order avutil, avformat, avcodec becomes the
 * reported text. api() holds the table and the text in one static, so that callers share a single
 * table and an empty text is the mark of success.
 */
#include "ffmpeg_library.h"

#include <dlfcn.h>

#include <initializer_list>
#include <string>

namespace zandrel_vocrest_model::ffmpeg_library {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

// The version passes through this second macro because # would not expand its argument: with a
// major version of 59, avutil gives "libavutil.so.59", not the macro's name in quotes.
#define ZANDREL_VOCREST_STRINGIFY_MAJOR(major) #major
#define ZANDREL_VOCREST_SONAME(name, major) "lib" name ".so." ZANDREL_VOCREST_STRINGIFY_MAJOR(major)

// The sonames of the major versions this build's headers describe; another major version may
// lay its structures out differently, so none is tried in their place.
constexpr const char* avutil_soname = ZANDREL_VOCREST_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char* avformat_soname = ZANDREL_VOCREST_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* avcodec_soname = ZANDREL_VOCREST_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);

// A loaded library; `symbol` fills a function slot and notes the first missing one.
class Library {
public:
    // RTLD_NOW resolves the library's undefined functions here, so a broken installation fails at
    // loading and not in the middle of a decode.
    explicit Library(const char* soname) : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) note(::dlerror());
    }

    template <typename Function>
    void symbol(const char* name, Function& slot) {
        slot = nullptr;
        // With glibc a null handle means RTLD_DEFAULT: dlsym would then search the whole process
        // and could fill the slot from a different copy of the library.
        if (handle_ == nullptr) return;
        if (void* found = ::dlsym(handle_, name)) slot = reinterpret_cast<Function>(found);
        else note(std::string("missing ") + name + " in " + soname_);
    }

    const std::string& error() const { return error_; }

private:
    // dlerror() may return null; the soname then stands in, since an empty error_ would read as
    // success.
    void note(const char* text) { note(std::string(text != nullptr ? text : soname_)); }
    void note(std::string text) {
        // Later failures are dropped: two missing functions in one library report only the one
        // asked for first.
        if (error_.empty()) error_ = std::move(text);
    }

    const char* soname_;
    // Not closed when the object goes, because the function pointers copied into the table point
    // into the library and outlive it.
    void* handle_;
    std::string error_;
};

// When `error` is not empty, `api` may be partly filled and its null slots must not be called.
struct Loaded {
    Api api{};
    std::string error;
};

Loaded load() {
    Loaded loaded;
    Api& a = loaded.api;
    Library avutil(avutil_soname);
    avutil.symbol("av_strerror", a.av_strerror);
    avutil.symbol("av_malloc", a.av_malloc);
    avutil.symbol("av_free", a.av_free);
    avutil.symbol("av_freep", a.av_freep);
    avutil.symbol("av_rescale", a.av_rescale);
    avutil.symbol("av_rescale_q", a.av_rescale_q);
    avutil.symbol("av_sample_fmt_is_planar", a.av_sample_fmt_is_planar);
    avutil.symbol("av_get_packed_sample_fmt", a.av_get_packed_sample_fmt);
    avutil.symbol("av_get_sample_fmt_name", a.av_get_sample_fmt_name);
    avutil.symbol("av_log_set_level", a.av_log_set_level);
    avutil.symbol("av_dict_set", a.av_dict_set);
    avutil.symbol("av_dict_free", a.av_dict_free);
    avutil.symbol("av_frame_alloc", a.av_frame_alloc);
    avutil.symbol("av_frame_free", a.av_frame_free);
    avutil.symbol("av_frame_unref", a.av_frame_unref);
    Library avformat(avformat_soname);
    avformat.symbol("avio_alloc_context", a.avio_alloc_context);
    avformat.symbol("avio_context_free", a.avio_context_free);
    avformat.symbol("av_probe_input_buffer2", a.av_probe_input_buffer2);
    avformat.symbol("av_probe_input_format3", a.av_probe_input_format3);
    avformat.symbol("avformat_alloc_context", a.avformat_alloc_context);
    avformat.symbol("avformat_open_input", a.avformat_open_input);
    avformat.symbol("avformat_find_stream_info", a.avformat_find_stream_info);
    avformat.symbol("avformat_close_input", a.avformat_close_input);
    avformat.symbol("av_find_best_stream", a.av_find_best_stream);
    avformat.symbol("av_read_frame", a.av_read_frame);
    Library avcodec(avcodec_soname);
    avcodec.symbol("avcodec_alloc_context3", a.avcodec_alloc_context3);
    avcodec.symbol("avcodec_free_context", a.avcodec_free_context);
    avcodec.symbol("avcodec_parameters_to_context", a.avcodec_parameters_to_context);
    avcodec.symbol("avcodec_open2", a.avcodec_open2);
    avcodec.symbol("avcodec_send_packet", a.avcodec_send_packet);
    avcodec.symbol("avcodec_receive_frame", a.avcodec_receive_frame);
    avcodec.symbol("av_packet_alloc", a.av_packet_alloc);
    avcodec.symbol("av_packet_free", a.av_packet_free);
    avcodec.symbol("av_packet_unref", a.av_packet_unref);
    // This check has to precede the call below, whose slot is null if avutil did not load.
    for (const Library* library : {&avutil, &avformat, &avcodec}) {
        if (!library->error().empty()) {
            loaded.error = library->error();
            return loaded;
        }
    }
    // The decoder reports every failure itself; FFmpeg's log would only repeat it on stderr.
    a.av_log_set_level(AV_LOG_QUIET);
    return loaded;
}

}  // namespace

Result<const Api*> api() {
    static const Loaded loaded = load();
    if (!loaded.error.empty()) return fail(loaded.error);
    return &loaded.api;
}

}  // namespace zandrel_vocrest_model::ffmpeg_library
