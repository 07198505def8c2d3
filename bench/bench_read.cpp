// One read of the unit through the window (the Read button's path: ReadTemperOnce) beside a
// bare libcurl GET of the same document into a file, both from the same scripted unit on
// 127.0.0.1, each over a fresh connection. The argument chooses where the files go: 0 the
// system's temporary folder, 1 a file system in memory. The window is read shown, as a user
// has it, and once more hidden, which leaves out the repaints during the read.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QLineEdit>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchDocuments.h"
#include "BenchWindow.h"
#include "fetch/HttpCli.h"
#include "fetch/LockedFileStream.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Controls.h"

namespace kx70::bench {
namespace {

using test::HttpAnswer;
using test::ScriptedHttpServer;

std::unique_ptr<ScriptedHttpServer> UnitServing(const std::string& document) {
    auto server = std::make_unique<ScriptedHttpServer>();
    server->Play({HttpAnswer("200 OK", document)});
    return server;
}

void TimeWindowReads(benchmark::State& state, bool shown) {
    const std::string document = SensorDocument(7);
    const auto server = UnitServing(document);
    const TemporaryStorage storage(state.range(0));
    const auto fixture = StartedWindow();
    TKX70f1& window = fixture->Window();
    if (!shown) window.hide();
    window.IPAddress->setText(QString::fromStdString(server->Address()));
    for (auto _ : state) window.ReadTemperOnce();
    const std::string received = "Received " + std::to_string(document.size()) + " bytes";
    if (window.InfoLabel->Caption() != received || !fixture->boxes.Shown().empty())
        state.SkipWithError(("the read ended with " + window.InfoLabel->Caption()).c_str());
}

void BM_WindowRead(benchmark::State& state) { TimeWindowReads(state, true); }
void BM_HiddenWindowRead(benchmark::State& state) { TimeWindowReads(state, false); }
BENCHMARK(BM_WindowRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiddenWindowRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The window's HTTP client alone: the same GET into a locked scratch file, without the panels.
void BM_ClientGet(benchmark::State& state) {
    const std::string document = SensorDocument(7);
    const auto server = UnitServing(document);
    const TemporaryStorage storage(state.range(0));
    const BenchFolder folder;
    THttpCli client;
    client.URL = "http://" + server->Address() + "/temper.xml";
    std::uint64_t received = 0;
    for (auto _ : state) {
        LockedFileStream scratch(folder.PathOf("temper.xml"));
        client.RcvdStream = &scratch;
        client.Get();
        client.RcvdStream = nullptr;
        received = scratch.Size();
        scratch.Close();
    }
    if (received != document.size())
        state.SkipWithError(("the GET ended with status " + std::to_string(client.StatusCode())).c_str());
}
BENCHMARK(BM_ClientGet)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Writes the body as it comes, as the window's client does.
std::size_t WriteToFile(char* data, std::size_t, std::size_t count, void* file) {
    return std::fwrite(data, 1, count, static_cast<std::FILE*>(file));
}

void BM_BareCurlGet(benchmark::State& state) {
    const std::string document = SensorDocument(7);
    const auto server = UnitServing(document);
    const TemporaryStorage storage(state.range(0));
    const BenchFolder folder;
    const std::string path = folder.PathOf("temper.xml");
    const std::string url = "http://" + server->Address() + "/temper.xml";
    CURLcode result = CURLE_OK;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        std::fclose(file);
        if (result != CURLE_OK) break;
    }
    if (result != CURLE_OK) state.SkipWithError(curl_easy_strerror(result));
}
BENCHMARK(BM_BareCurlGet)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx70::bench
