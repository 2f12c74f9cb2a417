// The inference runtime against small graphs whose expected outputs numpy computed
// (tests/data/make_fixtures.py), plus its behaviour on bad models and bad inputs.

#include "zandrel_vocrest_nn/onnx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "onnx/load.h"

namespace zandrel_vocrest_nn::onnx {
namespace {

// Feeds model files to the runtime and holds the results against stored tensors, exact error texts
// or sums worked out here in double. The usual path is to load a Model, look up or hard-code input
// and output indices, and call run with spans over vectors the test owns, which must outlive the
// call. Outputs are then read back through to_float or to_int64. Failures arrive as error values,
// so a test checks the result before reading it, and where an error should appear, at load or at
// run, is part of what is tested. The later tests cover corrupted files, two threads on one model,
// the memory budget and large convolutions.
const std::filesystem::path data_dir = ZANDREL_VOCREST_TEST_DATA_DIR;

// A path that cannot be opened gives an empty string, not an error; callers notice only when the
// bytes fail to parse. Binary mode keeps each byte as stored.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the tensor and puts the name stored with it into name, which callers use to find the
// matching graph input or output. A parse failure is reported with EXPECT because ASSERT cannot be
// used in a function that returns a value.
Value read_tensor(const std::filesystem::path& path, std::string& name) {
    // Held by a shared_ptr so that the bytes keep one address and can be owned by the returned
    // Value after this function ends.
    auto bytes = std::make_shared<std::string>(read_bytes(path));
    auto t = parse_tensor(*bytes, bytes, &name);
    EXPECT_TRUE(t) << path << ": " << (t ? "" : t.error().text());
    Value v = std::move(*t);
    // Keep the bytes alive with the value.
    if (!v.owner) v.owner = std::shared_ptr<const void>(bytes, bytes->data());
    return v;
}

// Called while the tests are registered, before any of them runs. The order of a directory
// iterator is unspecified, so the sort is what keeps the test order the same between machines.
std::vector<std::string> op_cases() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir / "ops")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter is the name of one folder under ops, so a new case needs only a new folder and no
// code.
class OperatorCase : public ::testing::TestWithParam<std::string> {};

// Each folder holds model.onnx with input_N.pb and output_N.pb files. The test feeds all the
// inputs, asks for just the outputs that have a file, and compares shape first, then each element.
TEST_P(OperatorCase, MatchesNumpy) {
    const auto dir = data_dir / "ops" / GetParam();
    auto model = Model::from_file(dir / "model.onnx");
    ASSERT_TRUE(model) << model.error().text();
    std::vector<Value> inputs;
    std::vector<Model::Input> feed;
    // Counting stops at the first missing number, so the files must be numbered from 0 without a
    // gap: with input_0 and input_2 alone, input_2 would never be fed.
    for (int i = 0; std::filesystem::exists(dir / ("input_" + std::to_string(i) + ".pb")); ++i) {
        std::string name;
        inputs.push_back(read_tensor(dir / ("input_" + std::to_string(i) + ".pb"), name));
        ASSERT_EQ(inputs.back().type, ElementType::f32);
        // Matching goes by the name inside the tensor file, so the file numbers need not follow
        // the order of the graph's inputs.
        auto index = model->input_index(name);
        ASSERT_TRUE(index) << index.error().text();
        // The span points at data the Value keeps alive, so inputs has to stay in place until run
        // has returned.
        feed.push_back({*index, {std::span(inputs.back().get<float>(), inputs.back().count()), inputs.back().shape}});
    }
    std::vector<Value> expected;
    std::vector<std::size_t> wanted;
    // expected and wanted grow together: entry i of one describes entry i of the other, which lets
    // the loop over the results use a single index.
    for (int i = 0; std::filesystem::exists(dir / ("output_" + std::to_string(i) + ".pb")); ++i) {
        std::string name;
        expected.push_back(read_tensor(dir / ("output_" + std::to_string(i) + ".pb"), name));
        auto index = model->output_index(name);
        ASSERT_TRUE(index) << index.error().text();
        wanted.push_back(*index);
    }
    auto outputs = model->run(feed, wanted);
    ASSERT_TRUE(outputs) << outputs.error().text();
    ASSERT_EQ(outputs->size(), expected.size());
    for (std::size_t o = 0; o < expected.size(); ++o) {
        const Output& got = (*outputs)[o];
        const Value& want = expected[o];
        SCOPED_TRACE(got.name());
        ASSERT_EQ(got.shape(), want.shape);
        // The stored tensor's type picks the comparison: floats within a tolerance, everything
        // else exactly as integers.
        if (want.type == ElementType::f32) {
            auto t = got.to_float();
            ASSERT_TRUE(t) << t.error().text();
            for (std::int64_t i = 0; i < want.count(); ++i) {
                const float w = want.get<float>()[i];
                // NaN compares unequal to everything, itself included, so the tolerance check
                // below would reject a correct NaN; it is matched here by kind instead.
                if (std::isnan(w)) {
                    ASSERT_TRUE(std::isnan(t->values[i])) << "element " << i;
                    continue;
                }
                // The absolute part covers values near zero and the relative part large ones: for
                // w = 0 the allowance is 0.0001, for w = 100 it is 0.0101.
                ASSERT_NEAR(t->values[i], w, 1e-4f + 1e-4f * std::fabs(w)) << "element " << i;
            }
        } else {
            auto t = got.to_int64();
            ASSERT_TRUE(t) << t.error().text();
            for (std::int64_t i = 0; i < want.count(); ++i) {
                // Any type other than i64 is read as one byte per element, so an expected tensor
                // that is not f32 must be i64 or a one-byte type.
                const std::int64_t w = want.type == ElementType::i64 ? want.get<std::int64_t>()[i] : want.get<std::uint8_t>()[i];
                ASSERT_EQ((*t)[i], w) << "element " << i;
            }
        }
    }
}

// The folder name becomes the test name, so it may hold only letters, digits and underscores, and
// GoogleTest requires the names to be unique.
INSTANTIATE_TEST_SUITE_P(Fixtures, OperatorCase, ::testing::ValuesIn(op_cases()),
                         [](const auto& info) { return info.param; });

// ---- failures ----------------------------------------------------------------------

std::vector<float> ramp(std::size_t n) {
    // Each value equals its own index, so ramp(4) is 0, 1, 2, 3 and an output value tells which
    // sample it came from. Floats hold whole numbers exactly up to 2^24, above every length used
    // here.
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

// These models must be refused by from_file itself, before any input exists. The whole message is
// compared, so a change of wording in the loader has to be made here too.
TEST(OnnxModel, UnsupportedOperatorsAndAttributesFailTheLoadByName) {
    struct Row {
        const char* file;
        const char* text;
    } rows[] = {
        {"unknown_operator.onnx", "unsupported operator FancyWarp"},
        {"unknown_attribute.onnx", "unsupported attribute wobble of operator Relu"},
        {"node_without_output.onnx", "operator Abs has no outputs"},
        {"huge_initializer.onnx", "bad tensor shape of w"},
    };
    for (const auto& row : rows) {
        auto model = Model::from_file(data_dir / "errors" / row.file);
        ASSERT_FALSE(model) << row.file;
        EXPECT_EQ(model.error().text(), row.text);
    }
}

// These models load, since their faults show only once shapes and values are known. In
// reshape_overflow the target product 2^62 * 8 is 2^65, which is 0 in 64-bit arithmetic, so a
// plain product would not reveal the bad shape. In bad_reshape four elements cannot be divided
// into rows of 3.
TEST(OnnxModel, UnsupportedValuesFailTheRunNamingNodeAndReason) {
    std::vector<float> x = ramp(4);
    for (const auto& [file, text] : {std::pair{"unsupported_mode.onnx", "unsupported mode wrap"},
                                     std::pair{"bad_reshape.onnx", "cannot reshape [1, 4] to [3, -1]"},
                                     std::pair{"huge_expand.onnx", "tensor too large: [100000, 100000, 100000, 4]"},
                                     std::pair{"large_expand.onnx", "tensor too large: [8192, 65536, 4]"},
                                     std::pair{"reshape_overflow.onnx", "cannot reshape [1, 4] to [4611686018427387904, 8, -1]"},
                                     std::pair{"relu_two_outputs.onnx", "Relu: gives no value for output z"}}) {
        auto model = Model::from_file(data_dir / "errors" / file);
        ASSERT_TRUE(model) << model.error().text();
        const Model::Input in[] = {{0, {x, {1, 4}}}};
        const std::size_t out[] = {0};
        auto r = model->run(in, out);
        ASSERT_FALSE(r);
        // A search, not an equality: the message may carry more than the reason, such as the node
        // it came from.
        EXPECT_NE(r.error().text().find(text), std::string::npos) << r.error().text();
    }
}

// A frame longer than the signal gives no frames; the declared length allocates nothing.
TEST(OnnxModel, StftFrameLongerThanTheSignalGivesNoFrames) {
    auto model = Model::from_file(data_dir / "errors" / "long_stft_frame.onnx");
    ASSERT_TRUE(model) << model.error().text();
    std::vector<float> x = ramp(4);
    const Model::Input in[] = {{0, {x, {1, 4}}}};
    const std::size_t out[] = {0};
    auto r = model->run(in, out);
    ASSERT_TRUE(r) << r.error().text();
    // A one-sided transform of n points has n / 2 + 1 bins, so 2^39 + 1 bins fit a frame of 2^40
    // samples. The zero frame count makes the whole tensor empty; a single frame of that size
    // would already need about 4 TiB of floats.
    EXPECT_EQ((*r)[0].shape(), (std::vector<std::int64_t>{1, 0, (std::int64_t{1} << 39) + 1, 2}));
}

TEST(OnnxModel, RangeChecksItsScalarsAndLength) {
    // The first two rows hand the same model no value and then two, so both sides of the one-value
    // rule are tried. These faults depend on the input, so the load succeeds and run reports them.
    struct Row {
        const char* file;
        std::vector<float> x;
        std::vector<std::int64_t> shape;
        const char* text;
    } rows[] = {
        {"range_empty_start.onnx", {}, {0}, "range inputs must each hold one value"},
        {"range_empty_start.onnx", {0, 1}, {2}, "range inputs must each hold one value"},
        {"range_overflow.onnx", ramp(4), {1, 4}, "range too long"},
    };
    for (const auto& row : rows) {
        auto model = Model::from_file(data_dir / "errors" / row.file);
        ASSERT_TRUE(model) << model.error().text();
        const Model::Input in[] = {{0, {row.x, row.shape}}};
        const std::size_t out[] = {0};
        auto r = model->run(in, out);
        ASSERT_FALSE(r) << row.file;
        EXPECT_NE(r.error().text().find(row.text), std::string::npos) << r.error().text();
    }
}

// A range whose later offsets from the start pass the top of int64 still gives each value
// between its ends.
TEST(OnnxModel, IntegerRangeValuesAreExactAcrossTheWholeInt64Range) {
    auto model = Model::from_file(data_dir / "errors" / "range_wide_step.onnx");
    ASSERT_TRUE(model) << model.error().text();
    const std::vector<float> x = ramp(4);
    const Model::Input in[] = {{0, {x, {1, 4}}}};
    const std::size_t out[] = {0};
    auto r = model->run(in, out);
    ASSERT_TRUE(r) << r.error().text();
    auto y = (*r)[0].to_float();
    ASSERT_TRUE(y);
    // The start is INT64_MIN and the span to the top of int64 is 2^64 - 1, which this step divides
    // into 409199 whole steps and a remainder, giving 409200 values.
    constexpr std::int64_t step = 45080077402111;
    ASSERT_EQ(y->values.size(), 409200u);
    // At index 204600 the offset i * step is 9223383836471910600, the first one above INT64_MAX,
    // while the value itself is only 11799617134792. The expected value is therefore formed in 128
    // bits and rounded to float once, at the end.
    for (const std::size_t i : {std::size_t{0}, std::size_t{204600}, std::size_t{409199}})
        EXPECT_EQ(y->values[i], static_cast<float>(static_cast<__int128>(INT64_MIN) + static_cast<__int128>(i) * step)) << i;
}

// Add, Sub, Mul, Div and Mod of int64 at its ends wrap around as two's complement.
TEST(OnnxModel, IntegerArithmeticWrapsAtTheEnds) {
    auto model = Model::from_file(data_dir / "errors" / "int64_ends.onnx");
    ASSERT_TRUE(model) << model.error().text();
    // INT64_MAX has no exact float and rounds up to 2^63, while INT64_MIN is exactly -2^63.
    // Results one or two away from an end round to the same floats, so these two values tell which
    // end a result wrapped to.
    const float top = static_cast<float>(INT64_MAX), bottom = static_cast<float>(INT64_MIN);
    // One row per operator, in the order of the outputs requested below. INT64_MIN / -1 is the
    // delicate one: the true quotient 2^63 does not fit, and in C++ both that division and the
    // matching remainder are undefined, so the runtime has to treat a divisor of -1 apart.
    const std::vector<std::vector<float>> expected = {
        {bottom, top},      // max + 1, min + -1
        {top, bottom},      // max - 1 (max as a float), min - -1
        {top, bottom},      // max * 1, min * -1
        {top, bottom},      // max / 1, min / -1
        {0.0f, 0.0f},       // max mod 1, min mod -1
    };
    const std::size_t out[] = {0, 1, 2, 3, 4};
    // The graph needs no inputs, so an empty list is a valid feed.
    auto r = model->run({}, out);
    ASSERT_TRUE(r) << r.error().text();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto t = (*r)[i].to_float();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->values, expected[i]) << (*r)[i].name();
    }
}

// The byte string is built with an explicit length because it ends in a zero byte, which the
// constructor for plain C strings would drop.
TEST(OnnxModel, EmptyPackedTensorDataIsCountedNotCopied) {
    // data_type float, no dimensions (one element), float_data packed with no bytes
    const std::string bytes("\x10\x01\x22\x00", 4);
    // A tensor without dimensions is a scalar: the empty product of its dimensions is 1, so one
    // value is expected. A data field that is present but empty must be counted as 0 values and
    // refused, not read as if it held one.
    auto t = parse_tensor(bytes, nullptr, nullptr);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "tensor  holds 0 values, expected 1");
}

// The device file never ends, so the check for a regular file has to come before any attempt to
// read to the end.
TEST(OnnxModel, MissingFileAndEmptyBytesAreErrors) {
    EXPECT_EQ(Model::from_file(data_dir / "no-such.onnx").error().text(), "cannot open the file");
    EXPECT_EQ(Model::from_file("/dev/zero").error().text(), "not a regular file");   // read for ever before
    EXPECT_EQ(Model::from_bytes({}).error().text(), "model is empty");
    const std::uint8_t junk[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(Model::from_bytes(junk));
}

// Every truncation and many random corruptions of the stand-in networks (their graphs use
// different operators) either fail cleanly or give a model that runs (or fails) without crashing.
TEST(OnnxModel, MalformedFilesNeverCrash) {
    // True means the bytes loaded and ran. False covers a refused load, a skipped run and a failed
    // run alike, so for damaged input the caller ignores it: only a crash fails the test.
    auto try_model = [](const std::string& b) -> bool {
        std::vector<std::uint8_t> copy(b.begin(), b.end());
        auto model = Model::from_bytes(copy);
        if (!model) return false;
        // One float tensor per declared input, free dimensions 300; absurd declared sizes skip the run.
        std::vector<std::vector<float>> values;
        std::vector<Model::Input> in;
        for (std::size_t i = 0; i < model->inputs().size(); ++i) {
            std::vector<std::int64_t> shape;
            std::int64_t count = 1;
            for (auto d : model->inputs()[i].dims) {
                shape.push_back(d < 0 ? 300 : d);
                // Each dimension is capped at 2^20 before multiplying, and count is at most 2^20
                // on entry, so the product stays within 2^40 and cannot overflow even when a
                // damaged file declares a dimension near 2^62.
                count *= std::min<std::int64_t>(shape.back(), 1 << 20);
                if (count > (1 << 20)) return false;
            }
            values.push_back(ramp(static_cast<std::size_t>(count)));
        }
        // The spans are taken in a second pass, when values has stopped growing and its vectors
        // stay where they are.
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::vector<std::int64_t> shape;
            for (auto d : model->inputs()[i].dims) shape.push_back(d < 0 ? 300 : d);
            in.push_back({i, {values[i], shape}});
        }
        std::vector<std::size_t> outs;
        for (std::size_t i = 0; i < model->outputs().size(); ++i) outs.push_back(i);
        return static_cast<bool>(model->run(in, outs));
    };
    // A fixed seed repeats the same corruptions on each run, so a crash can be reproduced.
    std::mt19937 gen(11);
    for (const char* name : {"swiftf0.onnx", "fcpe.onnx", "frontend.onnx", "boundary_v4.onnx"}) {
        const std::string bytes = read_bytes(data_dir / "standin" / name);
        // The undamaged network must load and run; otherwise the loops below could pass by being
        // turned away at the load each time.
        ASSERT_TRUE(try_model(bytes)) << name;
        // Covers each proper prefix, from no bytes at all to one byte short of the file.
        for (std::size_t n = 0; n < bytes.size(); ++n) try_model(bytes.substr(0, n));
        for (int trial = 0; trial < 400; ++trial) {
            std::string b = bytes;
            // Positions may coincide and a new byte may equal the old one, so a trial changes at
            // most three bytes. Few changes leave most of the file readable and let the damage
            // reach deeper than the first parse step.
            for (int k = 0; k < 3; ++k) b[gen() % b.size()] = static_cast<char>(gen());
            try_model(b);
        }
    }
}

TEST(OnnxModel, InputsAreCheckedBeforeRunning) {
    auto model = Model::from_file(data_dir / "standin" / "swiftf0.onnx");
    ASSERT_TRUE(model) << model.error().text();
    EXPECT_EQ(model->input_index("samples").error().text(), "no input named samples");
    EXPECT_EQ(model->output_index("f0").error().text(), "no output named f0");
    std::vector<float> audio = ramp(512);
    const float f = 1.0f;
    const std::size_t out[] = {0};
    {
        // Input 2 is left out, and the message must give its name, not its index.
        const Model::Input in[] = {{0, {audio, {1, 512}}}, {1, {std::span(&f, 1), {}}}};
        EXPECT_EQ(model->run(in, out).error().text(), "input fmax is not given");
    }
    {
        // 2 * 256 matches the 512 values given, so the only thing wrong is the first dimension,
        // which the model fixes at 1.
        const Model::Input in[] = {{0, {audio, {2, 256}}}, {1, {std::span(&f, 1), {}}}, {2, {std::span(&f, 1), {}}}};
        EXPECT_EQ(model->run(in, out).error().text(), "input audio has shape [2, 256], expected [1, samples]");
    }
    {
        // This shape fits the declared [1, samples], so only the comparison with the number of
        // values can catch it: 500 against 512.
        const Model::Input in[] = {{0, {audio, {1, 500}}}, {1, {std::span(&f, 1), {}}}, {2, {std::span(&f, 1), {}}}};
        EXPECT_EQ(model->run(in, out).error().text(), "input audio has 512 values for shape [1, 500]");
    }
}

TEST(OnnxModel, FreeDimensionsResolveAtRunTimeAndRunsShareTheModel) {
    auto model = Model::from_file(data_dir / "standin" / "swiftf0.onnx");
    ASSERT_TRUE(model) << model.error().text();
    EXPECT_EQ(model->outputs()[0].dim_params[1], "frames");
    const float fmin = 0.0f, fmax = 1e9f;
    // Called from two threads at once on the same model. Everything else it touches is local or
    // constant, so the model is the only thing the runs share that could let them disturb each
    // other.
    auto frames_of = [&](std::size_t n) {
        std::vector<float> audio = ramp(n);
        const Model::Input in[] = {{0, {audio, {1, static_cast<std::int64_t>(n)}}}, {1, {std::span(&fmin, 1), {}}},
                                   {2, {std::span(&fmax, 1), {}}}};
        const std::size_t out[] = {0, 1};
        auto r = model->run(in, out);
        EXPECT_TRUE(r) << r.error().text();
        EXPECT_EQ((*r)[0].element_type(), ElementType::f64);   // read back narrowed to float
        return r ? r->at(0).to_float()->values : std::vector<float>{};
    };
    std::vector<float> a, b;
    // The two lengths differ, so a size or buffer kept in the model by one run would show up in
    // the other's result.
    std::thread other([&] { a = frames_of(256 * 40); });
    b = frames_of(256 * 3);
    // The thread writes a, so a may be read only after the join.
    other.join();
    ASSERT_EQ(a.size(), 40u);
    // The network gives one frame per 256 samples, holding the sample at the frame's start. On a
    // ramp, frame 39 is therefore 256 * 39 = 9984.
    EXPECT_EQ(a[39], 256.0f * 39);
    EXPECT_EQ(b, (std::vector<float>{0.0f, 256.0f, 512.0f}));
}

// Each tensor of a run may be within its own cap while together they are not: the run's
// live tensor bytes have a budget of their own, 4 GiB unless the caller gives another.
TEST(OnnxModel, LiveTensorsOfOneRunStayWithinTheBudget) {
    auto model = Model::from_file(data_dir / "standin" / "swiftf0.onnx");
    ASSERT_TRUE(model) << model.error().text();
    const float fmin = 0.0f, fmax = 1e9f;
    const std::vector<float> audio = ramp(1 << 16);   // 256 KiB for each full-length tensor
    const Model::Input in[] = {{0, {audio, {1, 1 << 16}}}, {1, {std::span(&fmin, 1), {}}}, {2, {std::span(&fmax, 1), {}}}};
    const std::size_t out[] = {0, 1};
    RunOptions tight;
    // 384 * 1024 is 393216, the number the error text below must quote. It lies between one
    // full-length tensor of 262144 bytes and two of them.
    tight.max_live_tensor_bytes = 384 << 10;   // room for one such tensor, not two
    const auto refused = model->run(in, out, tight);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("more than its budget of 393216"), std::string::npos) << refused.error().text();
    RunOptions roomy;
    // 2 MiB leaves room for eight full-length tensors. The same model runs here after being
    // refused, so a run stopped by its budget must leave the model usable.
    roomy.max_live_tensor_bytes = 2 << 20;
    EXPECT_TRUE(model->run(in, out, roomy));
    EXPECT_EQ(RunOptions{}.max_live_tensor_bytes, std::size_t{4} << 30);
    EXPECT_TRUE(model->run(in, out));
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx

namespace zandrel_vocrest_nn::onnx {
namespace {

// Large 2-d convolutions run in row and column tiles; compare them with a direct sum.
TEST(OnnxConv, TiledConvolutionMatchesADirectSum) {
    auto model = Model::from_file(data_dir / "standin" / "conv_weights_input.onnx");
    ASSERT_TRUE(model) << model.error().text();
    for (const std::int64_t m : {3, 40}) {   // both ways of summing the kernel rows
    SCOPED_TRACE(m);
    // With dilation 2 the three kernel rows span 1 + 2 * 2 = 5 input rows, the same as the five
    // columns. Padding of 2 on both sides then keeps the size: 45 + 4 - 5 + 1 = 45 and 530 + 4 - 5
    // + 1 = 530.
    const std::int64_t c = 16, h = 45, w = 530, kh = 3, kw = 5, dh = 2;
    // Seeded again for each m, and x is drawn first, so both passes convolve the same input.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(c * h * w)), weights(static_cast<std::size_t>(m * c * kh * kw));
    for (auto& v : x) v = dist(gen);
    for (auto& v : weights) v = dist(gen);
    const Model::Input in[] = {{0, {x, {1, c, h, w}}}, {1, {weights, {m, c, kh, kw}}}};
    const std::size_t out[] = {0};
    auto r = model->run(in, out);
    ASSERT_TRUE(r) << r.error().text();
    // pads 2 on every side, dilation 2 along the height: the output keeps the input's size.
    ASSERT_EQ((*r)[0].shape(), (std::vector<std::int64_t>{1, m, h, w}));
    const auto y = (*r)[0].to_float()->values;
    // Each output channel is checked, but only every fourth row and seventh column: 12 * 76 = 912
    // points per channel, each a sum of up to 16 * 3 * 5 = 240 products.
    for (std::int64_t o = 0; o < m; ++o)
        for (std::int64_t oy = 0; oy < h; oy += 4)
            for (std::int64_t ox = 0; ox < w; ox += 7) {
                double sum = 0;
                for (std::int64_t ch = 0; ch < c; ++ch)
                    for (std::int64_t ky = 0; ky < kh; ++ky)
                        for (std::int64_t kx = 0; kx < kw; ++kx) {
                            // For oy = 0 the kernel rows fall on input rows -2, 0 and 2. The first
                            // lies in the padding, which counts as zero and is skipped.
                            const std::int64_t iy = oy - 2 + ky * dh, ix = ox - 2 + kx;
                            if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                            sum += static_cast<double>(x[static_cast<std::size_t>((ch * h + iy) * w + ix)]) *
                                   weights[static_cast<std::size_t>(((o * c + ch) * kh + ky) * kw + kx)];
                        }
                ASSERT_NEAR(y[static_cast<std::size_t>((o * h + oy) * w + ox)], sum, 1e-3) << o << " " << oy << " " << ox;
            }
    }
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx

namespace zandrel_vocrest_nn::onnx {
namespace {

// Batches and groups of a 2-d convolution with bias and Relu, wide enough for the direct
// kernel, against a direct sum: each (image, group) reads its own planes and weights.
TEST(OnnxConv, GroupedBatchedConvolutionWithReluMatchesADirectSum) {
    auto model = Model::from_file(data_dir / "standin" / "conv_grouped_weights_input.onnx");
    ASSERT_TRUE(model) << model.error().text();
    for (const std::int64_t m : {6, 16}) {   // three and eight output channels per group
        SCOPED_TRACE(m);
        // Four input channels with two per group make two groups. A kernel of 5 with padding 2
        // keeps the 12 x 130 size of the planes.
        const std::int64_t n = 2, c = 4, cg = 2, h = 12, w = 130, k = 5;
        std::mt19937 gen(9);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> x(static_cast<std::size_t>(n * c * h * w)), weights(static_cast<std::size_t>(m * cg * k * k));
        std::vector<float> bias(static_cast<std::size_t>(m));
        for (auto& v : x) v = dist(gen);
        for (auto& v : weights) v = dist(gen);
        for (auto& v : bias) v = dist(gen);
        const Model::Input in[] = {{0, {x, {n, c, h, w}}}, {1, {weights, {m, cg, k, k}}}, {2, {bias, {m}}}};
        const std::size_t out[] = {0};
        auto r = model->run(in, out);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ((*r)[0].shape(), (std::vector<std::int64_t>{n, m, h, w}));
        const auto y = (*r)[0].to_float()->values;
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t o = 0; o < m; ++o)
                for (std::int64_t oy = 0; oy < h; ++oy)
                    for (std::int64_t ox = 0; ox < w; ++ox) {
                        // m / 2 is the number of output channels in a group. With m = 6, outputs 0
                        // to 2 belong to group 0 and 3 to 5 to group 1.
                        const std::int64_t g = o / (m / 2);
                        double sum = bias[static_cast<std::size_t>(o)];
                        for (std::int64_t ch = 0; ch < cg; ++ch)
                            for (std::int64_t ky = 0; ky < k; ++ky)
                                for (std::int64_t kx = 0; kx < k; ++kx) {
                                    const std::int64_t iy = oy - 2 + ky, ix = ox - 2 + kx;
                                    if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                                    // The input plane counts over images and groups: image 1,
                                    // group 1, ch 0 is plane 1 * 4 + 1 * 2 + 0 = 6. The weights
                                    // are indexed by the overall output channel but only by the
                                    // channel within the group, as their shape [m, cg, k, k]
                                    // requires.
                                    sum += static_cast<double>(x[static_cast<std::size_t>(((b * c + g * cg + ch) * h + iy) * w + ix)]) *
                                           weights[static_cast<std::size_t>(((o * cg + ch) * k + ky) * k + kx)];
                                }
                        // Relu acts on the finished sum, bias included, so the clamp comes last;
                        // clamping before the bias would give other values wherever the two differ
                        // in sign. Here each point is checked, with at most 2 * 25 = 50 products
                        // behind it.
                        ASSERT_NEAR(y[static_cast<std::size_t>(((b * m + o) * h + oy) * w + ox)], std::max(sum, 0.0), 1e-4)
                            << b << " " << o << " " << oy << " " << ox;
                    }
    }
}

}  // namespace
}  // namespace zandrel_vocrest_nn::onnx
