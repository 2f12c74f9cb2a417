// The ARA factory as a host reaches it through the library's VST 3 entry: the factory's ARA
// main factory class and the plug-in's ARA entry point, driving one whole document cycle with
// the instance bound as its playback renderer. Our own host on our own declarations: it shows
// the two sides agree, not that a real ARA host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ara_cycle.h"
#include "zandrel_vocrest_vst3/abi.h"

namespace vst = zandrel_vocrest_vst3::abi;

namespace {

template <typename T>
T* query(vst::FUnknown* object, const vst::Uid& iid) {
    void* out = nullptr;
    if (object->queryInterface(reinterpret_cast<const char*>(iid.data()), &out) != vst::kResultOk) return nullptr;
    return static_cast<T*>(out);
}

}  // namespace

TEST(Vst3AraModule, RunsADocumentCycleThroughTheEntryPoints) {
    const auto home = std::filesystem::temp_directory_path() / ("zv-vst3-ara-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", (home / "instances").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_TRANSFER_DIR", (home / "transfers").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_PREFS", (home / "prefs.json").c_str(), 1);
    void* library = ::dlopen(ZANDREL_VOCREST_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* module_entry = reinterpret_cast<bool (*)(void*)>(::dlsym(library, "ModuleEntry"));
    auto* module_exit = reinterpret_cast<bool (*)()>(::dlsym(library, "ModuleExit"));
    auto* get_factory = reinterpret_cast<vst::IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
    ASSERT_TRUE(module_entry && module_exit && get_factory);
    ASSERT_TRUE(module_entry(library));
    vst::IPluginFactory* factory = get_factory();
    vst::PClassInfo component_info{}, ara_info{};
    ASSERT_EQ(factory->getClassInfo(0, &component_info), vst::kResultOk);
    ASSERT_EQ(factory->getClassInfo(1, &ara_info), vst::kResultOk);
    EXPECT_STREQ(ara_info.category, "ARA Main Factory Class");

    vst::AraIMainFactory* main_factory = nullptr;
    ASSERT_EQ(factory->createInstance(ara_info.cid, reinterpret_cast<const char*>(vst::AraIMainFactory_iid.data()),
                                      reinterpret_cast<void**>(&main_factory)),
              vst::kResultOk);
    const auto* ara_factory = reinterpret_cast<const ara_test::abi::Factory*>(main_factory->getFactory());
    ASSERT_NE(ara_factory, nullptr);

    vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(component_info.cid, reinterpret_cast<const char*>(vst::IComponent_iid.data()),
                                      reinterpret_cast<void**>(&component)),
              vst::kResultOk);
    component->initialize(nullptr);
    auto* processor = query<vst::IAudioProcessor>(component, vst::IAudioProcessor_iid);
    auto* entry = query<vst::AraIPlugInEntryPoint2>(component, vst::AraIPlugInEntryPoint2_iid);
    auto* first_entry = query<vst::AraIPlugInEntryPoint>(component, vst::AraIPlugInEntryPoint_iid);
    ASSERT_TRUE(processor && entry && first_entry);
    EXPECT_EQ(reinterpret_cast<const ara_test::abi::Factory*>(first_entry->getFactory()), ara_factory);
    first_entry->release();
    vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(&setup), vst::kResultOk);
    component->setActive(1);

    ara_test::run_document_cycle(
        *ara_factory,
        [&](ara_test::abi::DocumentControllerRef dc, ara_test::abi::Int32 roles) {
            const auto* bound = entry->bindToDocumentControllerWithRoles(
                reinterpret_cast<vst::AraDocumentControllerRef>(dc), roles, roles);
            EXPECT_EQ(entry->bindToDocumentControllerWithRoles(reinterpret_cast<vst::AraDocumentControllerRef>(dc), roles,
                                                               roles),
                      nullptr)
                << "a second binding is refused";
            return reinterpret_cast<const ara_test::abi::PlugInExtensionInstance*>(bound);
        },
        [&](std::int64_t position, std::size_t frames) {
            std::vector<float> left(frames, 1.0f), right(frames, 1.0f);
            float* outs[2] = {left.data(), right.data()};
            vst::AudioBusBuffers out_bus{2, 0, {outs}};
            vst::ProcessContext context{};
            context.state = vst::kPlaying;
            context.sampleRate = 48000.0;
            context.projectTimeSamples = position;
            vst::ProcessData data{};
            data.processMode = vst::kRealtime;
            data.symbolicSampleSize = vst::kSample32;
            data.numSamples = static_cast<std::int32_t>(frames);
            data.numOutputs = 1;
            data.outputs = &out_bus;
            data.processContext = &context;
            processor->process(&data);
            EXPECT_EQ(left, right);
            return left;
        });

    component->setActive(0);
    processor->release();
    entry->release();
    component->terminate();
    component->release();
    main_factory->release();
    factory->release();
    EXPECT_TRUE(module_exit());
    ::dlclose(library);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}
