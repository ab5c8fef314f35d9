// The GTF computation against what Debian's gtf prints (gtf_table.txt, made
// by make_gtf_table.sh), against the worked examples of the formula, and on
// inputs that have no timing.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gtf.h"

namespace {

// One line of gtf_table.txt: the modeline's values, then the fbset mode's.
struct GtfCase {
    int x, y;
    double refresh;
    char pclk[16], hsync[16];
    int hDisp, hSyncStart, hSyncEnd, hTotal, vDisp, vSyncStart, vSyncEnd, vTotal;
    char hPol, vPol;
    char vRefresh[16];
    long pixclockPs;
    int left, right, upper, lower, hSyncLen, vSyncLen;

    std::string name() const
    {
        char s[64];
        snprintf(s, sizeof s, "%dx%d@%g", x, y, refresh);
        return s;
    }
};

std::vector<GtfCase> loadTable()
{
    std::vector<GtfCase> cases;
    FILE *f = fopen(KX_GTF_TABLE, "r");
    if (!f)
        return cases;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\n')
            continue;
        GtfCase c;
        int n = sscanf(line, "%d %d %lf %15s %15s %d %d %d %d %d %d %d %d %c %c %15s %ld %d %d %d %d %d %d",
                       &c.x, &c.y, &c.refresh, c.pclk, c.hsync, &c.hDisp, &c.hSyncStart, &c.hSyncEnd,
                       &c.hTotal, &c.vDisp, &c.vSyncStart, &c.vSyncEnd, &c.vTotal, &c.hPol, &c.vPol,
                       c.vRefresh, &c.pixclockPs, &c.left, &c.right, &c.upper, &c.lower, &c.hSyncLen,
                       &c.vSyncLen);
        EXPECT_EQ(n, 23) << "malformed line in gtf_table.txt: " << line;
        if (n == 23)
            cases.push_back(c);
    }
    fclose(f);
    return cases;
}

std::string twoDecimals(double v)
{
    char s[32];
    snprintf(s, sizeof s, "%.2f", v);
    return s;
}

// A value as gtf prints it, with two decimals. gtf works in single
// precision, so where the exact value lies on a tie (47.025 kHz is 627 lines
// at 75 Hz) its print may fall on either neighbour; any other difference
// is a different value.
::testing::AssertionResult printedAs(double ours, const char *printed)
{
    if (twoDecimals(ours) == printed)
        return ::testing::AssertionSuccess();
    double thousandths = ours * 1000;
    long nearest = lround(thousandths);
    bool tie = fabs(thousandths - nearest) < 1e-6 && labs(nearest) % 10 == 5;
    if (tie && fabs(ours - atof(printed)) < 0.0051)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gtf prints " << printed << ", we give " << twoDecimals(ours)
                                         << " (" << ours << ")";
}

// fbset's pixel clock: the period in picoseconds, rounded; 0 for no clock.
long picoseconds(double dotClockMHz)
{
    return dotClockMHz > 0 ? (long)floor(1000000.0 / dotClockMHz + 0.5) : 0;
}

GTF_timings calc(double x, double y, double freq, int type, int margins, int interlace)
{
    GTF_timings t;
    EXPECT_EQ(GTF_calcTimings(x, y, freq, type, margins, interlace, &t), 1)
        << x << "x" << y << " at " << freq << " (type " << type << ") gave no timing";
    return t;
}

// Tests that change the parameter set put the defaults back.
class GtfParams : public ::testing::Test {
protected:
    void SetUp() override { GTF_getParams(&saved); }
    void TearDown() override { GTF_setParams(&saved); }
    GTF_params saved;
};

} // namespace

TEST(GtfTable, EveryFieldAsDebianGtfPrintsIt)
{
    std::vector<GtfCase> cases = loadTable();
    ASSERT_GE(cases.size(), 50u) << "gtf_table.txt missing or short: " << KX_GTF_TABLE;
    for (const GtfCase &c : cases) {
        SCOPED_TRACE(c.name());
        GTF_timings t = calc(c.x, c.y, c.refresh, GTF_BY_VFREQ, 0, 0);
        struct {
            const char *field;
            long gtf, ours;
        } ints[] = {
            {"hdisp", c.hDisp, t.hDisp},
            {"hsyncstart", c.hSyncStart, t.hSyncStart},
            {"hsyncend", c.hSyncEnd, t.hSyncEnd},
            {"htotal", c.hTotal, t.hTotal},
            {"vdisp", c.vDisp, t.vDisp},
            {"vsyncstart", c.vSyncStart, t.vSyncStart},
            {"vsyncend", c.vSyncEnd, t.vSyncEnd},
            {"vtotal", c.vTotal, t.vTotal},
            {"pixclock (ps)", c.pixclockPs, picoseconds(t.dotClock)},
            {"left margin (h back porch)", c.left, t.hBackPorch},
            {"right margin (h front porch)", c.right, t.hFrontPorch},
            {"upper margin (v back porch)", c.upper, t.vBackPorch},
            {"lower margin (v front porch)", c.lower, t.vFrontPorch},
            {"hsync len", c.hSyncLen, t.hSyncWidth},
            {"vsync len", c.vSyncLen, t.vSyncWidth},
        };
        for (const auto &f : ints)
            EXPECT_EQ(f.ours, f.gtf) << f.field << ": gtf prints " << f.gtf << ", we give " << f.ours;
        EXPECT_TRUE(printedAs(t.dotClock, c.pclk)) << "pclk (MHz)";
        EXPECT_TRUE(printedAs(t.hFreq, c.hsync)) << "hsync (kHz)";
        EXPECT_TRUE(printedAs(t.vFreq, c.vRefresh)) << "V (Hz)";
        EXPECT_EQ(t.hSyncPol, c.hPol) << "HSync polarity";
        EXPECT_EQ(t.vSyncPol, c.vPol) << "VSync polarity";
        EXPECT_EQ(t.scanType, 'N');
    }
}

TEST(GtfWorkedExamples, VgaAt60Hz)
{
    GTF_timings t = calc(640, 480, 60, GTF_BY_VFREQ, 0, 0);
    EXPECT_EQ(t.hTotal, 800);
    EXPECT_EQ(t.hSyncStart, 656);
    EXPECT_EQ(t.hSyncEnd, 720);
    EXPECT_EQ(t.vTotal, 497);
    EXPECT_EQ(t.vSyncStart, 481);
    EXPECT_EQ(t.vSyncEnd, 484);
    EXPECT_NEAR(t.hFreq, 29.82, 5e-5);
    EXPECT_NEAR(t.dotClock, 23.856, 5e-6);
    EXPECT_NEAR(t.vFreq, 60, 1e-9);
}

// An interlaced timing holds one field: half the lines, computed at twice
// the rate, stored with the frame's rate and half the clock.
TEST(GtfWorkedExamples, Interlaced1024x768At87Hz)
{
    GTF_timings t = calc(1024, 768, 87, GTF_BY_VFREQ, 0, 1);
    EXPECT_EQ(t.vDisp, 384);
    EXPECT_EQ(t.vTotal, 426);
    EXPECT_EQ(t.hTotal, 1376);
    EXPECT_EQ(t.scanType, 'I');
    EXPECT_NEAR(t.vFreq, 87, 1e-9);
    EXPECT_NEAR(t.dotClock, 51.057168, 5e-7);

    GTF_timings byH = calc(1024, 768, t.hFreq, GTF_BY_HFREQ, 0, 1);
    GTF_timings byClock = calc(1024, 768, t.dotClock, GTF_BY_PIXCLK, 0, 1);
    for (const GTF_timings *r : {&byH, &byClock}) {
        SCOPED_TRACE(r == &byH ? "by horizontal rate" : "by pixel clock");
        EXPECT_EQ(r->hTotal, t.hTotal);
        EXPECT_EQ(r->hSyncStart, t.hSyncStart);
        EXPECT_EQ(r->hSyncEnd, t.hSyncEnd);
        EXPECT_EQ(r->vTotal, t.vTotal);
        EXPECT_EQ(r->vSyncStart, t.vSyncStart);
        EXPECT_EQ(r->vSyncEnd, t.vSyncEnd);
        EXPECT_EQ(r->vDisp, 384);
        EXPECT_EQ(r->scanType, 'I');
        EXPECT_NEAR(r->vFreq, 87, 1e-6);
        EXPECT_NEAR(r->dotClock, t.dotClock, 1e-9);
        EXPECT_NEAR(r->hFreq, t.hFreq, 1e-9);
    }
    EXPECT_EQ(byClock.dotClock, t.dotClock) << "by pixel clock the given clock is stored";
}

// The same timing, asked for by the horizontal rate or the pixel clock that
// the rate gave, for the common modes of the table.
TEST(GtfWorkedExamples, SameTotalsByEachFrequencyType)
{
    for (const GtfCase &c : loadTable()) {
        if (c.hTotal <= c.hDisp)
            continue; // the formula's degenerate low rates: no blank to solve for
        SCOPED_TRACE(c.name());
        GTF_timings t = calc(c.x, c.y, c.refresh, GTF_BY_VFREQ, 0, 0);
        GTF_timings byH = calc(c.x, c.y, t.hFreq, GTF_BY_HFREQ, 0, 0);
        GTF_timings byClock = calc(c.x, c.y, t.dotClock, GTF_BY_PIXCLK, 0, 0);
        for (const GTF_timings *r : {&byH, &byClock}) {
            const char *by = r == &byH ? "by horizontal rate" : "by pixel clock";
            EXPECT_EQ(r->hTotal, c.hTotal) << by;
            EXPECT_EQ(r->hSyncStart, c.hSyncStart) << by;
            EXPECT_EQ(r->hSyncEnd, c.hSyncEnd) << by;
            EXPECT_EQ(r->vTotal, c.vTotal) << by;
            EXPECT_EQ(r->vSyncStart, c.vSyncStart) << by;
            EXPECT_EQ(r->vSyncEnd, c.vSyncEnd) << by;
        }
    }
}

// 640 x 480 at 60 Hz with 1.8 % margins: 9 lines top and bottom, 8 pixels
// left and right (worked by hand through the formula).
TEST(GtfWorkedExamples, Margins)
{
    GTF_timings t = calc(640, 480, 60, GTF_BY_VFREQ, 1, 0);
    EXPECT_EQ(t.hDisp, 656);
    EXPECT_EQ(t.hTotal, 816);
    EXPECT_EQ(t.hSyncStart, 672);
    EXPECT_EQ(t.hSyncEnd, 736);
    EXPECT_EQ(t.hSyncWidth, 64);
    EXPECT_EQ(t.hBackPorch, 80);
    EXPECT_EQ(t.vDisp, 480);
    EXPECT_EQ(t.vTotal, 516);
    EXPECT_EQ(t.vSyncStart, 499);
    EXPECT_EQ(t.vSyncEnd, 502);
    EXPECT_EQ(t.vFrontPorch, 19);
    EXPECT_NEAR(t.hFreq, 30.96, 1e-9);       // 516 lines at 60 Hz
    EXPECT_NEAR(t.dotClock, 25.26336, 1e-9); // 816 pixels at 30.96 kHz
    EXPECT_NEAR(t.vFreq, 60, 1e-9);
}

TEST(GtfRound, HalvesRoundUp)
{
    struct {
        double x, rounded;
    } cases[] = {
        {2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-2.5001, -3}, {0.5, 1}, {-0.5, 0},
        {-0.6, -1}, {1.5, 2}, {-1.5, -1}, {7, 7}, {-7, -7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GTF_round(c.x), c.rounded) << "GTF_round(" << c.x << ")";
}

TEST_F(GtfParams, DefaultsAndRoundTrip)
{
    GTF_params p;
    GTF_getParams(&p);
    const double defaults[10] = {1.8, 8, 1, 3, 8, 550, 600, 40, 128, 20};
    const double *got = &p.margin;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(got[i], defaults[i]) << "parameter " << i;

    GTF_params q = {2, 16, 2, 4, 10, 600, 500, 35, 100, 15};
    GTF_setParams(&q);
    GTF_getParams(&p);
    EXPECT_EQ(memcmp(&p, &q, sizeof p), 0);
}

TEST_F(GtfParams, WorkingSet)
{
    GTF_params w;
    GTF_deriveParams(&w);
    EXPECT_EQ(w.cellGran, 8);
    EXPECT_EQ(w.mGradient, 300); // M' = 128 / 256 x 600
    EXPECT_EQ(w.cOffset, 30);    // C' = (40 - 20) x 128 / 256 + 20
    EXPECT_EQ(w.kScale, 128);

    GTF_params q = {1.8, 7.5, 1.4, 2.5, 8, 550, 600, 40, 0, 20};
    GTF_setParams(&q);
    GTF_deriveParams(&w);
    EXPECT_EQ(w.cellGran, 8);
    EXPECT_EQ(w.minPorch, 1);
    EXPECT_EQ(w.vSyncRqd, 3);
    EXPECT_EQ(w.kScale, 0.001);
    EXPECT_DOUBLE_EQ(w.mGradient, 0.001 / 256 * 600);
    EXPECT_DOUBLE_EQ(w.cOffset, 20 * 0.001 / 256 + 20);
    EXPECT_EQ(w.margin, 1.8);
    EXPECT_EQ(w.hSync, 8);
    EXPECT_EQ(w.minVSyncBP, 550);
    EXPECT_EQ(w.jWeight, 20);
}

TEST_F(GtfParams, ZeroKIsTakenAsOneThousandth)
{
    GTF_params p = saved;
    p.kScale = 0.001;
    GTF_setParams(&p);
    GTF_timings withSmallK = calc(1024, 768, 75, GTF_BY_VFREQ, 0, 0);
    p.kScale = 0;
    GTF_setParams(&p);
    GTF_timings withZeroK = calc(1024, 768, 75, GTF_BY_VFREQ, 0, 0);
    EXPECT_EQ(memcmp(&withZeroK, &withSmallK, sizeof withZeroK), 0);
    // With K near 0 the blank is J = 20 % of the line: 1024 x 20 / 80 = 256.
    EXPECT_EQ(withZeroK.hTotal, 1024 + 256);
}

TEST(GtfNoTiming, FailsCleanlyWithAZeroedRecord)
{
    struct {
        const char *what;
        double freq;
        int type;
    } cases[] = {
        {"refresh 0", 0, GTF_BY_VFREQ},
        {"refresh -60", -60, GTF_BY_VFREQ},
        {"refresh NaN", NAN, GTF_BY_VFREQ},
        {"refresh infinite", INFINITY, GTF_BY_VFREQ},
        {"refresh 2000 Hz, shorter than sync and back porch", 2000, GTF_BY_VFREQ},
        {"line rate 0", 0, GTF_BY_HFREQ},
        {"pixel clock 0", 0, GTF_BY_PIXCLK},
        {"pixel clock -25", -25, GTF_BY_PIXCLK},
        {"type 0", 60, 0},
        {"type 4", 60, 4},
    };
    for (const auto &c : cases) {
        GTF_timings t;
        memset(&t, 0xA5, sizeof t);
        EXPECT_EQ(GTF_calcTimings(1024, 768, c.freq, c.type, 0, 0, &t), 0) << c.what;
        GTF_timings zero;
        memset(&zero, 0, sizeof zero);
        EXPECT_EQ(memcmp(&t, &zero, sizeof t), 0) << c.what << ": record not zeroed";
    }
}

TEST_F(GtfParams, NoCellSizeGivesNoTiming)
{
    GTF_params p = saved;
    p.cellGran = 0;
    GTF_setParams(&p);
    GTF_timings t;
    EXPECT_EQ(GTF_calcTimings(640, 480, 60, GTF_BY_VFREQ, 0, 0, &t), 0);
    EXPECT_EQ(t.hTotal, 0);
    EXPECT_EQ(t.dotClock, 0);
}

namespace {

std::vector<std::string> runSweep(const char *program)
{
    std::vector<std::string> lines;
    FILE *p = popen(program, "r");
    if (!p)
        return lines;
    char line[512];
    while (fgets(line, sizeof line, p))
        lines.push_back(line);
    EXPECT_EQ(pclose(p), 0) << program;
    return lines;
}

} // namespace

// The library as built (x87 arithmetic under a double-precision control
// word) and the same sources with SSE2 arithmetic give the same bits for
// every timing and every CRTC search of a wide sweep.
TEST(GtfPrecision, SameBitsOnX87AndSse2)
{
    std::vector<std::string> x87 = runSweep(KX_GTF_SWEEP), sse2 = runSweep(KX_GTF_SWEEP_SSE2);
    ASSERT_GT(x87.size(), 10000u);
    ASSERT_EQ(x87.size(), sse2.size());
    size_t differing = 0;
    for (size_t i = 0; i < x87.size(); i++) {
        if (x87[i] == sse2[i])
            continue;
        if (differing++ < 5)
            ADD_FAILURE() << "line " << i + 1 << "\n  x87:  " << x87[i] << "  sse2: " << sse2[i];
    }
    EXPECT_EQ(differing, 0u) << "of " << x87.size() << " lines";
}
