/*
 * Finds audio systems and devices by the names in the settings and words the notices shown when a
 * stream turns out other than asked. The installed backend is shared state behind a mutex, built
 * on first use; every host lookup goes through it, and the name lists go from host to devices to
 * one direction. Name matching rests on lower_case, which decodes UTF-8 with next_code. notes_for
 * asks pick_device again, so its notices follow the same matching rules as the choice.
 */
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>

#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_standalone/audio.h"

namespace zandrel_vocrest_standalone::audio {

namespace {

std::mutex backend_mutex;
std::shared_ptr<Backend> installed_backend;

// The next code point of UTF-8 text at `i`, or none for an invalid sequence (one byte is kept).
std::optional<std::uint32_t> next_code(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The first byte is read before any length check, so `i` must be below text.size().
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // For "É", bytes C3 89, the lead gives length 2 and code 0x03, and the loop makes (0x03 << 6)
    // | 0x09 = 0xC9.
    if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07;
    else return std::nullopt;
    // `i` moves only on success; after a failure the caller steps over the byte itself.
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return code;
}

}  // namespace

std::shared_ptr<Backend> backend() {
    std::lock_guard lock(backend_mutex);
    // Building under the lock keeps two first callers from each starting PortAudio. Installing
    // null makes the next call build it again.
    if (!installed_backend) installed_backend = portaudio_backend();
    return installed_backend;
}

void set_backend(std::shared_ptr<Backend> installed) {
    std::lock_guard lock(backend_mutex);
    installed_backend = std::move(installed);
}

std::vector<std::string> host_names() { return backend()->system_names(); }

std::shared_ptr<System> choose_host(std::string_view name) {
    return backend()->system(zandrel_vocrest_math::text::trim_white_space(name));
}

// The two lists run in parallel: with outputs at devices 0 and 2, `indices` is {0, 2}, so name 1
// is device 2. A pick among the names must go through `indices` to reach the device.
DirectionDevices devices_for(const std::vector<Device>& devices, Direction direction) {
    DirectionDevices found;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].supports(direction)) continue;
        found.names.push_back(devices[i].name);
        found.indices.push_back(i);
    }
    return found;
}

namespace {

// A missing system and an unreadable device list both come out as an empty list.
std::vector<std::string> names_of(std::string_view system, Direction direction) {
    const auto chosen = choose_host(system);
    if (!chosen) return {};
    auto devices = chosen->devices();
    if (!devices) return {};
    return devices_for(*devices, direction).names;
}

}  // namespace

std::vector<std::string> output_device_names(std::string_view system) { return names_of(system, Direction::output); }
std::vector<std::string> input_device_names(std::string_view system) { return names_of(system, Direction::input); }

std::string lower_case(std::string_view text) {
    // glibc's C.UTF-8 locale carries the full Unicode case table.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const auto code = next_code(text, i);
        if (!code) {
            lowered.push_back(text[at]);
            i = at + 1;
            continue;
        }
        std::uint32_t lower = *code;
        // ASCII is lowered by arithmetic and needs no locale; when the locale could not be made,
        // other letters stay as they are.
        if (lower < 0x80) {
            if (lower >= 'A' && lower <= 'Z') lower += 'a' - 'A';
        } else if (utf8 != static_cast<locale_t>(nullptr)) {
            lower = static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(lower), utf8));
        }
        zandrel_vocrest_math::text::append_utf8(lowered, lower);
    }
    return lowered;
}

std::optional<std::size_t> pick_device(std::span<const std::string> names, std::string_view wanted) {
    const std::string_view trimmed = zandrel_vocrest_math::text::trim_white_space(wanted);
    if (trimmed.empty() || names.empty()) return std::nullopt;
    // Exact names are tried over the whole list first, else "Speakers" would stop at an earlier
    // "Speakers 2".
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == trimmed) return i;
    const std::string needle = lower_case(trimmed);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lower_case(names[i]).find(needle) != std::string::npos) return i;
    return std::nullopt;
}

// The values are matched by position, and the first three are all text, so a swapped pair would
// still compile.
AudioSettings AudioSettings::from_prefs(const zandrel_vocrest_commands::prefs::Preferences& prefs) {
    return AudioSettings{prefs.audio_host, prefs.audio_device, prefs.input_device, prefs.sample_rate, prefs.buffer_size};
}

std::vector<std::string> notes_for(std::string_view word, std::string_view wanted, std::span<const std::string> names,
                                   const std::optional<std::string>& chosen, const StreamOutcome& outcome,
                                   const AudioSettings& settings) {
    const std::string lower = lower_case(word);
    const std::string direction(word);
    if (!chosen) return {"There is no " + lower + " device."};
    std::vector<std::string> notes;
    const std::string_view trimmed = zandrel_vocrest_math::text::trim_white_space(wanted);
    // A loose match counts as found: "studio" for "Studio Monitors" gives no notice.
    if (!trimmed.empty() && !pick_device(names, trimmed))
        notes.push_back(direction + " device \"" + std::string(trimmed) + "\" was not found, so " + *chosen + " is used.");
    // The rate and buffer of a stream that never opened mean nothing, so their notices are left
    // out.
    if (!outcome.opened) {
        notes.push_back(direction + " device " + *chosen + " could not be opened, so there is no " + lower + " audio.");
        return notes;
    }
    if (outcome.rate != settings.sample_rate)
        notes.push_back(direction + " device " + *chosen + " does not support " + std::to_string(settings.sample_rate) +
                        " Hz and runs at " + std::to_string(outcome.rate) + " Hz.");
    if (outcome.buffer_refused)
        notes.push_back(direction + " device " + *chosen + " refused a buffer of " + std::to_string(settings.buffer_size) +
                        " frames and runs at its default buffer size.");
    return notes;
}

}  // namespace zandrel_vocrest_standalone::audio
