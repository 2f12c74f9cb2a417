// FFmpeg's decoding functions, opened on the first decode instead of at process start.
// Loading FFmpeg's libraries and the hundred libraries they pull in costs a start of the
// command-line tool some 50 ms; most runs never decode a file.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model::ffmpeg_library {

/// The FFmpeg functions the decoder calls, taken from the libraries of the major versions
/// whose headers this build compiled against (so the structures the headers describe match).
struct Api {
    // libavutil
    decltype(&::av_strerror) av_strerror;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_free) av_free;
    decltype(&::av_freep) av_freep;
    decltype(&::av_rescale) av_rescale;
    decltype(&::av_rescale_q) av_rescale_q;
    decltype(&::av_sample_fmt_is_planar) av_sample_fmt_is_planar;
    decltype(&::av_get_packed_sample_fmt) av_get_packed_sample_fmt;
    decltype(&::av_get_sample_fmt_name) av_get_sample_fmt_name;
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_dict_set) av_dict_set;
    decltype(&::av_dict_free) av_dict_free;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_unref) av_frame_unref;
    // libavformat
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::av_probe_input_buffer2) av_probe_input_buffer2;
    decltype(&::av_probe_input_format3) av_probe_input_format3;
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::av_find_best_stream) av_find_best_stream;
    decltype(&::av_read_frame) av_read_frame;
    // libavcodec
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
};

/// The functions, loaded once per process on the first call (thread-safe; later calls only
/// read). Fails, on every call alike, with the loader's text when a library or a function is
/// missing. The libraries stay loaded until the process ends.
zandrel_vocrest_math::Result<const Api*> api();

}  // namespace zandrel_vocrest_model::ffmpeg_library
