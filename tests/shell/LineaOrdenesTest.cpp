#include "shell/LineaOrdenes.h"

#include <gtest/gtest.h>

namespace plcmon::shell {
namespace {

using Args = std::vector<std::string>;

TEST(LineaOrdenes, OurOptionsAreTakenAndQtsArePassedOn) {
    const TOpciones op = AnalizarOrdenes(
        {"plcmon", "--port", "COM2=/dev/pts/3", "--port=COM1=/dev/ttyUSB0", "--trace=/tmp/t.log", "-platform",
         "offscreen", "-style=fusion", "-reverse"});
    EXPECT_EQ(op.puertos, (Args{"COM2=/dev/pts/3", "COM1=/dev/ttyUSB0"}));
    EXPECT_TRUE(op.traza);
    EXPECT_EQ(op.archivoTraza, "/tmp/t.log");
    EXPECT_EQ(op.restantes, (Args{"plcmon", "-platform", "offscreen", "-style=fusion", "-reverse"}));
    EXPECT_FALSE(op.ayuda);
}

TEST(LineaOrdenes, TraceWithoutFileGoesToStandardError) {
    const TOpciones op = AnalizarOrdenes({"plcmon", "--trace"});
    EXPECT_TRUE(op.traza);
    EXPECT_TRUE(op.archivoTraza.empty());
}

TEST(LineaOrdenes, BadUsageIsRejected) {
    const Args casos[] = {{"plcmon", "--bogus"}, {"plcmon", "--port"}, {"plcmon", "--trace="},
                          {"plcmon", "-platform"}, {"plcmon", "stray"}};
    for (const Args& a : casos) {
        SCOPED_TRACE(a.back());
        EXPECT_THROW(AnalizarOrdenes(a), TErrorOrdenes);
    }
}

TEST(LineaOrdenes, HelpNamesEveryOption) {
    EXPECT_TRUE(AnalizarOrdenes({"plcmon", "--help"}).ayuda);
    EXPECT_TRUE(AnalizarOrdenes({"plcmon", "--version"}).version);
    const std::string uso = TextoUso("plcmon");
    for (const char* o : {"--port COMn=PATH", "--trace[=FILE]", "--help", "--version"}) {
        EXPECT_NE(uso.find(o), std::string::npos) << o;
    }
}

} // namespace
} // namespace plcmon::shell
