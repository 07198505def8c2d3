// Start-up to the window shown (construct, FormCreate, show with FormShow, first paint)
// beside a bare Qt window of the same size shown the same way, in this process; then the
// same for a whole process, from its start to its window painted and its end, also beside a
// bare window that shows one line of text. All run in a folder without a settings file, as on
// a first run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchWindow.h"
#include "StartUpChild.h"
#include "support/RecordingBoxes.h"
#include "support/WindowFixture.h"
#include "ui/Application.h"
#include "ui/KX70u1.h"

namespace kx70::bench {
namespace {

// Makes a fresh temporary folder the current directory while it lives.
class InTemporaryFolder {
public:
    InTemporaryFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(folder_.path()); }
    ~InTemporaryFolder() { QDir::setCurrent(previous_); }
    InTemporaryFolder(const InTemporaryFolder&) = delete;
    InTemporaryFolder& operator=(const InTemporaryFolder&) = delete;

private:
    QTemporaryDir folder_;
    QString previous_;
};

template <class Make>
void TimeShowing(benchmark::State& state, Make make) {
    const InTemporaryFolder folder;
    for (auto _ : state) {
        std::unique_ptr<QWidget> window = make();
        ShowAndPaint(*window);
        state.PauseTiming();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

std::unique_ptr<TKX70f1> CreatedWindow(KX70Application& application) {
    WindowSeams seams;
    seams.commandLineParams = 1;  // no welcome notice
    auto window = std::make_unique<TKX70f1>(application, seams);
    application.Guard([&] { window->FormCreate(); });
    return window;
}

std::unique_ptr<QWidget> BareWindow(QSize size) {
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    return window;
}

// A bare window with one line of text: the cost of the fonts, which any text brings.
std::unique_ptr<QWidget> LabelWindow(QSize size) {
    auto window = BareWindow(size);
    new QLabel(QStringLiteral("KX70"), window.get());
    return window;
}

QSize MainWindowSize() { return test::WindowFixture(test::WindowOptions{{}, 1, "kx70"}).Window().size(); }

void BM_StartUp(benchmark::State& state) {
    test::RecordingBoxes boxes;
    KX70Application application(boxes, "kx70");
    TimeShowing(state, [&] { return CreatedWindow(application); });
    if (!boxes.Shown().empty()) state.SkipWithError(("start-up showed " + boxes.Shown()[0].text).c_str());
}
BENCHMARK(BM_StartUp)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareWindowShown(benchmark::State& state) {
    const QSize size = MainWindowSize();
    TimeShowing(state, [&] { return BareWindow(size); });
}
BENCHMARK(BM_BareWindowShown)->UseRealTime()->Unit(benchmark::kMillisecond);

// Runs this program as a start-up child with args; false when it fails.
bool RunChild(std::vector<std::string> args) {
    args.insert(args.begin(), {"kx70_bench", kStartUpChildOption});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TimeProcesses(benchmark::State& state, const std::vector<std::string>& args) {
    const InTemporaryFolder folder;
    for (auto _ : state) {
        if (!RunChild(args)) {
            state.SkipWithError("the start-up child failed");
            break;
        }
    }
}

void BM_ProcessStartUp(benchmark::State& state) { TimeProcesses(state, {"kx70"}); }
BENCHMARK(BM_ProcessStartUp)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareProcessStartUp(benchmark::State& state) {
    const QSize size = MainWindowSize();
    TimeProcesses(state, {"bare", std::to_string(size.width()), std::to_string(size.height())});
}
BENCHMARK(BM_BareProcessStartUp)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LabelProcessStartUp(benchmark::State& state) {
    const QSize size = MainWindowSize();
    TimeProcesses(state, {"label", std::to_string(size.width()), std::to_string(size.height())});
}
BENCHMARK(BM_LabelProcessStartUp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int StartUpChild(int argc, char** argv) {
    const std::string_view what = argc > 2 ? argv[2] : "";
    if (what == "kx70") {
        test::RecordingBoxes boxes;
        KX70Application application(boxes, "kx70");
        const auto window = CreatedWindow(application);
        ShowAndPaint(*window);
        return boxes.Shown().empty() ? 0 : 1;
    }
    if ((what == "bare" || what == "label") && argc == 5) {
        const QSize size(std::stoi(argv[3]), std::stoi(argv[4]));
        const auto window = what == "bare" ? BareWindow(size) : LabelWindow(size);
        ShowAndPaint(*window);
        return 0;
    }
    return 2;
}

}  // namespace kx70::bench
