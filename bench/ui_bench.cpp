// Drawing the waveform and refreshing the analysis window on the real
// widgets without a screen, beside their anchors: one QPainter line per pair
// of samples, and the same refresh on a short recording.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "bench_recordings.h"
#include "belvik.h"
#include "detail_view.h"
#include "raster.h"
#include "recording.h"
#include "waveform_overview.h"

namespace {

using namespace belvik;

constexpr int ViewWidth = 553, ViewHeight = 169;  // the waveform view at 96 dpi

struct View {
    QImage image{ViewWidth, ViewHeight, QImage::Format_RGB32};
    raster::Surface surface() { return {reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4, ViewWidth, ViewHeight}; }
};

// Our rasteriser: column by column, or one segment after the other.
using WaveformDrawing = raster::Dirty (*)(const raster::Surface&, const raster::Mapping&,
                                          std::span<const std::int16_t>, std::uint32_t, raster::Mode);

void BM_waveform(benchmark::State& state, WaveformDrawing draw)
{
    const auto samples = testing::randomwalk(static_cast<int>(state.range(0)), 1);
    View view;
    const auto m = raster::Mapping::scale(ViewWidth, ViewHeight, 0, 32768, double(samples.size()), -65536);
    for (auto _ : state) {
        view.image.fill(Qt::black);
        benchmark::DoNotOptimize(draw(view.surface(), m, samples, 0x00FF00, raster::Mode::Copy));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_waveform, columns, &raster::waveformColumns)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_waveform, segments, &raster::waveformSegments)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The anchor: every pair of samples as one QPainter line.
void BM_waveform_qpainter(benchmark::State& state)
{
    const auto samples = testing::randomwalk(static_cast<int>(state.range(0)), 1);
    View view;
    for (auto _ : state) {
        view.image.fill(Qt::black);
        QPainter painter(&view.image);
        painter.setPen(QColor(0, 255, 0));
        painter.setWindow(0, 32768, static_cast<int>(samples.size()), -65536);
        for (std::size_t i = 1; i < samples.size(); ++i)
            painter.drawLine(QPointF(double(i - 1), samples[i - 1]), QPointF(double(i), samples[i]));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_waveform_qpainter)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A slider move: labels, the four exclusive-or boxes, the spectrum view
// cleared; with and without the repaint that follows it.
void refresh(benchmark::State& state, bool painted)
{
    Belvik window;
    window.show();
    window.openFile(QString::fromStdString(bench::benchrecording(static_cast<std::uint32_t>(state.range(0)))));
    QCoreApplication::processEvents();
    const std::int32_t pos = window.state().WinPos;
    int step = 0;
    for (auto _ : state) {
        window.Slider1_Change(pos + (++step % 2) * 100);
        if (painted) QCoreApplication::processEvents();
    }
}
void BM_refresh(benchmark::State& state) { refresh(state, false); }
void BM_refresh_painted(benchmark::State& state) { refresh(state, true); }
BENCHMARK(BM_refresh)->Arg(10'000)->Arg(172'800'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refresh_painted)->Arg(10'000)->Arg(172'800'000)->Unit(benchmark::kMicrosecond);

// A click on the spectrum view: the computation, the curve and its repaint;
// also with the ratio plot window open, which plots every result.
void click(benchmark::State& state, bool plotOpen)
{
    Belvik window;
    window.show();
    window.openFile(QString::fromStdString(bench::benchrecording(static_cast<std::uint32_t>(state.range(0)))));
    if (plotOpen) window.rp_Click();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window.Picture2_Click();
        QCoreApplication::processEvents();
    }
    if (!window.state().FftDone) state.SkipWithError("no result");
}
void BM_click_painted(benchmark::State& state) { click(state, false); }
void BM_click_painted_plot_open(benchmark::State& state) { click(state, true); }
BENCHMARK(BM_click_painted)->Arg(44'100)->Arg(172'800'000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_click_painted_plot_open)->Arg(44'100)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The detail view's redraw of an hour at 48 kHz, zoomed from the whole
// recording (Arg: samples in view) down to single samples: each frame timed
// on its own, the median as the time and the worst as a counter.
constexpr std::uint32_t Hour = 172'800'000;
constexpr int DetailWidth = 1000, DetailHeight = 300;

const Recording& hour()
{
    static const Recording recording = std::move(*readrecording(bench::benchrecording(Hour)));
    return recording;
}

void BM_detail_redraw(benchmark::State& state)
{
    DetailPlot plot;
    plot.resize(DetailWidth, DetailHeight);
    plot.setRecording(hour().view(), hour().rate());
    const std::int64_t cursor = Hour / 3 + 12345;
    plot.setWindow(cursor, 1024);
    const double shown = double(state.range(0));
    plot.showRange(cursor - shown / 2, cursor + shown / 2);
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        plot.draw(painter);  // makes the levels, once per recording
    }
    // On a machine shared with other work the worst wall time holds the
    // waits for a core; the thread's own time is what the drawing costs.
    const auto cputime = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec * 1e-9;
    };
    double worst = 0, worstcpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpustart = cputime();
        QPainter painter(&image);
        plot.draw(painter);
        painter.end();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        worstcpu = std::max(worstcpu, cputime() - cpustart);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["worst_cpu_ms"] = worstcpu * 1e3;
}
BENCHMARK(BM_detail_redraw)->Arg(Hour)->Arg(48'000)->Arg(4096)->Arg(32)->UseManualTime()
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

// The levels the detail view makes once per recording, at its first drawing.
void BM_detail_levels(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(WaveformOverview(hour().view()).bytes());
}
BENCHMARK(BM_detail_levels)->Unit(benchmark::kMillisecond);

// The anchor: the range of each of the view's columns of the whole hour,
// found from every sample.
void BM_detail_every_sample(benchmark::State& state)
{
    const auto samples = std::get<std::span<const std::int16_t>>(hour().view());
    const double perColumn = double(samples.size()) / (DetailWidth - 60);
    for (auto _ : state)
        for (int c = 0; c < DetailWidth - 60; ++c) {
            const auto first = samples.begin() + std::ptrdiff_t(c * perColumn);
            const auto last = samples.begin() + std::ptrdiff_t(std::min(double(samples.size()), (c + 1) * perColumn));
            benchmark::DoNotOptimize(std::minmax_element(first, last));
        }
}
BENCHMARK(BM_detail_every_sample)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
