// What the binding's tests play the host with: a state stream over bytes (with scripted
// failures), an attribute list with one string, and a plug-in made through the factory in a
// private folder with usage statistics off.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance_probe.h"
#include "zandrel_vocrest_vst3/abi.h"
#include "zandrel_vocrest_vst3/plugin.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_vst3::test {

class MemoryStream final : public abi::IBStream {
public:
    std::vector<std::uint8_t> bytes;
    std::size_t cursor = 0;
    int fail_after_calls = -1;       // the call with this index fails (-1: none)
    std::int32_t count_on_failure = 0;
    std::int32_t max_piece = 0x7FFFFFFF;
    int calls = 0;
    std::vector<std::int32_t> requests;   // byte counts asked for, in order
    bool endless = false;                 // every read gives all it asks for, as if it never ended
    std::uint64_t handed = 0;             // bytes handed out by reads

    abi::tresult queryInterface(const abi::TUID, void** obj) override {
        *obj = nullptr;
        return abi::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    abi::tresult read(void* buffer, std::int32_t n, std::int32_t* got) override {
        requests.push_back(n);
        const bool fail = calls++ == fail_after_calls;
        std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::min(n, max_piece)), bytes.size() - cursor);
        if (fail) count = std::min<std::size_t>(count, static_cast<std::size_t>(count_on_failure));
        if (endless) {
            count = static_cast<std::size_t>(std::min(n, max_piece));
            std::memset(buffer, 0x5a, count);
        } else if (count > 0) {
            std::memcpy(buffer, bytes.data() + cursor, count);
            cursor += count;
        }
        handed += count;
        *got = static_cast<std::int32_t>(count);
        return fail ? abi::kInternalError : abi::kResultOk;
    }
    abi::tresult write(void* buffer, std::int32_t n, std::int32_t* written) override {
        requests.push_back(n);
        if (calls++ == fail_after_calls) {
            *written = count_on_failure;
            return count_on_failure > 0 ? abi::kResultOk : abi::kInternalError;
        }
        const std::int32_t count = std::min(n, max_piece);
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        *written = count;
        return abi::kResultOk;
    }
    abi::tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return abi::kNotImplemented; }
    abi::tresult tell(std::int64_t* pos) override {
        *pos = static_cast<std::int64_t>(cursor);
        return abi::kResultOk;
    }
};

class Attributes final : public abi::IAttributeList {
public:
    std::optional<std::u16string> channel_name;

    abi::tresult queryInterface(const abi::TUID, void** obj) override {
        *obj = nullptr;
        return abi::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    abi::tresult setInt(AttrID, std::int64_t) override { return abi::kResultFalse; }
    abi::tresult getInt(AttrID, std::int64_t&) override { return abi::kResultFalse; }
    abi::tresult setFloat(AttrID, double) override { return abi::kResultFalse; }
    abi::tresult getFloat(AttrID, double&) override { return abi::kResultFalse; }
    abi::tresult setString(AttrID, const abi::char16*) override { return abi::kResultFalse; }
    abi::tresult getString(AttrID id, abi::char16* out, std::uint32_t size) override {
        if (!channel_name || std::strcmp(id, abi::kChannelNameKey) != 0) return abi::kResultFalse;
        const std::size_t units = std::min<std::size_t>(channel_name->size(), size / sizeof(abi::char16));
        std::copy_n(channel_name->begin(), units, out);
        return abi::kResultOk;
    }
    abi::tresult setBinary(AttrID, const void*, std::uint32_t) override { return abi::kResultFalse; }
    abi::tresult getBinary(AttrID, const void*&, std::uint32_t&) override { return abi::kResultFalse; }
};

/// This test process's private folder, made fresh on first use and removed when the process
/// ends.
inline const std::filesystem::path& test_home() {
    struct Home {
        std::filesystem::path path = zandrel_vocrest_testing::fresh_folder("zv-vst3-test");
        ~Home() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Home made;
    return made.path;
}

/// The binding's trace file for this test process (the binding reads the name once).
inline std::filesystem::path trace_file() { return test_home() / "ara-trace.txt"; }

/// Private folders for the instance registry, transfers and preferences, usage statistics off;
/// the trace file beside them.
inline void private_environment() {
    const std::filesystem::path& home = test_home();
    ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", (home / "instances").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_TRANSFER_DIR", (home / "transfers").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_PREFS", (home / "prefs.json").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_ARA_TRACE", trace_file().c_str(), 1);
}

inline const char* iid(const abi::Uid& id) { return reinterpret_cast<const char*>(id.data()); }

/// A plug-in made through the factory (one reference, released at the end).
struct MadePlugin {
    MadePlugin() {
        private_environment();
        Factory* factory = new Factory();
        const abi::Uid cid = class_id(audio_module_class);
        void* obj = nullptr;
        EXPECT_EQ(factory->createInstance(iid(cid), iid(abi::IComponent_iid), &obj), abi::kResultOk);
        factory->release();
        component = static_cast<abi::IComponent*>(obj);
        plugin = static_cast<Plugin*>(component);
    }
    ~MadePlugin() {
        if (component) component->release();
    }
    MadePlugin(const MadePlugin&) = delete;
    MadePlugin& operator=(const MadePlugin&) = delete;

    template <typename I>
    I* as(const abi::Uid& id) {
        void* obj = nullptr;
        EXPECT_EQ(component->queryInterface(iid(id), &obj), abi::kResultOk);
        static_cast<abi::FUnknown*>(static_cast<I*>(obj))->release();   // the test holds the plug-in's reference
        return static_cast<I*>(obj);
    }

    /// The engine's state behind the plug-in's instance.
    const std::shared_ptr<zandrel_vocrest_engine::Shared>& shared() const {
        return zandrel_vocrest_plugin::InstanceProbe::shared(plugin->instance());
    }

    abi::IComponent* component = nullptr;
    Plugin* plugin = nullptr;
};

}  // namespace zandrel_vocrest_vst3::test
