// One fetch per iteration through the program's HTTP client, with its event loop running: the
// address file over HTTPS (system store plus the simulator's CA) and the sign-in over plain HTTP as
// the floor. The simulator runs in a child process, so the CPU column is the client's alone.
//
//   bench_https_fetch [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]

#include "service/http.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that the simulator inherits this process's environment.
extern char **environ;

namespace {

// `vantrel-feed serve` on ports the system picks, ended with SIGTERM.
class Simulator
{
public:
    Simulator()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir_template[] = "/tmp/vantrel-bench-XXXXXX";
        if (!mkdtemp(dir_template))
            fail("no temporary folder");
        m_dir = dir_template;
        const std::string tool = VANTREL_BIN_DIR "/vantrel-feed";
        const std::string ready = m_dir + "/ready", log = m_dir + "/log";
        ca = m_dir + "/ca.pem";
        // The array borrows the characters of tool, ready and ca, so these strings must stay
        // unchanged until the spawn has returned. The closing nullptr marks the end of the
        // arguments.
        const char *argv[] = {tool.c_str(),   "serve",       "--port=0", "--auth-port=0", "--quiet", "--days=1",
                              "--ready-file", ready.c_str(), "--ca-out", ca.c_str(),      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr goes to a file, which keeps it out of the benchmark output and lets
        // the banner be read back below.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn returns its error code directly, so rc is tested and not errno.
        const int rc = posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            fail("cannot start " + tool + " (build the target vantrel-feed)");
        // Waits up to 200 x 50 ms = 10 s. Running out of time is not reported here: the banner
        // then lacks the addresses and the search below fails with the log as its message.
        for (int i = 0; i < 200 && access(ready.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        std::stringstream banner;
        banner << in.rdbuf();
        const std::string text = banner.str();
        // The matches hold iterators into text, so text must be a named string that outlives them.
        std::smatch file, auth;
        if (!std::regex_search(text, file, std::regex(R"(address file   (https://127\.0\.0\.1:\d+\S+))"))
            || !std::regex_search(text, auth, std::regex(R"(POST (http://127\.0\.0\.1:\d+\S+))")))
            fail("the simulator did not start:\n" + text);
        address_file_url = file[1];
        sign_in_url = auth[1];
    }
    ~Simulator()
    {
        kill(m_pid, SIGTERM);
        // Waiting for the child reaps it and makes sure it has stopped using the folder before
        // that is removed.
        waitpid(m_pid, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // A copy would signal the same process and delete the same folder a second time.
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    std::string ca, address_file_url, sign_in_url;

private:
    [[noreturn]] static void fail(const std::string &why)
    {
        std::fprintf(stderr, "bench_https_fetch: %s\n", why.c_str());
        std::exit(2);
    }
    std::string m_dir;
    pid_t m_pid = -1;
};

Simulator &simulator()
{
    // Started on the first call and ended at program exit, so both benchmarks talk to the same
    // simulator.
    static Simulator sim;
    return sim;
}

void fetch(benchmark::State &state, const vantrel::HttpRequest &request)
{
    for (auto _ : state) {
        std::optional<vantrel::HttpResponse> answer;
        // The callback writes to a local by reference, so the loop below must not be left before
        // the answer has arrived.
        vantrel::http_request(request, nullptr, [&answer](vantrel::HttpResponse r) { answer = std::move(r); });
        while (!answer)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const vantrel::HttpResponse response = std::move(*answer);
        if (!response.ok || response.status != 200) {
            state.SkipWithError(("fetch failed: " + response.error.text().toStdString()).c_str());
            // SkipWithError marks the run as failed but does not leave the loop, hence the break.
            break;
        }
        benchmark::DoNotOptimize(response.body.data());
    }
}

void BM_https_fetch(benchmark::State &state)
{
    vantrel::HttpRequest request;
    request.url = simulator().address_file_url;
    // The simulator's certificate comes from its own CA, which the system store does not know.
    request.extra_ca_file = simulator().ca;
    fetch(state, request);
}

void BM_http_sign_in(benchmark::State &state)
{
    vantrel::HttpRequest request;
    request.url = simulator().sign_in_url;
    request.post = true;
    request.headers = {"Authorization: Bearer vantrel-demo-key"};
    fetch(state, request);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Process CPU time includes threads the client may start, where the default would count the
    // main thread alone.
    benchmark::RegisterBenchmark("BM_https_fetch", BM_https_fetch)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_http_sign_in", BM_http_sign_in)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    // Started ahead of the runs, so its start-up is in no measurement and a failure ends the
    // program before any result is printed.
    simulator();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
