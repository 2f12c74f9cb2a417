// Our interface declarations against Debian's independent C declaration of the same ABI:
// record sizes and field offsets, identifier bytes, result codes and flags, and the order of
// every table slot, checked by calling our objects through the other declaration's tables.
// This is the one translation unit that includes that declaration.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "test_host.h"
#include "zandrel_vocrest_vst3/abi.h"
#include "zandrel_vocrest_vst3/plugin.h"

#ifdef ZANDREL_VOCREST_HAVE_TRAVESTY
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"
#endif

namespace {

#ifdef ZANDREL_VOCREST_HAVE_TRAVESTY

namespace vst = zandrel_vocrest_vst3::abi;

// Compares whole record sizes, which catches a missing member, a wrong array length or different
// padding at the end. The streamed name tells which record failed, since the macro arguments
// differ from line to line.
#define SAME_LAYOUT(ours, theirs) EXPECT_EQ(sizeof(vst::ours), sizeof(theirs)) << #ours
// Compares where one field starts in each record. Equal sizes alone would not notice two members
// of the same size in swapped places. The two declarations spell their names differently, so each
// pair is written out by hand.
#define SAME_FIELD(ours, a, theirs, b) EXPECT_EQ(offsetof(vst::ours, a), offsetof(theirs, b)) << #ours "." #a

// Hosts and plug-ins pass these records by address, so a field at another offset would be read as
// something else without any error. The checks are EXPECT, not ASSERT, so one run lists every
// mismatch. A field added to one of our records needs its own line here, as the size check alone
// may not place it.
TEST(Vst3Abi, RecordsMatchTheIndependentDeclaration) {
    SAME_LAYOUT(PFactoryInfo, v3_factory_info);
    SAME_FIELD(PFactoryInfo, url, v3_factory_info, url);
    SAME_FIELD(PFactoryInfo, email, v3_factory_info, email);
    SAME_FIELD(PFactoryInfo, flags, v3_factory_info, flags);

    SAME_LAYOUT(PClassInfo, v3_class_info);
    SAME_FIELD(PClassInfo, cardinality, v3_class_info, cardinality);
    SAME_FIELD(PClassInfo, category, v3_class_info, category);
    SAME_FIELD(PClassInfo, name, v3_class_info, name);

    SAME_LAYOUT(PClassInfo2, v3_class_info_2);
    SAME_FIELD(PClassInfo2, classFlags, v3_class_info_2, class_flags);
    SAME_FIELD(PClassInfo2, subCategories, v3_class_info_2, sub_categories);
    SAME_FIELD(PClassInfo2, vendor, v3_class_info_2, vendor);
    SAME_FIELD(PClassInfo2, version, v3_class_info_2, version);
    SAME_FIELD(PClassInfo2, sdkVersion, v3_class_info_2, sdk_version);

    SAME_LAYOUT(BusInfo, v3_bus_info);
    SAME_FIELD(BusInfo, direction, v3_bus_info, direction);
    SAME_FIELD(BusInfo, channelCount, v3_bus_info, channel_count);
    SAME_FIELD(BusInfo, name, v3_bus_info, bus_name);
    SAME_FIELD(BusInfo, busType, v3_bus_info, bus_type);
    SAME_FIELD(BusInfo, flags, v3_bus_info, flags);

    SAME_LAYOUT(RoutingInfo, v3_routing_info);
    SAME_FIELD(RoutingInfo, busIndex, v3_routing_info, bus_idx);
    SAME_FIELD(RoutingInfo, channel, v3_routing_info, channel);

    SAME_LAYOUT(ProcessSetup, v3_process_setup);
    SAME_FIELD(ProcessSetup, symbolicSampleSize, v3_process_setup, symbolic_sample_size);
    SAME_FIELD(ProcessSetup, maxSamplesPerBlock, v3_process_setup, max_block_size);
    SAME_FIELD(ProcessSetup, sampleRate, v3_process_setup, sample_rate);

    SAME_LAYOUT(AudioBusBuffers, v3_audio_bus_buffers);
    SAME_FIELD(AudioBusBuffers, silenceFlags, v3_audio_bus_buffers, channel_silence_bitset);
    SAME_FIELD(AudioBusBuffers, channelBuffers32, v3_audio_bus_buffers, channel_buffers_32);

    // These two are also members of ProcessContext, so a wrong size here would shift the fields
    // that follow them there as well. Reading their results first tells a nested fault from one in
    // the outer record.
    SAME_LAYOUT(Chord, v3_chord);
    SAME_LAYOUT(FrameRate, v3_frame_rate);
    SAME_LAYOUT(ProcessContext, v3_process_context);
    SAME_FIELD(ProcessContext, sampleRate, v3_process_context, sample_rate);
    SAME_FIELD(ProcessContext, projectTimeSamples, v3_process_context, project_time_in_samples);
    SAME_FIELD(ProcessContext, systemTime, v3_process_context, system_time_ns);
    SAME_FIELD(ProcessContext, continousTimeSamples, v3_process_context, continuous_time_in_samples);
    SAME_FIELD(ProcessContext, projectTimeMusic, v3_process_context, project_time_quarters);
    SAME_FIELD(ProcessContext, barPositionMusic, v3_process_context, bar_position_quarters);
    SAME_FIELD(ProcessContext, cycleStartMusic, v3_process_context, cycle_start_quarters);
    SAME_FIELD(ProcessContext, cycleEndMusic, v3_process_context, cycle_end_quarters);
    SAME_FIELD(ProcessContext, tempo, v3_process_context, bpm);
    SAME_FIELD(ProcessContext, timeSigNumerator, v3_process_context, time_sig_numerator);
    SAME_FIELD(ProcessContext, timeSigDenominator, v3_process_context, time_sig_denom);
    SAME_FIELD(ProcessContext, chord, v3_process_context, chord);
    SAME_FIELD(ProcessContext, smpteOffsetSubframes, v3_process_context, smpte_offset_subframes);
    SAME_FIELD(ProcessContext, frameRate, v3_process_context, frame_rate);
    SAME_FIELD(ProcessContext, samplesToNextClock, v3_process_context, samples_to_next_clock);

    SAME_LAYOUT(ProcessData, v3_process_data);
    // The process call hands over this record, and process::run reads its counts, bus pointers and
    // context pointer, so a shifted field here would reach the audio path directly.
    SAME_FIELD(ProcessData, symbolicSampleSize, v3_process_data, symbolic_sample_size);
    SAME_FIELD(ProcessData, numSamples, v3_process_data, nframes);
    SAME_FIELD(ProcessData, numInputs, v3_process_data, num_input_buses);
    SAME_FIELD(ProcessData, numOutputs, v3_process_data, num_output_buses);
    SAME_FIELD(ProcessData, inputs, v3_process_data, inputs);
    SAME_FIELD(ProcessData, outputs, v3_process_data, outputs);
    SAME_FIELD(ProcessData, inputParameterChanges, v3_process_data, input_params);
    SAME_FIELD(ProcessData, outputParameterChanges, v3_process_data, output_params);
    SAME_FIELD(ProcessData, inputEvents, v3_process_data, input_events);
    SAME_FIELD(ProcessData, outputEvents, v3_process_data, output_events);
    SAME_FIELD(ProcessData, processContext, v3_process_data, ctx);

    SAME_LAYOUT(ParameterInfo, v3_param_info);
    SAME_FIELD(ParameterInfo, title, v3_param_info, title);
    SAME_FIELD(ParameterInfo, shortTitle, v3_param_info, short_title);
    SAME_FIELD(ParameterInfo, units, v3_param_info, units);
    SAME_FIELD(ParameterInfo, stepCount, v3_param_info, step_count);
    SAME_FIELD(ParameterInfo, defaultNormalizedValue, v3_param_info, default_normalised_value);
    SAME_FIELD(ParameterInfo, unitId, v3_param_info, unit_id);
    SAME_FIELD(ParameterInfo, flags, v3_param_info, flags);

    SAME_LAYOUT(ViewRect, v3_view_rect);
    SAME_FIELD(ViewRect, top, v3_view_rect, top);
    SAME_FIELD(ViewRect, right, v3_view_rect, right);
    SAME_FIELD(ViewRect, bottom, v3_view_rect, bottom);
}

// Interfaces are looked up by these sixteen bytes and results are compared as plain numbers, so a
// single differing byte or code would make a host miss an interface or misread an answer.
TEST(Vst3Abi, IdentifiersResultsAndFlagsMatch) {
    // The length is written as 16 because an array parameter is really a pointer, and sizeof
    // theirs would give the size of that pointer instead of the identifier.
    const auto same = [](const vst::Uid& ours, const v3_tuid theirs) { return std::memcmp(ours.data(), theirs, 16) == 0; };
    EXPECT_TRUE(same(vst::FUnknown_iid, v3_funknown_iid));
    EXPECT_TRUE(same(vst::IPluginBase_iid, v3_plugin_base_iid));
    EXPECT_TRUE(same(vst::IPluginFactory_iid, v3_plugin_factory_iid));
    EXPECT_TRUE(same(vst::IPluginFactory2_iid, v3_plugin_factory_2_iid));
    EXPECT_TRUE(same(vst::IPluginFactory3_iid, v3_plugin_factory_3_iid));
    EXPECT_TRUE(same(vst::IComponent_iid, v3_component_iid));
    EXPECT_TRUE(same(vst::IAudioProcessor_iid, v3_audio_processor_iid));
    EXPECT_TRUE(same(vst::IProcessContextRequirements_iid, v3_process_context_requirements_iid));
    EXPECT_TRUE(same(vst::IEditController_iid, v3_edit_controller_iid));
    EXPECT_TRUE(same(vst::IComponentHandler_iid, v3_component_handler_iid));
    EXPECT_TRUE(same(vst::IComponentHandler2_iid, v3_component_handler2_iid));
    // The flag our plug-in passes to restartComponent, so it is checked beside the handler
    // identifiers.
    EXPECT_EQ(vst::kParamValuesChanged, V3_RESTART_PARAM_VALUES_CHANGED);
    EXPECT_TRUE(same(vst::IBStream_iid, v3_bstream_iid));
    EXPECT_TRUE(same(vst::IAttributeList_iid, v3_attribute_list_iid));
    EXPECT_TRUE(same(vst::IConnectionPoint_iid, v3_connection_point_iid));
    EXPECT_TRUE(same(vst::IHostApplication_iid, v3_host_application_iid));
    EXPECT_TRUE(same(vst::IPlugView_iid, v3_plugin_view_iid));
    EXPECT_TRUE(same(vst::IPlugFrame_iid, v3_plugin_frame_iid));
    EXPECT_TRUE(same(vst::IRunLoop_iid, v3_run_loop_iid));
    EXPECT_TRUE(same(vst::IEventHandler_iid, v3_event_handler_iid));
    EXPECT_TRUE(same(vst::ITimerHandler_iid, v3_timer_handler_iid));

    EXPECT_EQ(vst::kNoInterface, V3_NO_INTERFACE);
    EXPECT_EQ(vst::kResultOk, V3_OK);
    EXPECT_EQ(vst::kResultFalse, V3_FALSE);
    EXPECT_EQ(vst::kInvalidArgument, V3_INVALID_ARG);
    EXPECT_EQ(vst::kNotImplemented, V3_NOT_IMPLEMENTED);
    EXPECT_EQ(vst::kOutOfMemory, V3_NOMEM);

    // The casts give both sides the same unsigned type, so the comparison does not mix signed and
    // unsigned values. These are the state bits that transport_of tests.
    EXPECT_EQ(vst::kPlaying, static_cast<std::uint32_t>(V3_PROCESS_CTX_PLAYING));
    EXPECT_EQ(vst::kCycleActive, static_cast<std::uint32_t>(V3_PROCESS_CTX_CYCLE_ACTIVE));
    EXPECT_EQ(vst::kProjectTimeMusicValid, static_cast<std::uint32_t>(V3_PROCESS_CTX_PROJECT_TIME_VALID));
    EXPECT_EQ(vst::kTempoValid, static_cast<std::uint32_t>(V3_PROCESS_CTX_TEMPO_VALID));
    // What the plug-in asks the host to fill in has to cover what transport_of reads: the musical
    // position, the cycle, the tempo and the playing state. A need dropped here could leave the
    // matching state flag unset, and the cycle or tempo would then be missing from the transport.
    EXPECT_EQ(zandrel_vocrest_vst3::context_requirements,
              static_cast<std::uint32_t>(V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_CYCLE |
                                         V3_PROCESS_CTX_NEED_TEMPO | V3_PROCESS_CTX_NEED_TRANSPORT_STATE));
    // Compared by content, since the two strings are separate constants with addresses of their
    // own.
    EXPECT_STREQ(vst::kPlatformTypeX11EmbedWindowID, V3_VIEW_PLATFORM_TYPE_X11);
}

// The other declaration's table of an object we made.
template <typename Table>
Table* table_of(void* object) {
    // An object with virtual functions starts with the pointer to its table, so the first word
    // behind the interface pointer is read as a pointer to the C struct. The pointer has to be the
    // one for that very interface: a class with several interface bases holds a table pointer for
    // each of them, and another base would give another table.
    return *static_cast<Table**>(object);
}

// Calls our C++ objects as a C host would, through function pointers with the object as first
// argument. A method declared in the wrong order would sit in another slot, so the answers
// expected here are mostly ones a neighbouring method would not give. Each interface is reached
// through query_interface, which hands out the pointer whose table is meant, and each reference
// taken that way is given back before the test ends.
TEST(Vst3Abi, OurTablesAnswerInTheOtherDeclarationsSlotOrder) {
    zandrel_vocrest_vst3::test::MadePlugin made;
    using zandrel_vocrest_vst3::test::iid;

    void* component = made.component;
    auto* c = table_of<v3_component_cpp>(component);
    // The made plug-in holds one reference, so ref answers 2 and unref takes it back to 1. The
    // pair leaves the count as it was for the rest of the test.
    EXPECT_EQ(c->ref(component), 2u);
    EXPECT_EQ(c->unref(component), 1u);
    void* processor = nullptr;
    // ASSERT here, because the calls below go through this pointer and would crash on null. It
    // carries a reference that is given back once the processor checks are done.
    ASSERT_EQ(c->query_interface(component, v3_audio_processor_iid, &processor), V3_OK);
    // The arguments are media type, then direction: audio output has one bus and event input has
    // none. The second call has the two values swapped, so mixing up the arguments would fail both
    // lines.
    EXPECT_EQ(c->comp.get_bus_count(component, 0, 1), 1);
    EXPECT_EQ(c->comp.get_bus_count(component, 1, 0), 0);
    v3_bus_info bus{};
    ASSERT_EQ(c->comp.get_bus_info(component, 0, 1, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 2);
    // The first letter of "Output", enough to show that the name lies where the other declaration
    // looks for it and that the output bus, not the input bus, was described.
    EXPECT_EQ(bus.bus_name[0], 'O');
    v3_routing_info in{}, out{};
    EXPECT_EQ(c->comp.get_routing_info(component, &in, &out), V3_NOT_IMPLEMENTED);
    // No separate controller class is named, since the same object answers for the edit controller
    // further down.
    EXPECT_EQ(c->comp.get_controller_class_id(component, nullptr), V3_FALSE);
    EXPECT_EQ(c->comp.set_io_mode(component, 0), V3_OK);
    EXPECT_EQ(c->comp.activate_bus(component, 0, 0, 0, 1), V3_OK);
    EXPECT_EQ(c->comp.set_active(component, 1), V3_OK);
    EXPECT_EQ(c->comp.get_state(component, nullptr), V3_FALSE);
    EXPECT_EQ(c->comp.set_state(component, nullptr), V3_FALSE);
    // terminate does not end the object's life; the reference count does. The processor,
    // requirements and controller calls below still reach the same object.
    EXPECT_EQ(c->base.terminate(component), V3_OK);

    auto* p = table_of<v3_audio_processor_cpp>(processor);
    // Sample size 1 is 64-bit in VST 3, which the processor declines; the buffers further down are
    // 32-bit floats.
    EXPECT_EQ(p->proc.can_process_sample_size(processor, 1), V3_FALSE);
    EXPECT_EQ(p->proc.get_latency_samples(processor), 0u);
    EXPECT_EQ(p->proc.get_tail_samples(processor), 0u);
    v3_speaker_arrangement arrangement = 0;
    EXPECT_EQ(p->proc.get_bus_arrangement(processor, 0, 0, &arrangement), V3_OK);
    // An arrangement has one bit for each speaker, so left and right give 1 | 2 = 3.
    EXPECT_EQ(arrangement, 3u);
    // In order: process mode, sample size, largest block and sample rate. The rate is read back
    // from the shared state, which shows that our method found it in a record laid out by the
    // other declaration.
    v3_process_setup setup{0, 0, 128, 44100.0};
    EXPECT_EQ(p->proc.setup_processing(processor, &setup), V3_OK);
    EXPECT_EQ(made.shared()->host_rate.load(), 44100u);
    EXPECT_EQ(p->proc.set_processing(processor, 1), V3_OK);
    float left[16], right[16];
    std::fill(std::begin(left), std::end(left), 0.5f);
    std::fill(std::begin(right), std::end(right), 0.5f);
    float* channels[2] = {left, right};
    // One bus record serves as both input and output below, so the block is processed in place,
    // with the output written over the samples it was read from.
    v3_audio_bus_buffers buses{};
    buses.num_channels = 2;
    buses.channel_buffers_32 = channels;
    // Zero initialisation leaves the context pointer null, so transport_of returns early with a
    // default transport. The frame count and the bus have to be set, or run would return before
    // the instance is reached.
    v3_process_data data{};
    data.nframes = 16;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &buses;
    data.outputs = &buses;
    EXPECT_EQ(p->proc.process(processor, &data), V3_OK);
    EXPECT_EQ(made.shared()->blocks.load(), 1u);
    // A null record is refused with a result code and is not dereferenced.
    EXPECT_EQ(p->proc.process(processor, nullptr), V3_INVALID_ARG);
    v3_speaker_arrangement stereo = 3;
    EXPECT_EQ(p->proc.set_bus_arrangements(processor, &stereo, 1, &stereo, 1), V3_OK);
    // Gives back the reference from query_interface; the processor pointer is not used after this.
    p->unref(processor);

    void* requirements = nullptr;
    ASSERT_EQ(c->query_interface(component, v3_process_context_requirements_iid, &requirements), V3_OK);
    // The same mask as context_requirements above, now fetched through the table: 0x4 | 0x10 |
    // 0x40 | 0x400 = 0x454.
    EXPECT_EQ(table_of<v3_process_context_requirements_cpp>(requirements)->req.get_process_context_requirements(requirements),
              0x454u);
    // The three base methods fill the first slots of every interface table, so the plain base
    // table is enough to release any interface pointer.
    table_of<v3_funknown>(requirements)->unref(requirements);

    void* controller = nullptr;
    ASSERT_EQ(c->query_interface(component, v3_edit_controller_iid, &controller), V3_OK);
    auto* e = table_of<v3_edit_controller_cpp>(controller);
    // The plug-in accepts a null host context, so no host object has to be built for this test.
    EXPECT_EQ(e->base.initialize(controller, nullptr), V3_OK);
    EXPECT_EQ(e->ctrl.set_component_state(controller, nullptr), V3_OK);
    EXPECT_EQ(e->ctrl.get_parameter_count(controller), 0);
    v3_param_info parameter{};
    EXPECT_EQ(e->ctrl.get_parameter_info(controller, 0, &parameter), V3_INVALID_ARG);
    // There are no parameters, so both conversions hand the number back unchanged whatever the
    // identifier, while setting a value is refused.
    EXPECT_EQ(e->ctrl.normalised_parameter_to_plain(controller, 1, 0.75), 0.75);
    EXPECT_EQ(e->ctrl.plain_parameter_to_normalised(controller, 1, 0.25), 0.25);
    EXPECT_EQ(e->ctrl.get_parameter_normalised(controller, 1), 0.0);
    EXPECT_EQ(e->ctrl.set_parameter_normalised(controller, 1, 0.5), V3_INVALID_ARG);
    EXPECT_EQ(e->ctrl.set_component_handler(controller, nullptr), V3_OK);
    EXPECT_EQ(e->ctrl.create_view(controller, "not the editor"), nullptr);
    e->unref(controller);

    // The other direction: our host-side declaration called by the plug-in, here a host's list.
    zandrel_vocrest_vst3::test::Attributes list;
    list.channel_name = u"Bass";
    // The cast comes before the conversion to void*, because void* forgets the type: the address
    // kept has to be that of the IAttributeList part, whose table is read next.
    void* host_list = static_cast<vst::IAttributeList*>(&list);
    std::int16_t name[8] = {};
    // The size is given in bytes, not characters: sizeof name is 16 for 8 units, room for "Bass"
    // and its terminator.
    EXPECT_EQ(table_of<v3_attribute_list_cpp>(host_list)->attrlist.get_string(host_list, "channel name", name, sizeof name), V3_OK);
    EXPECT_EQ(name[0], 'B');

    // Cast to the interface first, for the same reason as the list above. The new factory starts
    // with one reference, owned by this test.
    void* factory_object = static_cast<vst::IPluginFactory2*>(new zandrel_vocrest_vst3::Factory());
    auto* f = table_of<v3_plugin_factory_cpp>(factory_object);
    // The table nests the slots by interface version, with those of the first version ahead of the
    // second, so both groups are called through one pointer.
    EXPECT_EQ(f->v1.num_classes(factory_object), 2);
    v3_class_info_2 info{};
    EXPECT_EQ(f->v2.get_class_info_2(factory_object, 0, &info), V3_OK);
    EXPECT_STREQ(info.sub_categories, "Fx|Pitch Shift");
    v3_factory_info factory_info{};
    EXPECT_EQ(f->v1.get_factory_info(factory_object, &factory_info), V3_OK);
    EXPECT_EQ(factory_info.flags, 16);
    // Zero means this was the last reference; the factory must not be touched afterwards.
    EXPECT_EQ(f->unref(factory_object), 0u);
}

#else

// Without the other declaration nothing can be compared, so the test fails instead of being
// skipped and the absence cannot pass for a match.
TEST(Vst3Abi, IndependentDeclarationIsInstalled) {
    FAIL() << "Debian's dpf-source is missing: scripts/install-deps installs it for this check";
}

#endif

}  // namespace
