// Start-up cost of the whole client against a bare Qt Quick window, from the moment each
// process is started, and the memory one web view window adds. It starts the service
// double with the demo's settings, then alternates runs of the two child programs beside
// it (bench_client_window, the client as the user-interface role starts it, and
// bench_bare_window, the floor), each printing its phase marks and its resident memory at
// the first frame; then it prints the median of each phase side by side, the first frame
// and the memory with their ratios, and one client run's web view memory.
//
// Usage: bench_client_startup [runs], 12 by default. Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x800x24" ./bench_client_startup
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/service_double/harness/demo_service.h"

namespace {

long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One child's figures: milliseconds from its start to each mark, and its RSS in MiB.
struct Run {
    std::map<std::string, double> at;
    double rssMib = 0;
    std::string rest;
};

// A phase: the time between two marks; the mark "start" is the child's start. `bare`: the
// bare window's phase on the same row, or -1.
struct Phase {
    const char* label;
    const char* from;
    const char* to;
    int bare = -1;
};

constexpr Phase kClientPhases[] = {
    {"start -> main (loading, relocations)", "start", "main", 0},
    {"main -> QApplication", "main", "application", 1},
    {"application library loaded", "application", "library"},
    {"view, entry, until the app root", "library", "app_root"},
    {"composition root", "app_root", "composed"},
    {"until the first item (QML types loaded)", "composed", "first_item"},
    {"object creation, home mounted", "first_item", "created", 2},
    {"shown -> first frame", "created", "frame", 3},
};
constexpr Phase kBarePhases[] = {
    {"start -> main", "start", "main"},
    {"main -> QGuiApplication", "main", "application"},
    {"engine, window, root item", "application", "content"},
    {"shown -> first frame", "content", "frame"},
};

Run parse(const QByteArray& output, long long startNs) {
    Run run;
    run.at["start"] = 0;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 3 && words[0] == "mark" && words[2].toLongLong() != 0) {
            run.at[words[1].toStdString()] = double(words[2].toLongLong() - startNs) / 1e6;
        } else if (words.size() == 2 && words[0] == "rss") {
            run.rssMib = words[1].toDouble() / 1024.0;
        } else if (!line.trimmed().isEmpty()) {
            run.rest = line.trimmed().toStdString();
        }
    }
    return run;
}

template <std::size_t N>
std::vector<double> phaseMedians(const std::vector<Run>& runs, const Phase (&phases)[N]) {
    std::vector<double> out;
    for (const Phase& phase : phases) {
        std::vector<double> values;
        for (const Run& run : runs) {
            const auto from = run.at.find(phase.from);
            const auto to = run.at.find(phase.to);
            if (from != run.at.end() && to != run.at.end()) values.push_back(to->second - from->second);
        }
        out.push_back(median(values));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const orvanel::testing::DemoService service;
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.insert("ORVANEL_LOCAL_APPDATA", data.path());
    for (const auto& [name, value] : service.environment()) environment.insert(name, value);
    // The web view engine refuses to run as root with its sandbox on.
    if (::getuid() == 0) environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");

    const QString directory = QCoreApplication::applicationDirPath();
    const auto runChild = [&](const QString& program, const QStringList& arguments) -> Run {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        const long long startNs = monotonicNs();
        child.start(directory + "/" + program, arguments);
        child.waitForFinished(180000);
        return parse(child.readAllStandardOutput(), startNs);
    };

    std::vector<Run> client, bare;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that a change of the machine's load touches both alike.
        client.push_back(runChild(QStringLiteral("bench_client_window"), {}));
        bare.push_back(runChild(QStringLiteral("bench_bare_window"), {}));
        if (!client.back().at.count("frame") || !bare.back().at.count("frame")) {
            std::fprintf(stderr, "run %d gave no first frame\n", i + 1);
            return 1;
        }
    }

    std::printf("Medians of %d alternating runs, ms from the process's start\n", runs);
    std::printf("%-44s %9s   %-26s %9s\n", "client phase", "ms", "bare window phase", "ms");
    const auto clientPhases = phaseMedians(client, kClientPhases);
    const auto barePhases = phaseMedians(bare, kBarePhases);
    for (std::size_t row = 0; row < clientPhases.size(); ++row) {
        std::printf("%-44s %9.1f   ", kClientPhases[row].label, clientPhases[row]);
        const int bareRow = kClientPhases[row].bare;
        if (bareRow >= 0) {
            std::printf("%-26s %9.1f\n", kBarePhases[bareRow].label, barePhases[std::size_t(bareRow)]);
        } else {
            std::printf("\n");
        }
    }
    const auto frames = [](const std::vector<Run>& all) {
        std::vector<double> values;
        for (const Run& run : all) values.push_back(run.at.at("frame"));
        return median(values);
    };
    const auto rss = [](const std::vector<Run>& all) {
        std::vector<double> values;
        for (const Run& run : all) values.push_back(run.rssMib);
        return median(values);
    };
    const double cm = frames(client), bm = frames(bare), cr = rss(client), br = rss(bare);
    std::printf("first frame: client %.1f ms, bare Qt Quick window %.1f ms, ratio %.2f\n", cm, bm, cm / bm);
    std::printf("VmRSS at the first frame: client %.1f MiB, bare %.1f MiB, difference %.1f MiB\n", cr, br,
                cr - br);

    const Run webView = runChild(QStringLiteral("bench_client_window"), {QStringLiteral("--webview")});
    const QList<QByteArray> pss = QByteArray::fromStdString(webView.rest).split(' ');
    if (pss.size() == 4 && pss[0] == "pss_kib") {
        std::printf(
            "PSS of the process tree, one web view window: before %.1f MiB, during %.1f MiB, after %.1f "
            "MiB\n",
            pss[1].toDouble() / 1024.0, pss[2].toDouble() / 1024.0, pss[3].toDouble() / 1024.0);
    } else {
        std::printf("web view: %s\n", webView.rest.c_str());
    }
    return 0;
}
