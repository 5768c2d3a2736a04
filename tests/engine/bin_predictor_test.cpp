/*
 * Tests BinPredictorBank against ReferenceBin, a one-bin rewrite in plain complex arithmetic of
 * the same steps. Each step predicts from taps 8 to 17 frames back and gates on power. It then
 * updates an inverse-correlation matrix and the weights with forgetting factor 0.995, resets on
 * any non-finite or runaway state, and finally limits and fades in the estimate. BankFixture owns
 * a bank and a SpectrumHistory and pushes each frame only after estimating, so an estimate sees
 * just the earlier frames. The randomized test demands identical bits for estimates, weights and
 * matrices; the OneTapFixture tests pin the limiter, ramp and reset rules with hand-checked
 * numbers.
 */
#include "bin_predictor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/common/test_signals.h"
#include "room_reducer.h"

namespace OrvaneVocliss {
namespace {

constexpr std::size_t kPredictorTaps = BinPredictorBank::kPredictorTaps;

// Straightforward one-bin predictor: full 10 x 10 matrix, one complex value at
// a time, every step in the order of its definition. The bank must match it
// bit for bit.
struct Cx {
    double re;
    double im;
};
Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Cx conj(Cx a) { return {a.re, -a.im}; }
double norm(Cx a) { return a.re * a.re + a.im * a.im; }
bool finite(Cx a) { return std::isfinite(a.re) && std::isfinite(a.im); }

struct ReferenceBin {
    // p is the Hermitian inverse-correlation matrix, g the tap weights; the three counters record
    // which branches ran, so the long test can check that it covered them.
    Cx p[kPredictorTaps][kPredictorTaps];
    Cx g[kPredictorTaps];
    int clippedErrors = 0;
    int resets = 0;
    int limited = 0;

    ReferenceBin() { reset(); }
    void reset()
    {
        for (std::size_t i = 0; i < kPredictorTaps; ++i) {
            for (std::size_t j = 0; j < kPredictorTaps; ++j)
                p[i][j] = {i == j ? 1.0 : 0.0, 0.0};
            g[i] = {0.0, 0.0};
        }
    }
    // Restores identity P and zero weights and outputs zero; every non-finite or runaway case ends
    // here.
    Cx fail()
    {
        reset();
        ++resets;
        return {0.0, 0.0};
    }

    // past[j] is the bin's value j frames back (j = 1..17).
    Cx estimate(const Cx* past, Cx X, std::uint64_t framesSeen)
    {
        Cx x[kPredictorTaps];
        for (std::size_t i = 0; i < kPredictorTaps; ++i)
            x[i] = past[8 + i];
        Cx pred{0.0, 0.0};
        double xx = 0.0;
        for (std::size_t i = 0; i < kPredictorTaps; ++i) {
            pred = add(pred, mul(conj(g[i]), x[i]));
            xx += norm(x[i]);
        }
        double power = norm(X);
        for (std::size_t j = 1; j <= 17; ++j)
            power += norm(past[j]);
        // lambda is the mean power over the current frame and the 17 before it. In OneTapFixture
        // the past holds 16 frames of power 4 and one of 25, so lambda = (89 + |X|^2) / 18.
        const double lambda = power / 18.0;
        // Written as negated comparisons so NaN also fails; this gate returns zero without
        // touching state, unlike fail(). An infinite lambda passes it and is caught by the next
        // check.
        if (!(lambda > 1e-18) || !(xx > 1e-18))
            return {0.0, 0.0};
        if (!finite(pred) || !std::isfinite(lambda) || !std::isfinite(xx))
            return fail();
        Cx u[kPredictorTaps];
        for (std::size_t i = 0; i < kPredictorTaps; ++i) {
            u[i] = {0.0, 0.0};
            for (std::size_t j = 0; j < kPredictorTaps; ++j)
                u[i] = add(u[i], mul(p[i][j], x[j]));
        }
        Cx s{0.0, 0.0};
        for (std::size_t i = 0; i < kPredictorTaps; ++i)
            s = add(s, mul(conj(x[i]), u[i]));
        if (!finite(s))
            return fail();
        // den is 0.995 lambda plus x^H P x; with P Hermitian and positive, s.re is the
        // non-negative quadratic form.
        const double den = 0.995 * lambda + s.re;
        if (!(den > 1e-18))
            return fail();
        Cx k[kPredictorTaps];
        for (std::size_t i = 0; i < kPredictorTaps; ++i)
            k[i] = {u[i].re / den, u[i].im / den};
        Cx err = sub(X, pred);
        // The error keeps its direction but its magnitude is clipped to 4 sqrt(lambda), and the
        // clipped error drives the update.
        const double limit = 4.0 * std::sqrt(lambda);
        const double e = std::hypot(err.re, err.im);
        if (e > limit) {
            const double f = limit / e;
            err = {err.re * f, err.im * f};
            ++clippedErrors;
        }
        bool healthy = true;
        double g2 = 0.0;
        for (std::size_t i = 0; i < kPredictorTaps; ++i) {
            g[i] = add(g[i], mul(k[i], conj(err)));
            g2 += norm(g[i]);
            healthy = healthy && finite(g[i]);
            // Only the upper triangle is computed and mirrored as its conjugate, which keeps P
            // Hermitian. Diagonal entries must land in (0, 1e6) to count as healthy and are then
            // forced real and at least 1e-12.
            for (std::size_t j = i; j < kPredictorTaps; ++j) {
                const Cx t = sub(p[i][j], mul(k[i], conj(u[j])));
                Cx v{t.re / 0.995, t.im / 0.995};
                if (j == i) {
                    healthy = healthy && v.re > 0.0 && v.re < 1e6;
                    v = {std::max(1e-12, v.re), 0.0};
                }
                healthy = healthy && finite(v);
                p[i][j] = v;
                p[j][i] = conj(v);
            }
        }
        // Besides finiteness, the weights' total energy must stay below 16.
        if (!healthy || !(g2 < 16.0))
            return fail();
        const double mX = std::hypot(X.re, X.im);
        const double mP = std::hypot(pred.re, pred.im);
        // The update has already happened: these zero returns only suppress the estimate, and they
        // count as neither reset nor limited.
        if (!(mX > 1e-12) || !(mP > 1e-12))
            return {0.0, 0.0};
        const double c = X.re * pred.re + X.im * pred.im;
        // c is the real part of X times the conjugate of pred; c <= 0 means X is at a right angle
        // to the prediction or beyond.
        if (!(c > 0.0))
            return {0.0, 0.0};
        // r is 1 when |X|^2 <= 0.25 lambda and 0 when |X|^2 >= lambda, linear in between.
        const double r = std::clamp((1.0 - norm(X) / lambda) / 0.75, 0.0, 1.0);
        // The output lies along pred with length at most |pred|, (0.65 r + 0.05) |X|, and c /
        // |pred|, the projection of X onto pred.
        const double scale = std::min({1.0, (0.65 * r + 0.05) * mX / mP, c / norm(pred)});
        // The ramp is 0 up to 32 frames seen, then rises by 1/32 per frame and reaches 1 at 64;
        // for example, 40 frames give 0.25.
        const double ramp = framesSeen < 32 ? 0.0 : std::min((framesSeen - 32) * 0.03125, 1.0);
        ++limited;
        return {pred.re * (scale * ramp), pred.im * (scale * ramp)};
    }
};

// A bank with its history, frames pushed the way the room reducer pushes them.
struct BankFixture : ::testing::Test {
    std::unique_ptr<BinPredictorBank> bank = std::make_unique<BinPredictorBank>();
    std::unique_ptr<SpectrumHistory> history = std::make_unique<SpectrumHistory>();
    std::vector<double> xRe = std::vector<double>(kBinStride, 0.0);
    std::vector<double> xIm = std::vector<double>(kBinStride, 0.0);
    std::vector<double> rRe = std::vector<double>(kBinStride, 0.0);
    std::vector<double> rIm = std::vector<double>(kBinStride, 0.0);

    void SetUp() override { history->clear(); }

    // Puts the value of bin k for the frame j back (1..17).
    void setPast(std::size_t k, std::size_t j, Cx v)
    {
        history->re[history->rowBack(j)][k] = v.re;
        history->im[history->rowBack(j)][k] = v.im;
    }
    Cx past(std::size_t k, std::size_t j) const
    {
        return {history->re[history->rowBack(j)][k], history->im[history->rowBack(j)][k]};
    }
    Cx estimate(std::size_t k, Cx X)
    {
        xRe[k] = X.re;
        xIm[k] = X.im;
        // The bank runs over every bin, but only bin k's inputs change here; other bins keep
        // whatever xRe and xIm already hold.
        bank->estimate(*history, xRe.data(), xIm.data(), rRe.data(), rIm.data());
        return {rRe[k], rIm[k]};
    }
    void push()
    {
        // Writes the current inputs into frameSlot, then advances it; framesSeen saturates at 64,
        // where the ramp is already full.
        const std::size_t slot = history->frameSlot;
        for (std::size_t k = 0; k < kSpectrumBins; ++k) {
            history->re[slot][k] = xRe[k];
            history->im[slot][k] = xIm[k];
        }
        history->frameSlot = (slot + 1) % kHistoryFrames;
        if (history->framesSeen < 64)
            ++history->framesSeen;
    }
    // True only for the exact state that reset leaves: zero weights and an identity
    // inverse-correlation matrix.
    bool isIdentity(std::size_t k) const
    {
        for (std::size_t i = 0; i < kPredictorTaps; ++i) {
            if (bank->weight(k, i).re != 0.0 || bank->weight(k, i).im != 0.0)
                return false;
            for (std::size_t j = 0; j < kPredictorTaps; ++j) {
                const Complex p = bank->inverseCorrelation(k, i, j);
                if (p.re != (i == j ? 1.0 : 0.0) || p.im != 0.0)
                    return false;
            }
        }
        return true;
    }
};

TEST_F(BankFixture, MatchesStraightforwardPredictorBitForBit)
{
    // Every bin follows a decaying reverberant process with its own level;
    // some bins carry onsets, overflow, NaN, silence or seeded divergence.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<ReferenceBin> ref(kSpectrumBins);
    std::vector<double> level(kSpectrumBins);
    for (std::size_t k = 0; k < kSpectrumBins; ++k)
        level[k] = std::pow(10.0, -12.0 + 14.0 * static_cast<double>(k % 37) / 36.0);
    // Seeded states the bank and the reference share.
    for (std::size_t k = 3; k < kSpectrumBins; k += 50) {
        for (std::size_t i = 0; i < 3; ++i) {
            const Cx g{1.2 + 0.5 * gauss(rng), 0.9 * gauss(rng)};
            bank->setWeight(k, i, {g.re, g.im});
            ref[k].g[i] = g;
        }
    }
    for (std::size_t k = 5; k < kSpectrumBins; k += 60) {
        for (std::size_t i = 0; i < kPredictorTaps; ++i) {
            // 9.99e5 is just under the diagonal health bound of 1e6, so an update can push these
            // bins over it and into a reset.
            bank->setInverseCorrelation(k, i, i, {9.99e5, 0.0});
            ref[k].p[i][i] = {9.99e5, 0.0};
        }
        const Cx off{0.3, -0.2};
        bank->setInverseCorrelation(k, 2, 7, {off.re, off.im});
        ref[k].p[2][7] = off;
        ref[k].p[7][2] = conj(off);
    }

    std::vector<std::vector<Cx>> frames; // the process, frames[t][k]; X may differ from it
    for (int t = 0; t < 260; ++t) {
        std::vector<Cx> X(kSpectrumBins), process(kSpectrumBins);
        for (std::size_t k = 0; k < kSpectrumBins; ++k) {
            const double a = level[k];
            Cx v{a * gauss(rng), a * gauss(rng)};
            // The echo comes from frames 8 and 9 back, inside the taps' range, so the predictor
            // has something to learn.
            if (frames.size() >= 9) { // late reverberation: frames 8 and 9 back, rotated
                const Cx e8 = frames[frames.size() - 8][k];
                const Cx e9 = frames[frames.size() - 9][k];
                v = add(v, add(mul({0.55, 0.25}, e8), mul({-0.2, 0.3}, e9)));
            }
            if (k % 23 == 4 && t % 41 == 40) // loud onset
                v = {v.re * 1e4 + a * 1e3, v.im * 1e4};
            if (k % 97 == 11 && t == 150)
                v = {1e200, -1e200};
            if (k % 89 == 13 && t == 120)
                v = {NAN, 0.0};
            if (k % 101 == 17 && t == 180)
                v = {INFINITY, 0.0};
            if (k == 300 && t >= 100 && t < 140)
                v = {0.0, 0.0};
            X[k] = v;
            // Only the stored process is cleaned, so later echoes stay finite; the history still
            // receives the odd X through push().
            if (!std::isfinite(v.re) || !std::isfinite(v.im) || std::fabs(v.re) > 1e100)
                v = {0.0, 0.0}; // only the value handed in is odd, the process stays finite
            process[k] = v;
        }
        frames.push_back(process);

        for (std::size_t k = 0; k < kSpectrumBins; ++k) {
            xRe[k] = X[k].re;
            xIm[k] = X[k].im;
        }
        bank->estimate(*history, xRe.data(), xIm.data(), rRe.data(), rIm.data());
        for (std::size_t k = 0; k < kSpectrumBins; ++k) {
            // Index 0 is left unset; the reference reads only past[1..17].
            Cx pastValues[18];
            for (std::size_t j = 1; j < 18; ++j)
                pastValues[j] = past(k, j);
            // The reference sees the same history and framesSeen as the bank, before this frame is
            // pushed.
            const Cx expected = ref[k].estimate(pastValues, X[k], history->framesSeen);
            ASSERT_TRUE(sameBits(rRe[k], expected.re) && sameBits(rIm[k], expected.im))
                << "frame " << t << " bin " << k << ": " << rRe[k] << "," << rIm[k] << " vs "
                << expected.re << "," << expected.im;
        }
        // Matrices are compared every 13 frames and on the last frame, not every frame.
        if (t % 13 == 12 || t == 259) {
            for (std::size_t k = 0; k < kSpectrumBins; ++k) {
                for (std::size_t i = 0; i < kPredictorTaps; ++i) {
                    const Complex g = bank->weight(k, i);
                    ASSERT_TRUE(sameBits(g.re, ref[k].g[i].re) && sameBits(g.im, ref[k].g[i].im))
                        << "frame " << t << " bin " << k << " weight " << i;
                    // The lower triangle is the upper one's conjugate by construction.
                    for (std::size_t j = i; j < kPredictorTaps; ++j) {
                        const Complex p = bank->inverseCorrelation(k, i, j);
                        ASSERT_TRUE(sameBits(p.re, ref[k].p[i][j].re) && sameBits(p.im, ref[k].p[i][j].im))
                            << "frame " << t << " bin " << k << " P " << i << "," << j << ": " << p.re << "," << p.im << " vs " << ref[k].p[i][j].re << "," << ref[k].p[i][j].im;
                    }
                }
            }
        }
        // Push happens after both comparisons, as in the fixture's push order.
        push();
    }

    // The scenario has to reach every branch for the comparison to mean much.
    int clipped = 0, resets = 0, limited = 0;
    for (const ReferenceBin& r : ref) {
        clipped += r.clippedErrors;
        resets += r.resets;
        limited += r.limited;
    }
    EXPECT_GT(clipped, 20);
    EXPECT_GT(resets, 10);
    EXPECT_GT(limited, 10000);
}

TEST_F(BankFixture, SilenceOrTooLittleHistoryLeavesThePredictorUntouched)
{
    // All-zero history.
    EXPECT_EQ(estimate(10, {1.0, 2.0}).re, 0.0);
    EXPECT_TRUE(isIdentity(10));
    // Recent frames but nothing 8 or more back: the tap power is zero.
    for (std::size_t j = 1; j < 8; ++j)
        setPast(10, j, {1.0, -1.0});
    history->framesSeen = 64;
    const Cx r = estimate(10, {1.0, 2.0});
    EXPECT_EQ(r.re, 0.0);
    EXPECT_EQ(r.im, 0.0);
    EXPECT_TRUE(isIdentity(10));
}

// One bin with a prediction of exactly g_0^* x_0 = 0.5 (3, 4) = (1.5, 2).
struct OneTapFixture : BankFixture {
    static constexpr std::size_t kBin = 77;
    void SetUp() override { restart(64); }
    // Gives bin 77 weight 0.5 on tap 0 over a past value of (3, 4), so pred = (1.5, 2) and |pred|
    // = 2.5. The other frames hold (2, 0) and add to lambda and xx.
    void restart(std::uint64_t framesSeen)
    {
        bank->reset();
        history->clear();
        history->framesSeen = framesSeen;
        bank->setWeight(kBin, 0, {0.5, 0.0});
        setPast(kBin, 8, {3.0, 4.0});
        for (std::size_t j = 1; j < 18; ++j)
            if (j != 8)
                setPast(kBin, j, {2.0, 0.0});
    }
};

TEST_F(OneTapFixture, EstimateFadesInWithTheFramesSeen)
{
    // |X|^2 = 3.56, lambda = 92.56 / 18, about 5.14, so r is about 0.41 and scale about 0.24; the
    // full estimate has length about 0.6.
    const Cx X{1.0, 1.6}; // close to the prediction, quieter than the bin's average
    struct Case {
        std::uint64_t framesSeen;
        double ramp;
    };
    // Every ramp is a power of two or zero, so whole * ramp equals the bank's product exactly and
    // EXPECT_EQ can compare bits.
    const Case cases[] = {{0, 0.0}, {32, 0.0}, {33, 0.03125}, {40, 0.25}, {48, 0.5}, {64, 1.0}};
    restart(64);
    const Cx whole = estimate(kBin, X);
    ASSERT_GT(std::hypot(whole.re, whole.im), 0.1);
    for (const Case& c : cases) {
        restart(c.framesSeen);
        const Cx r = estimate(kBin, X);
        EXPECT_EQ(r.re, whole.re * c.ramp) << c.framesSeen;
        EXPECT_EQ(r.im, whole.im * c.ramp) << c.framesSeen;
        // The weights adapt whatever the ramp.
        EXPECT_NE(bank->weight(kBin, 0).re, 0.5);
    }
}

TEST_F(OneTapFixture, LimiterBoundsTheEstimate)
{
    struct Case {
        const char* name;
        Cx X;
        bool zero;
    };
    // The first three hit the zero returns: c < 0, c = 0 since -3 + 3 = 0, and |X| = 0. Loud (6,
    // 8) has |X|^2 = 100 above lambda, so r = 0 and the length is 0.05 * 10 = 0.5.
    const Case cases[] = {
        {"opposite to the prediction", {-1.5, -2.0}, true},
        {"at right angles", {-2.0, 1.5}, true},
        {"zero input", {0.0, 0.0}, true},
        {"quiet, along the prediction", {0.3, 0.4}, false},
        {"loud, along the prediction", {6.0, 8.0}, false},
        {"slightly off the prediction", {1.0, 2.5}, false},
    };
    for (const Case& c : cases) {
        restart(64);
        const Complex gBefore = bank->weight(kBin, 0);
        const Cx r = estimate(kBin, c.X);
        EXPECT_NE(bank->weight(kBin, 0).re, gBefore.re) << c.name; // updated in every case
        if (c.zero) {
            EXPECT_EQ(r.re, 0.0) << c.name;
            EXPECT_EQ(r.im, 0.0) << c.name;
            continue;
        }
        const double mX = std::hypot(c.X.re, c.X.im);
        const double mR = std::hypot(r.re, r.im);
        const Cx pred{1.5, 2.0};
        EXPECT_GT(mR, 0.0) << c.name;
        // 0.7 is the largest factor, 0.65 + 0.05; 2.5 is |pred|, reached when scale is 1.
        EXPECT_LE(mR, 0.7 * mX * (1 + 1e-12)) << c.name;
        EXPECT_LE(mR, 2.5 * (1 + 1e-12)) << c.name;
        // Along the prediction, and no longer than X projected onto it.
        EXPECT_NEAR(r.re * pred.im - r.im * pred.re, 0.0, 1e-12) << c.name;
        // The cross product being zero shows the output is parallel to pred; this bound is c /
        // |pred|.
        EXPECT_LE(mR, (c.X.re * pred.re + c.X.im * pred.im) / 2.5 * (1 + 1e-12)) << c.name;
    }
}

TEST_F(OneTapFixture, ZeroInputStillAdaptsWithTheClippedError)
{
    // Even with zero output, the gate passes because lambda = 89 / 18 and xx = 25.
    history->framesSeen = 64;
    estimate(kBin, {0.0, 0.0});
    // err = -pred = (-1.5, -2), |err| 2.5 below 4 sqrt(lambda): the weight moves
    // against the prediction.
    EXPECT_LT(bank->weight(kBin, 0).re, 0.5);
}

TEST_F(OneTapFixture, StationaryToneLosesAtMostFivePercent)
{
    // |X|^2 equal to the mean power of the 18 frames: r = 0.
    for (std::size_t j = 1; j < 18; ++j)
        setPast(kBin, j, {3.0, 4.0});
    bank->setWeight(kBin, 0, {1.0, 0.0});
    history->framesSeen = 64;
    const Cx r = estimate(kBin, {3.0, 4.0});
    EXPECT_NEAR(std::hypot(r.re, r.im), 0.05 * 5.0, 1e-12);
}

TEST_F(OneTapFixture, RunawayWeightsRestartTheBin)
{
    bank->setWeight(kBin, 1, {2.0, 3.0}); // energy 13.25 + 0.25, pushed over 16 by the update
    bank->setWeight(kBin, 2, {1.6, 0.0});
    setPast(kBin, 9, {1.0, 0.0});
    history->framesSeen = 64;
    // The large error drives the update past the weight-energy bound of 16, so fail() restores the
    // identity state and returns zero.
    const Cx r = estimate(kBin, {30.0, 0.0});
    EXPECT_EQ(r.re, 0.0);
    EXPECT_EQ(r.im, 0.0);
    EXPECT_TRUE(isIdentity(kBin));
}

TEST_F(BankFixture, FailedBinRestartsAloneAndGatedBinKeepsItsState)
{
    for (std::size_t k : {20, 21, 22}) {
        for (std::size_t j = 1; j < 18; ++j)
            setPast(k, j, {1.0, 0.5});
        bank->setWeight(k, 0, {0.25, 0.0});
    }
    history->framesSeen = 64;
    // Infinity passes the gate as lambda > 1e-18 but fails the finiteness check, so bin 20 goes
    // through fail().
    xRe[20] = INFINITY;             // lambda overflows: this bin restarts
    // A NaN lambda fails the gate itself, which returns before any state changes.
    xRe[21] = NAN;                  // NaN power fails the gate: nothing changes
    xRe[22] = 1.0;                  // an ordinary bin next to them
    bank->estimate(*history, xRe.data(), xIm.data(), rRe.data(), rIm.data());
    EXPECT_TRUE(isIdentity(20));
    EXPECT_EQ(bank->weight(21, 0).re, 0.25);
    EXPECT_EQ(bank->inverseCorrelation(21, 0, 0).re, 1.0);
    // Bin 22 adapts normally, which shows a reset in one bin leaves its neighbours alone.
    EXPECT_NE(bank->weight(22, 0).re, 0.25);
    for (std::size_t k : {20, 21}) {
        EXPECT_EQ(rRe[k], 0.0);
        EXPECT_EQ(rIm[k], 0.0);
    }
}

} // namespace
} // namespace OrvaneVocliss
