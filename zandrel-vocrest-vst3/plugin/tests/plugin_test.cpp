/*
 * Drives the plug-in and its factory through their VST 3 interfaces, as a host would. Most tests
 * make a plug-in with MadePlugin, call it through the interface pointers and then look at its
 * shared state, thread count, trace output or stream bytes. The thread that runs a test stands for
 * the host's UI thread, which matters for the handler test at the end. Threads and the command
 * server exist only after initialize, so tests that need them call it first.
 */
#include "zandrel_vocrest_vst3/plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_host.h"
#include "zandrel_vocrest_commands/instance_client.h"
#include "zandrel_vocrest_commands/instance_registry.h"
#include "zandrel_vocrest_commands/usage.h"
#include "zandrel_vocrest_vst3/host_io.h"

namespace {

using namespace zandrel_vocrest_vst3;
namespace vst = zandrel_vocrest_vst3::abi;
using test::iid;
using test::MadePlugin;

// Linux keeps one directory entry here for each thread of the process, so the count covers threads
// started by any library too.
std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The thread count once it has reached `expected` (waiting at most two seconds), else the last one.
std::size_t settled_thread_count(std::size_t expected) {
    std::size_t count = thread_count();
    // Threads start and end a little later than the calls that cause it, so the count is polled. A
    // count that never arrives is returned as it is, and the caller's comparison then prints the
    // real number.
    for (int i = 0; i < 200 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = thread_count();
    }
    return count;
}

// Both class records are read by index, and the newer and the older record have to agree on the
// category. Index 2 is just past the end and -1 just before the start.
TEST(Vst3Factory, DescribesTwoClassesAndRefusesOtherIndices) {
    Factory* factory = new Factory();
    EXPECT_EQ(factory->countClasses(), 2);
    vst::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), vst::kResultOk);
    EXPECT_STREQ(info.vendor, "Orvanti");
    EXPECT_EQ(info.flags, 16);

    struct Row {
        int index;
        const char* category;
        const char* subcategories;
    };
    for (const Row row : {Row{0, "Audio Module Class", "Fx|Pitch Shift"}, Row{1, "ARA Main Factory Class", ""}}) {
        vst::PClassInfo2 c{};
        ASSERT_EQ(factory->getClassInfo2(row.index, &c), vst::kResultOk);
        // Class numbers start at 1 while indices start at 0, so index 0 has class_id(1) and index
        // 1 has class_id(2).
        const vst::Uid expected = class_id(static_cast<std::uint8_t>(row.index + 1));
        EXPECT_EQ(std::memcmp(c.cid, expected.data(), 16), 0);
        // Seven bytes are compared: the six letters and the zero after them, which both class
        // identifiers share. The next test changes that seventh byte to get an unknown class.
        EXPECT_EQ(std::memcmp(c.cid, "KWOBEL\0", 7), 0);
        EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(c.category, row.category);
        EXPECT_STREQ(c.name, "Zandrel - Vocrest");
        EXPECT_EQ(c.classFlags, 0u);
        EXPECT_STREQ(c.subCategories, row.subcategories);
        EXPECT_STREQ(c.version, "0.6.3");
        EXPECT_STREQ(c.sdkVersion, "VST 3.7.0");
        vst::PClassInfo first{};
        ASSERT_EQ(factory->getClassInfo(row.index, &first), vst::kResultOk);
        EXPECT_STREQ(first.category, row.category);
    }
    vst::PClassInfo none{};
    EXPECT_EQ(factory->getClassInfo(2, &none), vst::kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &none), vst::kInvalidArgument);
    vst::PClassInfo2 none2{};
    EXPECT_EQ(factory->getClassInfo2(2, &none2), vst::kInvalidArgument);

    void* obj = nullptr;
    EXPECT_EQ(factory->queryInterface(iid(vst::IPluginFactory2_iid), &obj), vst::kResultOk);
    // A successful query adds a reference. Without this release the last line of the test would
    // answer 1 instead of 0.
    static_cast<vst::IPluginFactory2*>(obj)->release();
    EXPECT_EQ(factory->queryInterface(iid(vst::IPluginFactory3_iid), &obj), vst::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(Vst3Factory, CreatesOnlyItsOwnClassesAndOnlyOfferedInterfaces) {
    test::private_environment();
    Factory* factory = new Factory();
    // Starts as a non-null value, so finding null after a refused call shows that the factory
    // cleared it.
    void* obj = reinterpret_cast<void*>(1);

    vst::Uid wrong = class_id(audio_module_class);
    // Three near misses follow: a changed byte in the shared prefix, a class number that is not
    // offered, and a changed last byte. Each is refused, so a match on only part of the identifier
    // is not enough.
    wrong[6] = 0x01;
    EXPECT_EQ(factory->createInstance(iid(wrong), iid(vst::IComponent_iid), &obj), vst::kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    vst::Uid third = class_id(0x03);
    EXPECT_EQ(factory->createInstance(iid(third), iid(vst::IComponent_iid), &obj), vst::kInvalidArgument);
    vst::Uid tail = class_id(audio_module_class);
    tail[15] ^= 1;
    EXPECT_EQ(factory->createInstance(iid(tail), iid(vst::IComponent_iid), &obj), vst::kInvalidArgument);

    // ARA's main factory: the ARA component's factory record.
    const vst::Uid ara = class_id(ara_factory_class);
    ASSERT_EQ(factory->createInstance(iid(ara), iid(vst::AraIMainFactory_iid), &obj), vst::kResultOk);
    auto* main_factory = static_cast<vst::AraIMainFactory*>(obj);
    // The same record pointer as ara_factory() gives, not a copy of it.
    EXPECT_EQ(main_factory->getFactory(), zandrel_vocrest_vst3::ara_factory());
    EXPECT_NE(main_factory->getFactory(), nullptr);
    EXPECT_EQ(main_factory->release(), 0u);
    // The class is known here but lacks the interface, so the answer is kNoInterface; an unknown
    // class gives kInvalidArgument.
    EXPECT_EQ(factory->createInstance(iid(ara), iid(vst::IComponent_iid), &obj), vst::kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // An interface the plug-in does not offer: the new object is released again.
    const vst::Uid module = class_id(audio_module_class);
    EXPECT_EQ(factory->createInstance(iid(module), iid(vst::IPlugView_iid), &obj), vst::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    factory->release();
}

TEST(Vst3Plugin, AnswersEveryInterfaceFromOneObject) {
    // Cleared first, so that a value found after construction must have been set by making the
    // plug-in and not by an earlier test.
    zandrel_vocrest_commands::usage::set_current(nullptr);
    MadePlugin made;
    ASSERT_NE(made.plugin, nullptr);
    EXPECT_NE(zandrel_vocrest_commands::usage::current(), nullptr);   // the editor's hooks reach usage statistics
    for (const vst::Uid& id : {vst::FUnknown_iid, vst::IPluginBase_iid, vst::IComponent_iid, vst::IAudioProcessor_iid,
                               vst::IProcessContextRequirements_iid, vst::IEditController_iid, vst::IInfoListener_iid,
                               vst::AraIPlugInEntryPoint_iid, vst::AraIPlugInEntryPoint2_iid}) {
        void* obj = nullptr;
        ASSERT_EQ(made.component->queryInterface(iid(id), &obj), vst::kResultOk);
        EXPECT_NE(obj, nullptr);
        // obj has no type here to release it through. All interfaces belong to one object with one
        // count, so releasing the component pointer gives back the reference that the query took.
        static_cast<vst::FUnknown*>(made.component)->release();
    }
    void* obj = nullptr;
    // Component and controller are the same object, so there are no two halves for a host to
    // connect.
    EXPECT_EQ(made.component->queryInterface(iid(vst::IConnectionPoint_iid), &obj), vst::kNoInterface);

    auto* requirements = made.as<vst::IProcessContextRequirements>(vst::IProcessContextRequirements_iid);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0x454u);   // includes the cycle

    auto* entry = made.as<vst::AraIPlugInEntryPoint>(vst::AraIPlugInEntryPoint_iid);
    EXPECT_EQ(entry->getFactory(), zandrel_vocrest_vst3::ara_factory());
    // Binding answers null for anything but a live document controller of ours.
    int stranger = 0;
    EXPECT_EQ(entry->bindToDocumentController(nullptr), nullptr);
    auto* entry2 = made.as<vst::AraIPlugInEntryPoint2>(vst::AraIPlugInEntryPoint2_iid);
    EXPECT_EQ(entry2->bindToDocumentControllerWithRoles(nullptr, 7, 1), nullptr);
    EXPECT_EQ(entry2->bindToDocumentControllerWithRoles(reinterpret_cast<vst::AraDocumentControllerRef>(&stranger), 7, 1),
              nullptr);

    auto* controller = made.as<vst::IEditController>(vst::IEditController_iid);
    EXPECT_EQ(controller->getParameterCount(), 0);
    vst::ParameterInfo parameter{};
    EXPECT_EQ(controller->getParameterInfo(0, parameter), vst::kInvalidArgument);
    EXPECT_EQ(controller->normalizedParamToPlain(3, 0.25), 0.25);
    // 7.5 lies outside the normalised range and still comes back unchanged: nothing is clamped, as
    // no parameter exists to give a range.
    EXPECT_EQ(controller->plainParamToNormalized(3, 7.5), 7.5);
    EXPECT_EQ(controller->getParamNormalized(3), 0.0);
    EXPECT_EQ(controller->setParamNormalized(3, 0.5), vst::kInvalidArgument);
    // The controller's state is not the component's: nothing is read or written.
    test::MemoryStream stream;
    EXPECT_EQ(controller->getState(&stream), vst::kResultOk);
    EXPECT_TRUE(stream.bytes.empty());
    EXPECT_EQ(controller->setState(&stream), vst::kResultOk);
    EXPECT_EQ(made.component->getControllerClassId(nullptr), vst::kResultFalse);

    // The view name has to match exactly, including case, and null is accepted as an argument and
    // answered with null.
    EXPECT_EQ(controller->createView("Editor"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    vst::IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    vst::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst::kResultOk);
    EXPECT_EQ(size.right, 1200);
    EXPECT_EQ(size.bottom, 760);
    // The caller owned the only reference to the view, so this release ends it.
    EXPECT_EQ(view->release(), 0u);
}

TEST(Vst3Plugin, StartsOneWorkerAndServerHoweverOftenItIsInitialised) {
    MadePlugin made;
    // Counted after the plug-in is made and before initialize, so the difference is what
    // initialize starts.
    const std::size_t before = thread_count();
    EXPECT_FALSE(made.plugin->started());
    EXPECT_EQ(made.component->initialize(nullptr), vst::kResultOk);
    EXPECT_TRUE(made.plugin->started());
    EXPECT_TRUE(made.plugin->serving());
    // The new threads may not be visible at once, hence the settled count.
    EXPECT_EQ(settled_thread_count(before + 2), before + 2);   // the worker and the command server
    auto* controller = made.as<vst::IEditController>(vst::IEditController_iid);
    // The host may treat component and controller as separate objects and initialise each of them.
    // Both calls reach the same plug-in, which must not start a second pair of threads, and a
    // single terminate must not stop the pair.
    EXPECT_EQ(controller->initialize(nullptr), vst::kResultOk);
    EXPECT_EQ(made.component->initialize(nullptr), vst::kResultOk);
    EXPECT_EQ(made.component->terminate(), vst::kResultOk);
    // Nothing is expected to change, so there is no count to wait for. The pause gives a wrongly
    // started or stopped thread time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(thread_count(), before + 2);
}

TEST(Vst3Plugin, ReleaseStopsAndJoinsTheWorkerAndTheServer) {
    test::private_environment();
    // Unlike the test above, this count is taken before the plug-in exists, so it is the number to
    // return to once the plug-in is gone.
    const std::size_t before = thread_count();
    ::setenv("ZANDREL_VOCREST_HOST_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    {
        MadePlugin made;
        made.component->initialize(nullptr);
        // Waits until both threads run, so that the release at the end of the block has something
        // to stop.
        EXPECT_EQ(settled_thread_count(before + 2), before + 2);
    }
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("ZANDREL_VOCREST_HOST_TRACE");
    // Read once without settling: both threads must already be joined when the release returns,
    // not merely told to stop. A thread outliving the plug-in could run code that the host has
    // unloaded.
    EXPECT_EQ(thread_count(), before);
    const auto start = trace.find("plugin: drop start\n");
    const auto joined = trace.find("plugin: worker joined\n");
    const auto unbound = trace.find("plugin: unbound\n");
    ASSERT_NE(start, std::string::npos) << trace;
    // find gives npos, the largest value, for a missing line. A missing "worker joined" therefore
    // fails the second comparison, but a missing "unbound" would pass it, which is why the last
    // check is needed.
    EXPECT_LT(start, joined);
    EXPECT_LT(joined, unbound);
    EXPECT_NE(unbound, std::string::npos);
}

// Checks the bus description first, then a chain of arrangement requests, and finally the indices
// and sample sizes that are refused. getBusInfo and getBusArrangement have to tell the same story
// after each request.
TEST(Vst3Plugin, OffersOneStereoAudioBusEachWayAndAnswersTheMonoOrStereoArrangementAccepted) {
    MadePlugin made;
    vst::IComponent& c = *made.component;
    EXPECT_EQ(c.getBusCount(vst::kAudio, vst::kInput), 1);
    EXPECT_EQ(c.getBusCount(vst::kAudio, vst::kOutput), 1);
    EXPECT_EQ(c.getBusCount(vst::kEvent, vst::kInput), 0);
    vst::BusInfo bus{};
    ASSERT_EQ(c.getBusInfo(vst::kAudio, vst::kOutput, 0, &bus), vst::kResultOk);
    EXPECT_EQ(bus.direction, vst::kOutput);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(std::u16string(bus.name), u"Output");
    EXPECT_EQ(bus.busType, vst::kMain);
    EXPECT_EQ(bus.flags, vst::kDefaultActive);
    ASSERT_EQ(c.getBusInfo(vst::kAudio, vst::kInput, 0, &bus), vst::kResultOk);
    EXPECT_EQ(std::u16string(bus.name), u"Input");
    EXPECT_EQ(c.getBusInfo(vst::kAudio, vst::kInput, 1, &bus), vst::kInvalidArgument);
    EXPECT_EQ(c.getBusInfo(vst::kEvent, vst::kInput, 0, &bus), vst::kInvalidArgument);

    auto* p = made.as<vst::IAudioProcessor>(vst::IAudioProcessor_iid);
    // 0x3F has six bits set, so it asks for six speakers, which neither bus accepts.
    vst::SpeakerArrangement mono = vst::kMono, stereo = vst::kStereo, surround = 0x3F;
    // In turn, each from the state the row before left: what is accepted is what the buses
    // then answer; a refusal changes nothing.
    struct Row {
        vst::SpeakerArrangement* ins;
        int n_ins;
        vst::SpeakerArrangement* outs;
        int n_outs;
        vst::tresult expected;
        vst::SpeakerArrangement input_after;
        vst::SpeakerArrangement output_after;
    };
    vst::SpeakerArrangement two[2] = {vst::kStereo, vst::kStereo};
    const vst::SpeakerArrangement M = vst::kMono, S = vst::kStereo;
    // The order of the rows matters. Refusals come while both buses are mono and mostly ask for
    // stereo, so a request applied in part would show: with stereo in and surround out, the input
    // must stay mono too. Null lists with a count of 1 are accepted and change nothing. The last
    // row leaves input and output different, which shows that the buses are set independently.
    for (const Row& row : {Row{&stereo, 1, &stereo, 1, vst::kResultOk, S, S}, Row{&mono, 1, &stereo, 1, vst::kResultOk, M, S},
                           Row{nullptr, 0, &mono, 1, vst::kResultOk, M, M}, Row{&stereo, 1, &stereo, 1, vst::kResultOk, S, S},
                           Row{&mono, 1, &mono, 1, vst::kResultOk, M, M}, Row{two, 2, &stereo, 1, vst::kResultFalse, M, M},
                           Row{&stereo, 1, two, 2, vst::kResultFalse, M, M}, Row{&stereo, 1, &stereo, 0, vst::kResultFalse, M, M},
                           Row{&surround, 1, &stereo, 1, vst::kResultFalse, M, M},
                           Row{&stereo, 1, &surround, 1, vst::kResultFalse, M, M},
                           Row{nullptr, 1, nullptr, 1, vst::kResultOk, M, M}, Row{&stereo, 1, &mono, 1, vst::kResultOk, S, M}}) {
        const std::string what = std::to_string(row.n_ins) + " " + std::to_string(row.n_outs) + " expecting " +
                                 std::to_string(row.input_after) + " " + std::to_string(row.output_after);
        EXPECT_EQ(p->setBusArrangements(row.ins, row.n_ins, row.outs, row.n_outs), row.expected) << what;
        for (const auto [dir, after] : {std::pair{vst::kInput, row.input_after}, std::pair{vst::kOutput, row.output_after}}) {
            vst::SpeakerArrangement answered = 0;
            EXPECT_EQ(p->getBusArrangement(dir, 0, &answered), vst::kResultOk);
            EXPECT_EQ(answered, after) << what << " dir " << dir;
            ASSERT_EQ(c.getBusInfo(vst::kAudio, dir, 0, &bus), vst::kResultOk);
            // The channel count follows the accepted arrangement: 1 for mono, 2 for stereo.
            EXPECT_EQ(bus.channelCount, after == M ? 1 : 2) << what << " dir " << dir;
        }
    }
    vst::SpeakerArrangement arrangement = 0;
    // Direction 2 is neither input nor output, and index 1 is past the only bus.
    EXPECT_EQ(p->getBusArrangement(2, 0, &arrangement), vst::kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(vst::kOutput, 1, &arrangement), vst::kInvalidArgument);
    EXPECT_EQ(p->canProcessSampleSize(vst::kSample32), vst::kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(vst::kSample64), vst::kResultFalse);
}

TEST(Vst3Plugin, SetupProcessingStoresTheHostRateForTheWorker) {
    MadePlugin made;
    auto* p = made.as<vst::IAudioProcessor>(vst::IAudioProcessor_iid);
    struct Row {
        double rate;
        std::uint64_t stored;
    };
    // Fractions are cut off, so 96000.7 is stored as 96000. Negative rates become 0 and rates too
    // large become the highest value; a plain cast of either to an unsigned integer would be
    // undefined in C++.
    for (const Row row : {Row{44100.0, 44100}, Row{96000.7, 96000}, Row{-5.0, 0}, Row{1e300, UINT64_MAX}}) {
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 256, row.rate};
        EXPECT_EQ(p->setupProcessing(&setup), vst::kResultOk);
        EXPECT_EQ(made.shared()->host_rate.load(), row.stored) << row.rate;
    }
}

// Uses the reference pitch as a marker: 442 is saved, 436 is set afterwards. Which of the two is
// found later tells whether a load replaced the project or left it alone.
TEST(Vst3Plugin, StateRoundTripsAndGarbageKeepsTheProject) {
    MadePlugin made;
    vst::IComponent& c = *made.component;
    made.shared()->session.lock()->document.reference_pitch = 442.0;
    test::MemoryStream saved;
    ASSERT_EQ(c.getState(&saved), vst::kResultOk);
    ASSERT_FALSE(saved.bytes.empty());

    made.shared()->session.lock()->document.reference_pitch = 436.0;
    test::MemoryStream garbage;
    garbage.bytes.assign(5000, 0x17);
    // The revision is what shows others that the project changed, so a refused load must not move
    // it, while the successful load further down must raise it.
    const auto revision = made.shared()->revision.load();
    EXPECT_EQ(c.setState(&garbage), vst::kResultFalse);
    EXPECT_EQ(made.shared()->session.lock()->document.reference_pitch, 436.0);
    EXPECT_EQ(made.shared()->revision.load(), revision);

    EXPECT_EQ(c.setState(&saved), vst::kResultOk);
    EXPECT_EQ(made.shared()->session.lock()->document.reference_pitch, 442.0);
    EXPECT_GT(made.shared()->revision.load(), revision);

    // An empty stream loads nothing and keeps the project; no stream is refused.
    test::MemoryStream empty;
    EXPECT_EQ(c.setState(&empty), vst::kResultOk);
    EXPECT_EQ(made.shared()->session.lock()->document.reference_pitch, 442.0);
    EXPECT_EQ(c.setState(nullptr), vst::kResultFalse);
    EXPECT_EQ(c.getState(nullptr), vst::kResultFalse);
}

TEST(Vst3Plugin, AFailedSaveOrWriteAnswersFalse) {
    MadePlugin made;
    vst::IComponent& c = *made.component;
    test::MemoryStream refused;
    // The first write already fails. The second stream below fails too but reports 0 bytes
    // written, so neither the result code nor the count may be taken for success.
    refused.fail_after_calls = 0;
    EXPECT_EQ(c.getState(&refused), vst::kResultFalse);
    test::MemoryStream zero;
    zero.fail_after_calls = 0;
    zero.count_on_failure = 0;
    EXPECT_EQ(c.getState(&zero), vst::kResultFalse);

    // NaN makes the saving itself fail before the stream is used, so the stream stays empty and
    // the host does not receive half a state. The error output is captured to keep it out of the
    // test log.
    made.shared()->session.lock()->document.reference_pitch = std::nan("");   // the writer refuses it
    ::testing::internal::CaptureStderr();
    test::MemoryStream stream;
    EXPECT_EQ(c.getState(&stream), vst::kResultFalse);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stream.bytes.empty());
}

TEST(Vst3Plugin, ChannelNameBecomesTheHostTrackName) {
    MadePlugin made;
    auto* listener = made.as<vst::IInfoListener>(vst::IInfoListener_iid);
    test::Attributes list;
    EXPECT_EQ(listener->setChannelContextInfos(nullptr), vst::kInvalidArgument);
    // A list that has no channel name is accepted and leaves the track name empty.
    EXPECT_EQ(listener->setChannelContextInfos(&list), vst::kResultOk);
    EXPECT_EQ(made.plugin->instance().host_track_name(), "");
    list.channel_name = u"Lead Vox \u00e9";
    EXPECT_EQ(listener->setChannelContextInfos(&list), vst::kResultOk);
    EXPECT_EQ(made.plugin->instance().host_track_name(), "Lead Vox \xc3\xa9");
    // A lone surrogate is not valid UTF-16, so it arrives as U+FFFD, the bytes EF BF BD in UTF-8.
    list.channel_name = std::u16string(u"A") + char16_t(0xD800) + u"B";
    listener->setChannelContextInfos(&list);
    // The literal is split before the B because a hex escape takes in as many hex digits as
    // follow, and B is one.
    EXPECT_EQ(made.plugin->instance().host_track_name(), "A\xef\xbf\xbd" "B");
    list.channel_name = std::u16string(300, u'x');   // no terminator within 256 units: all 256 are used
    listener->setChannelContextInfos(&list);
    EXPECT_EQ(made.plugin->instance().host_track_name(), std::string(256, 'x'));
}

TEST(Vst3Plugin, SetActiveWritesItsCountersToTheTraceFile) {
    // The trace file is set up before the plug-in is made, and the inner block ends the plug-in
    // before the file is read.
    const auto path = test::trace_file();
    {
        MadePlugin made;
        EXPECT_EQ(made.component->setActive(1), vst::kResultOk);
    }
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    // No block was processed and nothing was edited, so each counter is still zero at this first
    // activation.
    EXPECT_NE(text.find(" activate blocks=0 playing_blocks=0 ranges=0 last_position=0 rendered_samples=0 misses=0 revision=0 "
                        "rendered_revision=0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" without ARA at activate\n"), std::string::npos) << text;
}

// A host's component handler counting what the plug-in tells it; IComponentHandler2 only when
// `offers_second`.
class CountingHandler final : public vst::IComponentHandler {
public:
    // The handler lives on the test's stack. release only counts and does not delete, so the test
    // can still read the counters after the plug-in has let go.
    explicit CountingHandler(bool offers_second) : offers_second_(offers_second) {}

    vst::tresult queryInterface(const vst::TUID id, void** obj) override {
        // IComponentHandler2 is served by a member object with a table of its own. Its addRef goes
        // to the owner, so both interfaces share one count.
        if (offers_second_ && vst::same_uid(id, vst::IComponentHandler2_iid)) {
            *obj = &second_;
            second_.addRef();
            return vst::kResultOk;
        }
        return vst::offer(static_cast<vst::IComponentHandler*>(this), id, {vst::FUnknown_iid, vst::IComponentHandler_iid},
                          obj);
    }
    std::uint32_t addRef() override { return ++refs; }
    std::uint32_t release() override { return --refs; }
    vst::tresult beginEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult performEdit(vst::ParamID, vst::ParamValue) override { return vst::kResultOk; }
    vst::tresult endEdit(vst::ParamID) override { return vst::kResultOk; }
    vst::tresult restartComponent(std::int32_t flags) override {
        // Counts only a call with exactly this flag; a combination with other flags would leave
        // restarts unchanged.
        if (flags == vst::kParamValuesChanged) ++restarts;
        count_thread();
        return vst::kResultOk;
    }

    // Starts at 1 for the test's own reference. Back at 1 means that the plug-in has returned each
    // one it took.
    std::atomic<std::uint32_t> refs{1};
    std::atomic<int> restarts{0};
    std::atomic<int> dirty{0};
    std::atomic<int> off_ui{0};   // calls made on a thread other than the one that made the handler

private:
    class Second final : public vst::IComponentHandler2 {
    public:
        explicit Second(CountingHandler& owner) : owner_(owner) {}
        // Forwarded to the owner, so a query through either interface reaches the same set of
        // interfaces.
        vst::tresult queryInterface(const vst::TUID id, void** obj) override { return owner_.queryInterface(id, obj); }
        std::uint32_t addRef() override { return owner_.addRef(); }
        std::uint32_t release() override { return owner_.release(); }
        vst::tresult setDirty(vst::TBool state) override {
            // Only a non-zero state counts as dirty; clearing the mark is not counted.
            if (state != 0) ++owner_.dirty;
            owner_.count_thread();
            return vst::kResultOk;
        }
        vst::tresult requestOpenEditor(vst::FIDString) override { return vst::kResultOk; }
        vst::tresult startGroupEdit() override { return vst::kResultOk; }
        vst::tresult finishGroupEdit() override { return vst::kResultOk; }

    private:
        CountingHandler& owner_;
    };

    void count_thread() {
        if (std::this_thread::get_id() != ui_) ++off_ui;
    }

    bool offers_second_;
    // Passing *this while the handler is still being built is fine, as Second only stores the
    // reference and calls nothing through it yet.
    Second second_{*this};
    // Taken when the handler is made, so the test has to make it on the thread that plays the
    // host's UI thread.
    const std::thread::id ui_ = std::this_thread::get_id();
};

// An edit made off the host's UI thread (a remote command) waits for the host's next call on
// that thread; one made on it is told at once. Either way the host hears of it there.
TEST(Vst3Plugin, ARemoteEditTellsTheComponentHandlerTheStateIsDirtyAtItsNextUiCall) {
    struct Row {
        bool offers_second;
        int dirty;
        int restarts;
    };
    // With the second interface the plug-in calls setDirty and restartComponent is not used;
    // without it restartComponent takes its place. Each edit is told once, by one of the two.
    for (const Row row : {Row{true, 1, 0}, Row{false, 0, 1}}) {
        // Declared outside the inner block so that it outlives the plug-in, which still holds a
        // reference to it when released.
        CountingHandler handler(row.offers_second);
        {
            MadePlugin made;
            // Starts the command server, without which find would have no instance to return and
            // the edit could not be sent.
            ASSERT_EQ(made.component->initialize(nullptr), vst::kResultOk);
            auto* controller = made.as<vst::IEditController>(vst::IEditController_iid);
            ASSERT_EQ(controller->setComponentHandler(&handler), vst::kResultOk);
            const auto entry = zandrel_vocrest_commands::instance::find("any");
            ASSERT_TRUE(entry) << entry.error().text();
            const auto edit = zandrel_vocrest_commands::instance::send(*entry, "track.new", zandrel_vocrest_json::Value::object());
            ASSERT_TRUE(edit) << edit.error().text();
            // The reply has arrived, so the edit is done, yet the handler has heard nothing: the
            // news waits for a call from the host.
            EXPECT_EQ(handler.dirty.load() + handler.restarts.load(), 0) << "told on the command thread";
            // Any notice held back is delivered inside this call, on the test's own thread.
            ASSERT_EQ(made.component->setActive(1), vst::kResultOk);
            EXPECT_EQ(handler.dirty.load(), row.dirty) << row.offers_second;
            EXPECT_EQ(handler.restarts.load(), row.restarts) << row.offers_second;
            ASSERT_TRUE(zandrel_vocrest_commands::instance::send(*entry, "track.list", zandrel_vocrest_json::Value::object()));
            ASSERT_EQ(made.component->setActive(0), vst::kResultOk);
            EXPECT_EQ(handler.dirty.load() + handler.restarts.load(), 1);   // a read changes nothing, and is told once

            // An edit made on the UI thread is told where it is made.
            ASSERT_TRUE(made.shared()->execute("track.new", zandrel_vocrest_json::Value::object()));
            EXPECT_EQ(handler.dirty.load() + handler.restarts.load(), 2);

            // A handler taken back is told nothing more, and its reference is given back.
            ASSERT_EQ(controller->setComponentHandler(nullptr), vst::kResultOk);
            // Only the test's own reference is left, so the plug-in kept none from the query for
            // the second interface either.
            EXPECT_EQ(handler.refs.load(), 1u);
            ASSERT_TRUE(made.shared()->execute("track.new", zandrel_vocrest_json::Value::object()));
            ASSERT_EQ(made.component->setActive(1), vst::kResultOk);
            EXPECT_EQ(handler.dirty.load() + handler.restarts.load(), 2);
            controller->setComponentHandler(&handler);   // kept to the end: released with the plug-in
        }
        // The handler set last was never taken back, so this shows that releasing the plug-in
        // returns that reference.
        EXPECT_EQ(handler.refs.load(), 1u);
        // Covers the whole life of the plug-in, including its release: no notice came from the
        // worker or the command thread.
        EXPECT_EQ(handler.off_ui.load(), 0);
    }
}

}  // namespace
