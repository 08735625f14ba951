#pragma once

// The start of every screens benchmark: offscreen, the software renderer, the screens'
// style, font and types, then the benchmarks; `cleanUp` runs before the application ends.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <functional>

#include "apps/client/ui/ui_module.h"

namespace orvanel::bench {

inline int runUiBenchmarks(int argc, char** argv, const std::function<void()>& cleanUp = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    useBasicStyle();
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(uiFont());
    registerUiTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (cleanUp) cleanUp();
    return 0;
}

}  // namespace orvanel::bench
