/*
 * Checks how a tempo map turns beats into samples and back, and how edits reshape that mapping. A
 * map is a list of (beat, sample) points with straight lines between them, extended past both
 * ends, and a bpm value that takes over where the points give no tempo. The editing tests build a
 * small map, apply one operation, then compare points or the tempos measured per beat. Low rates
 * of 60 and 600 Hz keep the expected numbers easy to work out by hand: a beat lasts rate * 60 /
 * bpm samples. Operations that refuse their input must leave the map equal to a copy taken
 * beforehand.
 */
#include "zandrel_vocrest_model/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using zandrel_vocrest_model::TempoEditConfig;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TempoPoint;
using zandrel_vocrest_model::TempoShape;
namespace tempo = zandrel_vocrest_model::tempo;

// At 600 Hz, 120 bpm is 300 samples per beat; at 60 Hz it is 30.
TempoMap map_of(std::uint32_t rate, std::vector<TempoPoint> points, double bpm = 120.0) {
    // Starts from a constant map for the rate and bpm, then replaces the points unchecked, so
    // tests can also build empty lists and zero-length segments.
    TempoMap map = TempoMap::constant(rate, bpm);
    map.points = std::move(points);
    return map;
}

std::vector<double> samples_of(const TempoMap& map) {
    std::vector<double> out;
    for (const TempoPoint& p : map.points) out.push_back(p.sample);
    return out;
}

std::vector<double> beats_of(const TempoMap& map) {
    std::vector<double> out;
    for (const TempoPoint& p : map.points) out.push_back(p.beat);
    return out;
}

void expect_all_near(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
    // The size check must be fatal, otherwise the loop could index past the end of expected. It
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "index " << i;
}

TEST(TempoMapTest, ConstantMapConvertsBothWays) {
    const TempoMap map = TempoMap::constant(600, 120.0);
    EXPECT_EQ(map.beat_to_sample(1.0), 300.0);
    EXPECT_EQ(map.sample_to_beat(-300.0), -1.0);
    EXPECT_EQ(map.bpm_at(12345.0), 120.0);
    EXPECT_EQ(map.origin(), TempoOrigin::default_);
}

// Without a stored origin, a free map, a tempo other than 120 or a first point away from sample 0
// is enough to count as the user's work.
TEST(TempoMapTest, OriginIsInferredOnlyWithoutAStoredOne) {
    TempoMap free_map = TempoMap::constant(600, 120.0);
    free_map.free = true;
    TempoMap faster = TempoMap::constant(600, 120.5);
    TempoMap moved = TempoMap::constant(600, 120.0);
    moved.points[0].sample = 1.0;
    for (const TempoMap* map : {&free_map, &faster, &moved}) EXPECT_EQ(map->origin(), TempoOrigin::user);
    moved.stored_origin = TempoOrigin::detected;
    EXPECT_EQ(moved.origin(), TempoOrigin::detected);
}

TEST(TempoMapTest, SegmentChoiceAtEndsAndOnPoints) {
    // The bpm argument of 60 disagrees with the points on purpose. They give 300 samples per beat,
    // so beat 3 is at 900; using bpm past the end would give 600 + 600 = 1200.
    const TempoMap two = map_of(600, {{0, 0}, {2, 600}}, 60.0);
    EXPECT_EQ(two.beat_to_sample(-1.0), -300.0);
    EXPECT_EQ(two.beat_to_sample(3.0), 900.0);
    EXPECT_EQ(two.bpm_at(-1e6), 120.0);  // the edge tempo is not used with two points

    // The segments run at 120 and 240 bpm. Beat 1.5 is therefore 300 + 75 = 375, and 150 samples
    // past the end is one more beat at the last segment's tempo.
    const TempoMap three = map_of(600, {{0, 0}, {1, 300}, {2, 450}});
    EXPECT_EQ(three.beat_to_sample(1.0), 300.0);
    EXPECT_EQ(three.beat_to_sample(1.5), 375.0);
    EXPECT_EQ(three.sample_to_beat(450.0 + 150.0), 3.0);
    EXPECT_EQ(three.bpm_at(300.0), 240.0);  // a point starts the next segment
    EXPECT_EQ(three.bpm_at(-5.0), 120.0);
    EXPECT_EQ(three.bpm_at(900.0), 240.0);
    EXPECT_EQ(three.bpm_at(std::nan("")), 240.0);  // NaN falls on the last segment
}

TEST(TempoMapTest, ZeroLengthSegmentFallsBackToEdgeTempo) {
    // Two beats share sample 0, so the segment has no finite tempo and bpm_at answers with the
    // map's 97. The inverse conversion divides zero by zero there and yields NaN.
    const TempoMap map = map_of(600, {{0, 0}, {1, 0}}, 97.0);
    EXPECT_EQ(map.bpm_at(0.0), 97.0);
    EXPECT_TRUE(std::isnan(map.sample_to_beat(0.0)));
}

TEST(TempoMapTest, ConversionsAgreeWithALinearScanOnADetectedMap) {
    // An uneven beat list: the binary search must pick the same segment a scan from the first
    // point would, including exactly on points and outside the map.
    std::vector<std::int64_t> beats;
    // The first beat is at 1400, since s is advanced before it is stored, and the gaps range from
    // 400 to 489 samples. Sample 0 below thus lies before the map.
    std::int64_t s = 1000;
    for (int i = 0; i < 200; ++i) beats.push_back(s += 400 + (i * 37) % 90);
    const TempoMap map = TempoMap::from_beats(beats, 48000, 0.0);
    // Finds the first point beyond x and steps back one, so an x exactly on a point belongs to the
    // segment starting there. Results are clamped to real segments: 0 before the map and size - 2
    // after it, which needs at least two points.
    auto scan_segment = [&](double x, bool by_beat) {
        std::size_t i = 0;
        while (i < map.points.size() && !((by_beat ? map.points[i].beat : map.points[i].sample) > x)) ++i;
        if (i == map.points.size()) return map.points.size() - 2;
        return i == 0 ? std::size_t{0} : i - 1;
    };
    for (double x : {-10.0, 0.0, 0.5, 17.0, 17.25, 198.999, 199.0, 250.0}) {
        const std::size_t j = scan_segment(x, true);
        const TempoPoint a = map.points[j], b = map.points[j + 1];
        // The comparison is exact, so the order of the arithmetic matters. Rearranging the
        // formula, for instance dividing before multiplying, could change the last bit and fail
        // the test.
        EXPECT_EQ(map.beat_to_sample(x), (b.sample - a.sample) * (x - a.beat) / (b.beat - a.beat) + a.sample) << x;
    }
    for (std::int64_t k : {std::int64_t{0}, beats[0], beats[57], beats[57] + 3, beats.back(), beats.back() + 999}) {
        const double x = static_cast<double>(k);
        const std::size_t j = scan_segment(x, false);
        const TempoPoint a = map.points[j], b = map.points[j + 1];
        EXPECT_EQ(map.sample_to_beat(x), (x - a.sample) * (b.beat - a.beat) / (b.sample - a.sample) + a.beat) << x;
    }
}

TEST(TempoMapTest, EmptyPointListConvertsAsAConstantMap) {
    const TempoMap empty = map_of(600, {});
    EXPECT_EQ(empty.beat_to_sample(2.0), 600.0);
    EXPECT_EQ(empty.sample_to_beat(300.0), 1.0);
    EXPECT_EQ(empty.bpm_at(0.0), 120.0);
}

TEST(TempoMapTest, MedianAndBeatTempos) {
    // Segment tempos 100, 120, 140, 160 at 60 Hz: beat lengths 36, 30, 25.714..., 22.5 samples.
    const TempoMap map = map_of(60, {{0, 0}, {1, 36}, {2, 66}, {3, 66 + 60.0 * 60.0 / 140.0}, {4, 66 + 60.0 * 60.0 / 140.0 + 22.5}});
    // With an even number of segments the upper of the two middle tempos is taken: 140, not the
    // mean 130.
    EXPECT_NEAR(map.median_bpm(), 140.0, 1e-9);
    // A single point has no segment to measure, so the map's own bpm is returned.
    EXPECT_EQ(TempoMap::constant(60, 93.0).median_bpm(), 93.0);

    // The start is rounded down to a whole beat and the end is excluded, so 0.2 to 2.0 covers
    // beats 0 and 1. An empty or reversed range gives no tempos.
    EXPECT_EQ(map.beat_bpms(0.2, 2.0).size(), 2u);
    EXPECT_NEAR(map.beat_bpms(0.2, 2.0)[1], 120.0, 1e-9);
    EXPECT_TRUE(map.beat_bpms(2.0, 2.0).empty());
    EXPECT_TRUE(map.beat_bpms(1.5, 0.5).empty());
}

TEST(TempoMapTest, BeatTemposOfARunawayRangeStayBounded) {
    const TempoMap map = TempoMap::constant(600, 120.0);
    // An unbounded range must neither loop forever nor exhaust memory; the result is capped at
    // 2^20 entries.
    const auto tempos = map.beat_bpms(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(tempos.empty());
    EXPECT_LE(tempos.size(), std::size_t{1} << 20);
}

TEST(TempoMapTest, FromBeats) {
    // One beat gives no interval to measure, so the result is the plain 120 bpm map and the
    // position 5000 is not kept.
    const std::vector<std::int64_t> one{5000};
    const TempoMap single = TempoMap::from_beats(one, 600, 0.0);
    EXPECT_EQ(single, TempoMap::constant(600, 120.0));

    const std::vector<std::int64_t> three{0, 300, 600};
    const TempoMap map = TempoMap::from_beats(three, 600, 0.0);
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}, {1, 300}, {2, 600}}));
    EXPECT_EQ(map.bpm, 120.0);
    EXPECT_FALSE(map.stored_origin.has_value());
}

TEST(TempoMapTest, ShiftAndBarOne) {
    TempoMap map = map_of(600, {{0, 0}, {1, 300}, {2, 450}});
    map.stored_origin = TempoOrigin::host;
    // Shifting moves the samples and leaves the beat numbers alone; set_bar_one_at below does the
    // reverse. Sample 375 was beat 1.5, so the beats drop by 1.5 while the samples stay put.
    const TempoMap later = map.shifted(1000.0);
    EXPECT_EQ(samples_of(later), (std::vector<double>{1000, 1300, 1450}));
    EXPECT_EQ(later.stored_origin, TempoOrigin::host);

    map.set_bar_one_at(375.0);
    EXPECT_NEAR(map.sample_to_beat(375.0), 0.0, 1e-12);
    EXPECT_EQ(samples_of(map), (std::vector<double>{0, 300, 450}));
}

// ---- editing ----------------------------------------------------------------

TEST(TempoShapeTest, Weights) {
    struct Row {
        TempoShape shape;
        double t;
        double weight;
    };
    // t runs from 0 to 1 over the selection, and values outside it show what a shape does to its
    // surroundings. After the end ramp_keep and raise stay at 1, while ramp_return and plateau
    // fall to 0. At t = 1 exactly plateau still counts as inside.
    const Row rows[] = {
        {TempoShape::hill, 0.5, 1.0},       {TempoShape::hill, 0.0, 0.0},     {TempoShape::hill, 1.0, 0.0},
        {TempoShape::wave, 0.25, 1.0},      {TempoShape::wave, 0.75, -1.0},   {TempoShape::ramp_keep, 2.0, 1.0},
        {TempoShape::ramp_return, 2.0, 0.0}, {TempoShape::raise, -0.1, 0.0},  {TempoShape::plateau, 1.0, 1.0},
        {TempoShape::ramp_return, 0.4, 0.4}, {TempoShape::plateau, 1.5, 0.0}, {TempoShape::raise, 7.0, 1.0},
    };
    for (const Row& row : rows) EXPECT_NEAR(tempo::weight(row.shape, row.t), row.weight, 1e-12);
}

TEST(TempoEditTest, PlateauRetimesTheSelectionAndMovesLaterPoints) {
    TempoMap map = TempoMap::constant(60, 120.0);
    // Adding 60 to 120 bpm shortens a beat from 30 to 20 samples, so beats 1 to 3 land on 30, 50
    // and 70. The point at beat 4 ends the change: past the last point the last segment's tempo
    // runs on, and without it 180 bpm would continue.
    ASSERT_TRUE(map.apply_shape(TempoShape::plateau, TempoEditConfig{}, 1.0, 3.0, 60.0));
    EXPECT_EQ(beats_of(map), (std::vector<double>{0, 1, 2, 3, 4}));
    expect_all_near(samples_of(map), {0, 30, 50, 70, 100}, 1e-9);
    EXPECT_EQ(map.bpm, 120.0);

    TempoMap swapped = TempoMap::constant(60, 120.0);
    // A selection given backwards is put in order and yields the same map.
    ASSERT_TRUE(swapped.apply_shape(TempoShape::plateau, TempoEditConfig{}, 3.0, 1.0, 60.0));
    EXPECT_EQ(swapped, map);
}

TEST(TempoEditTest, ShapesStopAtTheLimits) {
    TempoMap map = map_of(60, {{0, 0}, {1, 30}, {2, 31}});  // the second segment is 3600 bpm
    // 120 - 500 would be negative, so the tempo stops at the floor of 10. The next segment lies
    // outside the selection, yet its 3600 bpm is also brought down to the ceiling of 999.
    ASSERT_TRUE(map.apply_shape(TempoShape::plateau, TempoEditConfig{}, 0.0, 1.0, -500.0));
    EXPECT_NEAR(map.bpm_at(0.0), 10.0, 1e-9);
    EXPECT_NEAR(map.bpm_at(map.points[1].sample), 999.0, 1e-9);
}

TEST(TempoEditTest, RampKeepCarriesTheDeltaUpToTheHorizon) {
    TempoMap map = TempoMap::constant(60, 120.0);
    TempoEditConfig limits;
    limits.horizon_beats = 8.0;
    ASSERT_TRUE(map.apply_shape(TempoShape::ramp_keep, limits, 0.0, 2.0, 60.0));
    // At t = 0.25 a quarter of the 60 bpm is added, giving 135. Past the selection the full amount
    // holds, so beat 9.5 has 180, and the last point is one beat after selection end plus horizon:
    // 2 + 8 + 1 = 11.
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(0.5)), 135.0, 1e-9);  // middle of beat 0 is t = 0.25
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(9.5)), 180.0, 1e-9);
    EXPECT_EQ(map.points.back().beat, 11.0);
}

TEST(TempoEditTest, BadLimitsOrSelectionChangeNothing) {
    const TempoMap before = TempoMap::constant(60, 120.0);
    const TempoEditConfig crossed{200.0, 100.0, 512.0};
    const TempoEditConfig nan_limit{std::nan(""), 999.0, 512.0};
    const TempoEditConfig zero_floor{0.0, 999.0, 512.0};
    // Limits are rejected if the minimum exceeds the maximum, if one is NaN, or if the floor is
    // zero, which would allow a beat of infinite length. Both edits have to notice this before
    // changing any point.
    for (const TempoEditConfig& limits : {crossed, nan_limit, zero_floor}) {
        TempoMap map = before;
        EXPECT_FALSE(map.apply_shape(TempoShape::hill, limits, 0.0, 4.0, 10.0));
        const std::vector<double> tempos{100.0};
        EXPECT_FALSE(map.paste_bpms(tempos, limits, 0.0));
        EXPECT_EQ(map, before);
    }
    TempoMap map = before;
    const auto refused = map.apply_shape(TempoShape::hill, TempoEditConfig{}, std::nan(""), std::nan(""), 10.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "a tempo shape needs a beat selection");
    EXPECT_FALSE(map.apply_shape(TempoShape::hill, TempoEditConfig{}, 0.0, 2.0, std::nan("")));
    EXPECT_EQ(map, before);
}

TEST(TempoEditTest, EnsureBeatsOfAnInfiniteRangeStaysBounded) {
    TempoMap map = TempoMap::constant(60, 120.0);
    // The range has no end, so the number of points is capped at one for each of 2^20 beats plus a
    // closing one. Added points lie on the existing line, hence beat 1000 stays at 30000.
    map.ensure_beats(0.0, std::numeric_limits<double>::infinity());
    EXPECT_LE(map.points.size(), (std::size_t{1} << 20) + 1);
    EXPECT_EQ(map.beat_to_sample(1000.0), 30000.0);  // the mapping is unchanged
}

TEST(TempoEditTest, PasteSetsWholeBeatsFromTheFloorOfTheBeat) {
    TempoMap map = TempoMap::constant(60, 120.0);
    const std::vector<double> tempos{100.0, 110.0};
    // Position 3.4 is rounded down, so beats 3 and 4 receive the tempos and beat 5 is back at 120.
    // Beat 6 falls at 90 + 36 + 32.73 + 30, about 188.73.
    ASSERT_TRUE(map.paste_bpms(tempos, TempoEditConfig{}, 3.4));
    const std::vector<double> measured = map.beat_bpms(2.0, 6.0);
    expect_all_near(measured, {120.0, 100.0, 110.0, 120.0}, 1e-9);
    EXPECT_NEAR(map.beat_to_sample(6.0), 30 * 3 + 36 + 60.0 * 60.0 / 110.0 + 30, 1e-9);
}

TEST(TempoEditTest, InsertAndRemoveBeats) {
    TempoMap map = map_of(60, {{0, 0}, {3, 90}, {4, 120}});
    // The new point takes the number of the point it pushes back, 4, and later beats go up by one.
    // Ahead of the first point it takes that point's beat 0 and the rest move up.
    map.insert_beat(100.0);
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}, {3, 90}, {4, 100}, {5, 120}}));
    map.insert_beat(-10.0);
    EXPECT_EQ(beats_of(map), (std::vector<double>{0, 1, 4, 5, 6}));
    EXPECT_EQ(map.points[0].sample, -10.0);

    TempoMap three = map_of(60, {{0, 0}, {1, 30}, {2, 60}});
    // Position 40 removes the point at 30, and the one at 60 is renumbered from beat 2 to 1. The
    // second call is refused because removing another point would leave no segment.
    EXPECT_TRUE(three.remove_beat(40.0));
    EXPECT_EQ(three.points, (std::vector<TempoPoint>{{0, 0}, {1, 60}}));
    EXPECT_FALSE(three.remove_beat(40.0));
    EXPECT_EQ(three.points.size(), 2u);
}

TEST(TempoEditTest, SmoothAveragesSegmentTempos) {
    TempoMap map = TempoMap::constant(60, 120.0);
    map.points = {{0, 0}};
    // At 60 Hz one beat lasts 3600 / t samples, so each step appends a one-beat segment of tempo
    // t.
    for (double t : {100.0, 100.0, 160.0, 100.0, 100.0})
        map.points.push_back({map.points.back().beat + 1, map.points.back().sample + 3600.0 / t});
    // A radius of 1 averages a segment with its direct neighbours: (100 + 100 + 160) / 3 = 120.
    // The end segments use the neighbours they have, so they stay at 100.
    map.smooth(1);
    expect_all_near(map.beat_bpms(0.0, 5.0), {100, 120, 120, 120, 100}, 1e-9);
    EXPECT_EQ(map.bpm, 120.0);
}

TEST(TempoEditTest, SmoothRangeKeepsTheRangeEnds) {
    TempoMap map = TempoMap::constant(60, 120.0);
    map.points = {{0, 0}};
    for (double t : {120.0, 100.0, 160.0, 90.0, 140.0, 120.0})
        map.points.push_back({map.points.back().beat + 1, map.points.back().sample + 3600.0 / t});
    const TempoMap before = map;

    // Two points enclose a single segment, which leaves nothing to average it with.
    map.smooth_range(1, 1.0, 2.0);  // only two points in range
    EXPECT_EQ(map, before);

    map.smooth_range(1, 1.0, 5.0);
    EXPECT_EQ(map.points[0], before.points[0]);
    EXPECT_EQ(map.points[1], before.points[1]);
    // The inner points are recomputed while the range keeps its total length, so its last point is
    // compared with a tolerance. Points outside the range must be bit for bit the same.
    EXPECT_NEAR(map.points[5].sample, before.points[5].sample, 1e-9);
    EXPECT_EQ(map.points[6], before.points[6]);
    EXPECT_NE(map.points[3].sample, before.points[3].sample);
}

TEST(TempoEditTest, LinearProgressionKeepsTheEnds) {
    TempoMap map = TempoMap::constant(60, 120.0);
    map.points = {{0, 0}};
    for (double t : {100.0, 130.0, 90.0, 150.0, 200.0})
        map.points.push_back({map.points.back().beat + 1, map.points.back().sample + 3600.0 / t});
    const TempoMap before = map;
    // A reversed range is ignored here, unlike in apply_shape, which swaps the ends.
    map.linear_progression(4.0, 1.0);
    EXPECT_EQ(map, before);

    map.linear_progression(1.0, 4.0);
    EXPECT_EQ(map.points[1], before.points[1]);
    EXPECT_EQ(map.points[4], before.points[4]);
    EXPECT_EQ(map.points[5], before.points[5]);
    // Tempos rise (or fall) steadily between the ends.
    const auto tempos = map.beat_bpms(1.0, 4.0);
    // Both directions are accepted, but the strict comparisons rule out a flat stretch.
    EXPECT_TRUE((tempos[0] < tempos[1] && tempos[1] < tempos[2]) || (tempos[0] > tempos[1] && tempos[1] > tempos[2]));
}

TEST(TempoEditTest, MakeConstantAndFinalizeFree) {
    TempoMap map = map_of(60, {{0, 0}, {1, 30}, {3, 70}});
    // The tempo is the average over the whole map, 3 beats in 70 samples or about 154.3 bpm, and
    // the first point remains as the anchor.
    map.make_constant();
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}}));
    EXPECT_NEAR(map.bpm, 60.0 * 3 * 60.0 / 70.0, 1e-12);

    TempoMap free_map = map_of(60, {{0, 0}, {2.3, 70}, {3.1, 90}, {4.4, 130}, {7, 200}});
    free_map.free = true;
    // Points inside the range get whole beats, 2.3, 3.1 and 4.4 becoming 2, 3 and 4, while those
    // at 0 and 7 are outside and stay.
    free_map.finalize_free(2.0, 5.0);
    EXPECT_EQ(beats_of(free_map), (std::vector<double>{0, 2, 3, 4, 7}));
    EXPECT_FALSE(free_map.free);

    TempoMap half = map_of(60, {{2.5, 0}, {3.5, 30}});
    half.finalize_free(2.0, 4.0);
    // Halves go up: 2.5 becomes 3. Rounding to even would give 2.
    EXPECT_EQ(beats_of(half), (std::vector<double>{3, 4}));
}

TEST(TempoMapTest, FromChanges) {
    const std::vector<zandrel_vocrest_model::TempoChange> changes{{0, 120}, {60, 120}, {120, 60}};
    const TempoMap map = TempoMap::from_changes(changes, 60);
    // 120 samples at 30 per beat make 4 beats. The change at 60 repeats the tempo and adds no
    // point, and a point one beat after the last change records its tempo of 60 samples per beat.
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}, {4, 120}, {5, 180}}));
    EXPECT_EQ(map.bpm, 60.0);

    const std::vector<zandrel_vocrest_model::TempoChange> bad{{0, 0}, {10, -5}, {20, std::nan("")},
                                                               {30, std::numeric_limits<double>::infinity()}};
    // Zero, negative, NaN and infinite tempos are dropped, and with nothing left the 120 bpm
    // default remains.
    EXPECT_EQ(TempoMap::from_changes(bad, 60), TempoMap::constant(60, 120.0));
}

}  // namespace
