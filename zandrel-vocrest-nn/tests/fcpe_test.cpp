// FCPE speech prior: piece splitting and padding on a stand-in network whose salience row k
// repeats sample 160 k of its piece and which returns five rows fewer than frames; the row
// readings; and the model file lookup.

#include "zandrel_vocrest_nn/fcpe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include "zandrel_vocrest_testing/temp_folder.h"

#include "zandrel_vocrest_nn/model_file.h"
#include "zandrel_vocrest_testing/env_guard.h"

namespace zandrel_vocrest_nn::fcpe {
namespace {

const std::filesystem::path standin = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "standin" / "fcpe.onnx";

std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

TEST(SpeechPrior, PiecesGatherOneRowPerFrameAndRepeatAShortNetworksLastRow) {
    auto net = SpeechPrior::load(standin);
    ASSERT_TRUE(net) << net.error().text();
    struct Row {
        std::size_t samples;
        std::size_t frames;
    } rows[] = {{159, 1}, {160, 2}, {320000, 2001}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        const auto audio = ramp(row.samples);
        auto s = net->salience(audio);
        ASSERT_TRUE(s) << s.error().text();
        ASSERT_EQ(s->frames, row.frames);
        ASSERT_EQ(s->values.size(), row.frames * bins);
        for (std::size_t f = 0; f < row.frames; ++f) {
            // The stand-in's rows stop five short: the last frames repeat its last row.
            const std::size_t piece_start = f < 2000 ? 0 : 280000;
            const std::size_t piece_length = std::min<std::size_t>(row.samples, f < 2000 ? 320160 : 320000) - piece_start;
            const std::size_t rows_given = (piece_length + 864) / 160 - 5;
            const std::size_t k = std::min((f < 2000 ? f : f - 1750), rows_given - 1);
            const float expected = k * 160 < piece_length ? audio[piece_start + k * 160] : -1.0f;
            ASSERT_EQ(s->row(f)[0], expected) << "frame " << f;
            ASSERT_EQ(s->row(f)[359], expected) << "frame " << f;
        }
    }
    // No samples: the network sees 864 zeros; this one returns no row.
    auto empty = net->salience({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "empty salience");
}

TEST(SpeechPrior, PaddingReflectsWithoutRepeatingTheEdge) {
    const std::vector<float> piece = {1, 2, 3};
    EXPECT_EQ(pad_piece(piece, 5), (std::vector<float>{2, 1, 2, 3, 2, 1, 2, 3, 2, 1, 2, 3, 2}));
    EXPECT_EQ(pad_piece(std::vector<float>{7}, 2), (std::vector<float>{0, 0, 7, 0, 0}));
    EXPECT_EQ(pad_piece({}, 432), std::vector<float>(864, 0.0f));
}

TEST(Salience, EntropyOfARow) {
    EXPECT_EQ(normalized_entropy({}), 1.0f);
    EXPECT_EQ(normalized_entropy(std::vector<float>(360, 0.0f)), 1.0f);
    EXPECT_NEAR(normalized_entropy(std::vector<float>(360, 0.25f)), 1.0f, 1e-5f);
    std::vector<float> one(360, 0.0f);
    one[17] = 0.8f;
    EXPECT_EQ(normalized_entropy(one), 0.0f);
}

TEST(Salience, BinCentsFollowTheWrittenFormulaAtBothEnds) {
    // bin * 7100.1406 / 359 + 2051.1487 in 32-bit floats, worked out apart from the code.
    struct Case { std::size_t bin; float cents; };
    for (const Case row : {Case{0, 2051.148681640625f}, Case{1, 2070.92626953125f}, Case{359, 9151.2890625f}}) {
        SCOPED_TRACE(row.bin);
        EXPECT_EQ(bin_cents(row.bin), row.cents);
    }
}

TEST(Salience, LocalArgmaxDecoding) {
    std::vector<float> row(360, 0.0f);
    row[0] = 0.7f;
    auto [f0, peak0] = decode_local_argmax(row);
    EXPECT_NEAR(f0, 32.70f, 0.01f);
    EXPECT_EQ(peak0, 0.7f);

    // A maximum at the top bin averages bins 355 to 359 only.
    std::fill(row.begin(), row.end(), 0.0f);
    for (std::size_t b = 350; b < 360; ++b) row[b] = 0.1f;
    row[359] = 0.5f;
    const float cents = (bin_cents(355) * 0.1f + bin_cents(356) * 0.1f + bin_cents(357) * 0.1f + bin_cents(358) * 0.1f +
                         bin_cents(359) * 0.5f) / 0.9f;
    EXPECT_NEAR(decode_local_argmax(row).first, 10.0f * std::exp2(cents / 1200.0f), 0.01f);

    // Equal maxima: the last one wins.
    std::fill(row.begin(), row.end(), 0.0f);
    row[100] = row[200] = 0.9f;
    EXPECT_NEAR(decode_local_argmax(row).first, 10.0f * std::exp2(bin_cents(200) / 1200.0f), 0.01f);

    EXPECT_EQ(decode_local_argmax({}), (std::pair{10.0f, 0.0f}));
    EXPECT_EQ(decode_local_argmax(std::vector<float>(360, NAN)), (std::pair{10.0f, 0.0f}));
}

// The lookup: the installed data folder above the program's folder, and before it a folder the
// user names, when it holds the file; never a file beside the program. The environment
// variable of the network wins over both even when it names nothing, and a value that is not
// text is ignored.
TEST(SpeechPrior, ModelFileLookup) {
    const std::string folder_variable(models_folder_variable);
    zandrel_vocrest_testing::EnvGuard no_folder(folder_variable.c_str(), std::nullopt);
    // A name no other run takes: that of a fresh folder of the program's own, which holds it.
    std::filesystem::create_directories(executable_folder() / "models");
    const std::string relative =
        zandrel_vocrest_testing::fresh_folder("fcpe-lookup", executable_folder() / "models").filename().string() +
        "/model.onnx";
    const ModelLocation location{"ZANDREL_VOCREST_FCPE_TEST_MODEL", relative};
    ::unsetenv(location.env_var.c_str());
    EXPECT_EQ(installed_models_folder(), executable_folder().parent_path() / "share" / "zandrel-vocrest" / "models");
    const auto installed = installed_models_folder() / relative;
    EXPECT_FALSE(SpeechPrior::try_default(location));
    EXPECT_EQ(model_path(location), installed);

    const auto beside = executable_folder() / "models" / relative;
    std::filesystem::create_directories(beside.parent_path());
    std::filesystem::copy_file(standin, beside, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(model_path(location), installed);
    EXPECT_FALSE(SpeechPrior::try_default(location));
    std::filesystem::remove_all(beside.parent_path());

    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(standin, installed, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(model_path(location), installed);
    EXPECT_TRUE(SpeechPrior::try_default(location));

    zandrel_vocrest_testing::TempFolder named("zandrel-vocrest-models");
    {
        zandrel_vocrest_testing::EnvGuard folder(folder_variable.c_str(), named.path.string());
        EXPECT_EQ(model_path(location), installed);   // nothing there
        std::filesystem::create_directories((named.path / relative).parent_path());
        std::filesystem::copy_file(standin, named.path / relative);
        EXPECT_EQ(model_path(location), named.path / relative);
        EXPECT_TRUE(SpeechPrior::try_default(location));
    }

    ::setenv(location.env_var.c_str(), "/nonexistent/fcpe.onnx", 1);
    EXPECT_EQ(model_path(location), "/nonexistent/fcpe.onnx");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SpeechPrior::try_default(location));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: ZANDREL_VOCREST_FCPE_TEST_MODEL: /nonexistent/fcpe.onnx: not a readable file; pitch tracking "
              "goes on without it\n");

    // A named file that is no model: the warning names it and says why.
    const auto garbage = installed.parent_path() / "garbage.onnx";
    std::ofstream(garbage) << "not a model";
    ::setenv(location.env_var.c_str(), garbage.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SpeechPrior::try_default(location));
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warned.rfind("warning: ZANDREL_VOCREST_FCPE_TEST_MODEL: " + garbage.string() + ": ", 0), 0u) << warned;

    // The default file missing is the ordinary case and says nothing.
    ::unsetenv(location.env_var.c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SpeechPrior::try_default(ModelLocation{location.env_var, "fcpe-nowhere/model.onnx"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ::setenv(location.env_var.c_str(), "bad\xff\xfe", 1);
    EXPECT_EQ(model_path(location), installed);

    ::unsetenv(location.env_var.c_str());
    std::filesystem::remove_all(installed.parent_path());
    EXPECT_EQ(default_location().env_var, "ZANDREL_VOCREST_FCPE_MODEL");
    EXPECT_EQ(default_location().relative_path, "fcpe/model.onnx");
}

}  // namespace
}  // namespace zandrel_vocrest_nn::fcpe
