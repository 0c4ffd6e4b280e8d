// Peak memory of one request through the program's HTTP client against a host whose headers never
// end (over HTTPS, as a hostile raw-file host would send them), bounded by a 20 s whole-exchange
// limit as the feed downloads are. Prints the outcome, the bytes the host sent and the process's
// peak resident size.
//
//   bench_header_flood [lines|line]   (endless header lines, the default, or one endless line)

#include "service/http.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool one_line = argc > 1 && std::strcmp(argv[1], "line") == 0;
    QTemporaryDir dir;
    const vantrel::test::TestPki pki(dir.path().toStdString());
    const vantrel::test::FloodServer server(one_line ? "HTTP/1.1 200 OK\r\nX-Flood: " : "HTTP/1.1 200 OK\r\n",
                                            one_line ? std::string(64, 'a') : "X-Flood: aaaaaaaaaaaaaaaaaaaaaaaa\r\n",
                                            &pki);
    vantrel::HttpRequest request;
    request.url = server.url("/vantrel_latest.json.enc");
    request.extra_ca_file = pki.ca_file();
    request.total_timeout_s = 20;
    QElapsedTimer clock;
    clock.start();
    vantrel::http_request(request, &app, [&](const vantrel::HttpResponse &response) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s after %lld ms; host sent %lld bytes; peak resident %ld MiB\n",
                    response.ok ? "answer" : qPrintable(response.error.key()), static_cast<long long>(clock.elapsed()),
                    server.sent(), usage.ru_maxrss / 1024);
        app.quit();
    });
    return app.exec();
}
