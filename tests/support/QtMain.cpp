// Tests of windows run without a display unless one is chosen.
#include "support/TempDir.h"

#include <QApplication>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_FONT_DPI", "96");
    // Qt makes a runtime folder in /tmp, and leaves it, when none is set.
    std::optional<plcmon::testsupport::TempDir> ejecucion;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        ejecucion.emplace("plcmon-runtime");
        qputenv("XDG_RUNTIME_DIR", ejecucion->Path().c_str());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plcmon"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
