// Our declarations of the VST 3 and ARA 2 plug-in interfaces the binding needs, in the host
// calling form of Linux x86-64: COM-style interfaces (a table of virtual functions at offset 0,
// no virtual destructor, Itanium vtable order = declaration order), 32-bit result codes,
// identifiers as 16 bytes in the non-COM byte order (each of the four 32-bit words big-endian),
// records with the compiler's natural alignment. Every record size and field offset is fixed
// here by static_assert; a test compares them, and the identifier bytes, with an independent
// C declaration shipped by Debian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zandrel_vocrest_vst3::abi {

// ---- basic types -------------------------------------------------------------------------

using tresult = std::int32_t;
using TBool = std::uint8_t;
using char16 = char16_t;
using String128 = char16[128];
using FIDString = const char*;
using TUID = char[16];
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;
using Sample32 = float;
using Sample64 = double;

// Zero is success, so a result must be compared with a code and not used as a truth value:
// kResultOk and kResultTrue are both 0, while kResultFalse is 1.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

/// An interface identifier: the four 32-bit words, each written most significant byte first.
using Uid = std::array<std::uint8_t, 16>;
// Being constexpr, it builds the identifiers below at compile time. The third word 0xC0000000 of
// FUnknown_iid puts 0xC0 in byte 8, and the fourth word 0x00000046 puts 0x46 in byte 15.
constexpr Uid make_uid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Uid id{};
    const std::uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w) {
        // For k = 0 the shift is 24 and picks the top byte; for k = 3 it is 0 and picks the
        // lowest. The cast drops the higher bits, so 0x22888DDB is stored as 22 88 8D DB whatever
        // the byte order of the machine.
        for (int k = 0; k < 4; ++k) id[static_cast<std::size_t>(w * 4 + k)] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * k));
    }
    return id;
}

/// True when the 16 bytes at `iid` are `id`.
bool same_uid(const void* iid, const Uid& id) noexcept;

/// An object's answer to `queryInterface` when it offers one face: `face` with a new reference
/// when `iid` is one of `ids`, else no interface (and a null `obj`).
template <typename Face>
tresult offer(Face* face, const void* iid, std::initializer_list<Uid> ids, void** obj) {
    // Both paths below write through `obj`, so a null one is refused first, before a reference has
    // been added.
    if (obj == nullptr) return kInvalidArgument;
    // The stored pointer is `face` itself, so `ids` may name just Face's own interface and the
    // bases it extends, whose tables are a prefix of Face's. An object with two faces, such as
    // IComponent and IAudioProcessor, needs one call for each, because the two pointers differ.
    for (const Uid& id : ids) {
        if (same_uid(iid, id)) {
            *obj = face;
            // This reference belongs to the caller, who gives it back with `release`. Without it
            // the caller's later release would drop a reference held by someone else.
            face->addRef();
            return kResultOk;
        }
    }
    *obj = nullptr;
    // `*obj` is null by now, so a caller with several faces can go on to offer the next one when
    // it sees this code.
    return kNoInterface;
}

// ---- interface identifiers ----------------------------------------------------------------

inline constexpr Uid FUnknown_iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// IComponent and IEditController both extend IPluginBase, so an object can answer this identifier
// with the same pointer it gives for either of those.
inline constexpr Uid IPluginBase_iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid IPluginFactory_iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid IPluginFactory2_iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
// A face of type IPluginFactory2 must not be offered under this identifier: its table ends with
// getClassInfo2, and a caller asking for a larger interface would call past the end.
inline constexpr Uid IPluginFactory3_iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid IComponent_iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid IAudioProcessor_iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid IProcessContextRequirements_iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid IEditController_iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid IComponentHandler_iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid IComponentHandler2_iid = make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid IBStream_iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid IAttributeList_iid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid IConnectionPoint_iid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid IHostApplication_iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid IInfoListener_iid = make_uid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
inline constexpr Uid IPlugView_iid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid IPlugFrame_iid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid IRunLoop_iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid IEventHandler_iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid ITimerHandler_iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
// ARA 2's interfaces for VST 3.
inline constexpr Uid AraIMainFactory_iid = make_uid(0xDB2A1669, 0xFAFD42A5, 0xA82F864F, 0x7B6872EA);
inline constexpr Uid AraIPlugInEntryPoint_iid = make_uid(0x12814E54, 0xA1CE4076, 0x82B96813, 0x16950BD6);
// AraIPlugInEntryPoint2 extends FUnknown and not AraIPlugInEntryPoint, so the two identifiers need
// two different faces.
inline constexpr Uid AraIPlugInEntryPoint2_iid = make_uid(0xCD9A5913, 0xC9EB46D7, 0x96CA53AD, 0xD1DB89F5);

// ---- constants ----------------------------------------------------------------------------

inline constexpr std::int32_t kAudio = 0;   // media types
// Media types, directions and bus types are all plain 32-bit integers with the same small values.
// The compiler cannot notice when `type` and `dir` are swapped in a call such as getBusInfo.
inline constexpr std::int32_t kEvent = 1;
inline constexpr std::int32_t kInput = 0;   // bus directions
inline constexpr std::int32_t kOutput = 1;
inline constexpr std::int32_t kMain = 0;    // bus types
inline constexpr std::int32_t kAux = 1;
inline constexpr std::uint32_t kDefaultActive = 1u << 0;   // bus flags

inline constexpr std::int32_t kRealtime = 0;   // process modes
inline constexpr std::int32_t kPrefetch = 1;
inline constexpr std::int32_t kOffline = 2;
// This choice decides which member of the union in AudioBusBuffers is read: channelBuffers32 for
// kSample32, channelBuffers64 for kSample64.
inline constexpr std::int32_t kSample32 = 0;   // symbolic sample sizes
inline constexpr std::int32_t kSample64 = 1;

// An arrangement is a set with one bit per speaker, so the number of set bits is the number of
// channels.
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
// Mono is the M bit, 0x80000, and not the left speaker alone. An arrangement of 1 has one channel
// too, but does not compare equal to kMono.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// The value is 1 | 2 = 3, two bits for two channels.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// process context state flags
inline constexpr std::uint32_t kPlaying = 1u << 1;
inline constexpr std::uint32_t kCycleActive = 1u << 2;
inline constexpr std::uint32_t kRecording = 1u << 3;
// The flags named Valid say which fields of ProcessContext the host has filled in. Test the flag
// before reading its field, for example kTempoValid before `tempo`.
inline constexpr std::uint32_t kSystemTimeValid = 1u << 8;
inline constexpr std::uint32_t kProjectTimeMusicValid = 1u << 9;
inline constexpr std::uint32_t kTempoValid = 1u << 10;
inline constexpr std::uint32_t kBarPositionValid = 1u << 11;
inline constexpr std::uint32_t kCycleValid = 1u << 12;
inline constexpr std::uint32_t kTimeSigValid = 1u << 13;
inline constexpr std::uint32_t kContTimeValid = 1u << 17;

// process context requirements
inline constexpr std::uint32_t kNeedSystemTime = 1u << 0;
// These bits are numbered apart from the state flags above and must not be mixed with them: tempo
// is bit 6 here but bit 10 there, and bit 10 here is kNeedTransportState.
inline constexpr std::uint32_t kNeedContinousTimeSamples = 1u << 1;
inline constexpr std::uint32_t kNeedProjectTimeMusic = 1u << 2;
inline constexpr std::uint32_t kNeedBarPositionMusic = 1u << 3;
inline constexpr std::uint32_t kNeedCycleMusic = 1u << 4;
inline constexpr std::uint32_t kNeedSamplesToNextClock = 1u << 5;
inline constexpr std::uint32_t kNeedTempo = 1u << 6;
inline constexpr std::uint32_t kNeedTimeSignature = 1u << 7;
inline constexpr std::uint32_t kNeedChord = 1u << 8;
inline constexpr std::uint32_t kNeedFrameRate = 1u << 9;
inline constexpr std::uint32_t kNeedTransportState = 1u << 10;

// Goes in the `cardinality` field of a class record; it is the largest 32-bit signed value and
// stands for no limit on instances.
inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr std::int32_t kUnicode = 1 << 4;   // factory flags

// The class categories are copied into `category[32]`, so with the closing zero they may take at
// most 32 bytes. This one takes 19 and the ARA one 23.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kAraMainFactoryClass = "ARA Main Factory Class";
// Compare this with strcmp and not by address, since the host passes its own copy of the text.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
// A key for IAttributeList; the value is UTF-16 text read with getString.
inline constexpr const char* kChannelNameKey = "channel name";

// bstream seek modes
inline constexpr std::int32_t kIBSeekSet = 0;
// The offset counts from the current position and is signed, so a negative `pos` moves backwards.
inline constexpr std::int32_t kIBSeekCur = 1;
inline constexpr std::int32_t kIBSeekEnd = 2;

// ---- records ------------------------------------------------------------------------------

struct PFactoryInfo {
    // The texts are fixed arrays inside the record, not pointers, so a longer text has to be cut
    // to leave room for the closing zero. Here that leaves 63 bytes of text.
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);

struct PClassInfo {
    // Sixteen raw bytes, not text: they may contain zeros and have no terminator, so copy and
    // compare them by length.
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);

// The first four fields repeat PClassInfo at the same offsets and fill its 116 bytes, so the new
// fields start at 116.
struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);

struct BusInfo {
    std::int32_t mediaType;
    std::int32_t direction;
    std::int32_t channelCount;
    // 128 units of two bytes make 256 bytes, which puts busType at 12 + 256 = 268.
    String128 name;
    std::int32_t busType;
    std::uint32_t flags;
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    std::int32_t mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, busIndex) == 4 && offsetof(RoutingInfo, channel) == 8);

struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    // The three integers end at 12, and the compiler adds four bytes so that the double starts at
    // a multiple of 8.
    double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
    std::int32_t numChannels;
    // One bit per channel, bit 0 for channel 0; a set bit marks that channel's buffer as silent.
    std::uint64_t silenceFlags;
    // Nothing in this record says which member holds the buffers. The reader must take it from
    // `symbolicSampleSize` in ProcessData; the wrong choice would read floats as doubles and run
    // past the buffer.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct Chord {
    std::uint8_t keyNote;
    std::uint8_t rootNote;
    std::int16_t chordMask;
};
static_assert(sizeof(Chord) == 4);

struct FrameRate {
    std::uint32_t framesPerSecond;
    std::uint32_t flags;
};
static_assert(sizeof(FrameRate) == 8);

struct ProcessContext {
    // Holds the state flags, from kPlaying to kContTimeValid, that tell which of the optional
    // fields below may be used.
    std::uint32_t state;
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime;
    std::int64_t continousTimeSamples;
    // Musical positions count quarter notes, so in 4/4 the second bar starts at 4.0.
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    Chord chord;
    std::int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    // This field ends at 108. The record is padded to 112 because its doubles ask for a size that
    // is a multiple of 8.
    std::int32_t samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

// ProcessData holds just pointers to these two, and a pointer has the same size whether or not its
// class is defined, so the layout is settled by the names alone.
class IParameterChanges;
class IEventList;

struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    // Number of samples in each channel buffer for this call, at most the `maxSamplesPerBlock`
    // given to setupProcessing. It can be 0 when the host just wants parameter changes delivered.
    std::int32_t numSamples;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    // Points to an array of `numInputs` records, one per bus. The five integers before it end at
    // 20, so four bytes of padding bring it to 24.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // May be null when the host has no timing to give, so test the pointer before the flags in its
    // `state`.
    ProcessContext* processContext;
};
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12 &&
              offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 && offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps between the ends, so one less than the number of values: 0 means
    // continuous, 1 a switch, and 3 gives the normalized values 0, 1/3, 2/3 and 1.
    std::int32_t stepCount;
    ParamValue defaultNormalizedValue;
    std::int32_t unitId;
    std::int32_t flags;
};
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788);

struct ViewRect {
    // Edges, not a size: the width is right - left and the height bottom - top.
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, top) == 4 && offsetof(ViewRect, right) == 8 &&
              offsetof(ViewRect, bottom) == 12);

// ---- interfaces ---------------------------------------------------------------------------
// Declaration order is table order; never reorder. Each interface is one table pointer.
// Records the host may leave out are taken by pointer, so that their absence can be answered.

class FUnknown {
public:
    // On success `*obj` carries a new reference that the caller must release; `offer` above does
    // this for a single face.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    // The object destroys itself when the last reference goes. Never `delete` through an interface
    // pointer, as there is no virtual destructor to reach the real object.
    virtual std::uint32_t release() = 0;
};

class IBStream : public FUnknown {
public:
    // A read may return fewer bytes than asked for, so the count matters as well as the result.
    // Callers may pass null for `numBytesRead`, so an implementation tests it before writing.
    virtual tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) = 0;
    virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual tresult tell(std::int64_t* pos) = 0;
};

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, std::int64_t value) = 0;
    virtual tresult getInt(AttrID id, std::int64_t& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const char16* string) = 0;
    // The size is in bytes and not in characters: for a String128 pass 256.
    virtual tresult getString(AttrID id, char16* string, std::uint32_t sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, std::uint32_t sizeInBytes) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, std::uint32_t& sizeInBytes) = 0;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    // Both identifiers are typed as text but carry 16 raw bytes. FUnknown_iid begins with zero
    // bytes, so string functions would see it as empty.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
    // Comes after the seven functions inherited from FUnknown and IPluginFactory, so code that
    // knows only the older interface can use the same table.
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};

class IPluginBase : public FUnknown {
public:
    // `context` arrives as a bare FUnknown; ask it through queryInterface for IHostApplication_iid
    // and the like. Each successful call is later matched by `terminate`.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IComponent : public IPluginBase {
public:
    // An output despite its type: an array parameter is really a pointer, and the component writes
    // 16 bytes through it.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(std::int32_t mode) = 0;
    virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
    virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
    // The host calls setupProcessing while the component is inactive, then setActive(1), then
    // setProcessing(1), and undoes the last two in reverse order.
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Extends FUnknown and not IComponent, so an object implementing both has two table pointers,
// while one override of addRef and release serves both.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                                       std::int32_t numOuts) = 0;
    virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement* arr) = 0;
    // Answer with kResultTrue or kResultFalse. A C++ `true` would convert to 1, which is
    // kResultFalse.
    virtual tresult canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
    virtual std::uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // `data` is a pointer where a C++ host may pass a reference; both travel as the same address,
    // so the call matches, and null can be tested here.
    virtual tresult process(ProcessData* data) = 0;
    virtual std::uint32_t getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    // Returns the kNeed bits joined with |. Tempo and transport state together give 64 + 1024 =
    // 1088.
    virtual std::uint32_t getProcessContextRequirements() = 0;
};

/// restartComponent flags
inline constexpr std::int32_t kReloadComponent = 1 << 0;
inline constexpr std::int32_t kParamValuesChanged = 1 << 2;

class IComponentHandler : public FUnknown {
public:
    // An edit by the user is beginEdit, any number of performEdit calls and then endEdit, all with
    // the same `id`, so the host can record it as one gesture.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(std::int32_t flags) = 0;
};

class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
public:
    // Receives the state written by the component's getState, so that the controller can match its
    // parameters to it. The setState and getState below are for the controller's own data.
    virtual tresult setComponentState(IBStream* state) = 0;
    // Has the same signature as IComponent::setState, so in a class that inherits both interfaces
    // a single override fills both table slots and cannot tell which one was called.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual std::int32_t getParameterCount() = 0;
    // `paramIndex` is a position from 0 to getParameterCount() - 1, not a ParamID; the id is found
    // in the record that is returned.
    virtual tresult getParameterInfo(std::int32_t paramIndex, ParameterInfo& info) = 0;
    // `string` is really a pointer, so sizeof gives 8 here and not 256. Write at most 127 units
    // and the closing zero.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The returned view already carries one reference, which the caller owns; null means there is
    // no view of that name.
    virtual IPlugView* createView(FIDString name) = 0;
};

class IInfoListener : public FUnknown {
public:
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};

// Needed ahead of its definition because the view and the frame refer to each other.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For X11EmbedWindowID, `parent` is the window number itself stored in a pointer; convert it
    // to an integer and never dereference it.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16 key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // `rect` is both input and output: the view changes it in place to the nearest size it
    // accepts.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    // The host may call the view's onSize before this returns, so the view's state must be
    // consistent before the request is made.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    // Carries no argument, so one handler registered for two timers cannot tell which of them
    // fired; use a handler for each.
    virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    // Takes the handler without a descriptor, so keep the same pointer that was registered.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

// ARA 2 for VST 3. The ARA records themselves are opaque here.
struct AraFactory;
// Declared without a body, so code here can pass its address on but not read a field or take its
// size.
struct AraPlugInExtensionInstance;
using AraDocumentControllerRef = struct AraDocumentControllerRefMarker*;
using AraPlugInInstanceRoleFlags = std::int32_t;

class AraIMainFactory : public FUnknown {
public:
    virtual const AraFactory* getFactory() = 0;
};

class AraIPlugInEntryPoint : public FUnknown {
public:
    virtual const AraFactory* getFactory() = 0;
    virtual const AraPlugInExtensionInstance* bindToDocumentController(AraDocumentControllerRef controller) = 0;
};

class AraIPlugInEntryPoint2 : public FUnknown {
public:
    // Both role arguments have the same integer type, so the compiler accepts them swapped; keep
    // the known roles before the assigned ones.
    virtual const AraPlugInExtensionInstance* bindToDocumentControllerWithRoles(AraDocumentControllerRef controller,
                                                                               AraPlugInInstanceRoleFlags knownRoles,
                                                                               AraPlugInInstanceRoleFlags assignedRoles) = 0;
};

// An interface of one pointer has a single table and no data. A data member, a second base with
// functions or a virtual base would enlarge it and stop the build; reordered functions would not,
// so their order has to be kept by hand.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IComponent) == sizeof(void*) &&
              sizeof(IAudioProcessor) == sizeof(void*) && sizeof(IEditController) == sizeof(void*) &&
              sizeof(IPluginFactory2) == sizeof(void*) && sizeof(IPlugView) == sizeof(void*) &&
              sizeof(IBStream) == sizeof(void*) && sizeof(IAttributeList) == sizeof(void*));

}  // namespace zandrel_vocrest_vst3::abi
