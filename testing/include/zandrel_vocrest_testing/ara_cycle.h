// A whole ARA document cycle driven through the ABI alone, for a factory reached through a
// plug-in library's own entry: create, add a source and region, analyse, bind an instance
// (through `bind`), play a block (through `play`), store, restore, destroy.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "zandrel_vocrest_testing/ara_host.h"

namespace ara_test {

/// Bind: (document controller ref, roles) -> the extension instance, or null.
using BindFn = std::function<const abi::PlugInExtensionInstance*(abi::DocumentControllerRef, abi::Int32)>;
/// Play: (position, frames) -> the first output channel of one block played by the bound instance.
using PlayFn = std::function<std::vector<float>(std::int64_t, std::size_t)>;

inline void run_document_cycle(const abi::Factory& factory, const BindFn& bind, const PlayFn& play) {
    using namespace std::chrono_literals;
    constexpr double rate = 48000.0;
    ASSERT_EQ(factory.structSize, sizeof(abi::Factory));
    ASSERT_EQ(factory.lowestSupportedApiGeneration, 4);
    AraHost host;
    host.audio.assign(1, std::vector<float>(static_cast<std::size_t>(rate)));
    for (std::size_t i = 0; i < host.audio[0].size(); ++i)
        host.audio[0][i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 330.0 * static_cast<double>(i) / rate));
    factory.initializeARAWithConfiguration(nullptr);
    const abi::DocumentControllerInstance* dc = factory.createDocumentControllerWithDocument(&host.instance, nullptr);
    ASSERT_NE(dc, nullptr);
    const abi::DocumentControllerInterface& f = *dc->documentControllerInterface;
    const abi::DocumentControllerRef ref = dc->documentControllerRef;
    int objects[3] = {};
    const abi::AudioSourceProperties sp{sizeof sp, "Take", "take-1", static_cast<abi::SampleCount>(host.audio[0].size()),
                                        rate, 1, abi::kFalse, 0, nullptr};
    f.beginEditing(ref);
    abi::Ref source = f.createAudioSource(ref, &objects[0], &sp);
    abi::Ref modification = f.createAudioModification(ref, source, &objects[1], nullptr);
    const abi::PlaybackRegionProperties rp{sizeof rp, 0, 0.0, 1.0, 1.0, 1.0, nullptr, nullptr, "Region", nullptr};
    abi::Ref region = f.createPlaybackRegion(ref, modification, &objects[2], &rp);
    f.enableAudioSourceSamplesAccess(ref, source, abi::kTrue);
    f.endEditing(ref);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!f.isAudioSourceContentAvailable(ref, source, abi::kContentTypeNotes) && std::chrono::steady_clock::now() < deadline) {
        f.notifyModelUpdates(ref);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(f.isAudioSourceContentAvailable(ref, source, abi::kContentTypeNotes));
    f.notifyModelUpdates(ref);

    const abi::PlugInExtensionInstance* extension = bind(ref, abi::kPlaybackRendererRole);
    ASSERT_NE(extension, nullptr);
    ASSERT_NE(extension->playbackRendererInterface, nullptr);
    extension->playbackRendererInterface->addPlaybackRegion(extension->playbackRendererRef, region);
    // The region plays from 1 s: silence before it, sound inside it once the render is published.
    std::vector<float> inside;
    while (std::chrono::steady_clock::now() < deadline) {
        inside = play(static_cast<std::int64_t>(rate * 1.25), 256);
        if (std::any_of(inside.begin(), inside.end(), [](float v) { return v != 0.0f; })) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [](float v) { return v != 0.0f; }));
    const auto before = play(static_cast<std::int64_t>(rate * 0.5), 256);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float v) { return v == 0.0f; }));

    ASSERT_TRUE(f.storeDocumentToArchive(ref, nullptr));
    EXPECT_FALSE(host.archive.empty());
    EXPECT_TRUE(f.restoreObjectsFromArchive(ref, nullptr, nullptr));
    f.destroyPlaybackRegion(ref, region);
    f.destroyAudioModification(ref, modification);
    f.destroyAudioSource(ref, source);
    f.destroyDocumentController(ref);
    factory.uninitializeARA();
}

}  // namespace ara_test
