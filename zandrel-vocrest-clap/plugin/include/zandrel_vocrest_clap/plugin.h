// The CLAP face of the plug-in: the library entry, the plug-in factory with its one
// descriptor, and the plug-in instances over the format-neutral plug-in instance, with the
// extensions they offer.
// Every callback catches what it throws: a failure (out of memory included) becomes the
// callback's failed answer, never an exception in the host. Each names the thread the host
// calls it on: [main thread], [audio thread, no allocation] or [any thread].
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_clap/abi.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_plugin/instance.h"

namespace zandrel_vocrest_clap {

inline constexpr std::string_view plugin_id = "com.orvanti.zandrel-vocrest";

/// [any thread] The entry's `init`: counts the calls; the path is not used.
bool entry_init(const char* plugin_path) noexcept;
/// [any thread] The entry's `deinit`: the last one matching an `init` shuts the compute pool
/// down (at most 2 seconds); one without an `init` left does nothing.
void entry_deinit() noexcept;
/// [any thread] The entry's `get_factory`: the plug-in factory for "clap.plugin-factory", null otherwise.
const void* entry_factory(const char* factory_id) noexcept;
/// [any thread] How many `init` calls have no `deinit` yet.
std::uint32_t entry_users() noexcept;

/// [any thread] The plug-in factory (each of its calls [any thread]) and its one descriptor.
const abi::PluginFactory& factory() noexcept;
const abi::PluginDescriptor& descriptor() noexcept;

/// [audio thread, no allocation] The transport of a block from the host's transport event at `rate` Hz. The
/// position follows the seconds timeline (0 without it); the tempo is the event's with the
/// has-tempo flag, else 120; a loop is known only with has-tempo, beats-timeline and
/// loop-active all set and a tempo above 0. Without an event: position 0, tempo 0, no loop,
/// not playing. Offline is `offline` either way.
zandrel_vocrest_plugin::HostTransport transport_of(const abi::EventTransport* event, double rate, bool offline) noexcept;

namespace state {

/// How much of a claimed length is read (and held) at a time.
inline constexpr std::uint64_t read_piece = 65536;

/// [main thread] The 8-byte little-endian length, then `bytes`, written through `stream`; false
/// when it has no write function or a write reports 0 or fewer bytes.
bool write(const abi::OStream& stream, std::span<const std::uint8_t> bytes);
/// [main thread] The project bytes behind the length: read in pieces as they arrive, never more held than
/// has come. Fails on a missing read function, a claim longer than any project container
/// the reader takes (`max_container_bytes`) before anything is read past the length, or a
/// stream that ends or fails before the claimed length.
zandrel_vocrest_math::Result<std::vector<std::uint8_t>> read(const abi::IStream& stream);

}  // namespace state

}  // namespace zandrel_vocrest_clap
