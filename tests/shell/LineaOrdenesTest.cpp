#include "shell/LineaOrdenes.h"

#include <gtest/gtest.h>

namespace plcmon::shell {
namespace {

using Args = std::vector<std::string>;

TEST(LineaOrdenes, OurOptionsAreTakenAndQtsArePassedOn) {
    const TOpciones op =
        AnalizarOrdenes({"plcmon", "--port", "COM2=/dev/pts/3", "--port=COM1=/dev/ttyUSB0",
                         "--trace=/tmp/t.log", "-platform", "offscreen", "-style=fusion", "-reverse"});
    EXPECT_EQ(op.puertos, (Args{"COM2=/dev/pts/3", "COM1=/dev/ttyUSB0"}));
    EXPECT_TRUE(op.traza);
    EXPECT_EQ(op.archivoTraza, "/tmp/t.log");
    EXPECT_EQ(op.restantes, (Args{"plcmon", "-platform", "offscreen", "-style=fusion", "-reverse"}));
    EXPECT_FALSE(op.ayuda);
    EXPECT_FALSE(op.publicar);
    EXPECT_TRUE(op.archivoGrabacion.empty());
    EXPECT_TRUE(op.archivoReproduccion.empty());
}

TEST(LineaOrdenes, TraceWithoutFileGoesToStandardError) {
    const TOpciones op = AnalizarOrdenes({"plcmon", "--trace"});
    EXPECT_TRUE(op.traza);
    EXPECT_TRUE(op.archivoTraza.empty());
}

TEST(LineaOrdenes, RecordingReplayAndPublishingTakeTheirValuesInBothForms) {
    const TOpciones grabar = AnalizarOrdenes({"plcmon", "--record", "clase.vcd", "--publish",
                                              "mqtts://aula@broker.local/estacion-1", "--mqtt-ca=/etc/ca.pem",
                                              "--mqtt-password-file", "/run/clave"});
    EXPECT_EQ(grabar.archivoGrabacion, "clase.vcd");
    EXPECT_TRUE(grabar.publicar);
    EXPECT_EQ(grabar.urlPublicacion, "mqtts://aula@broker.local/estacion-1");
    EXPECT_TRUE(grabar.urlMqtt.tls);
    EXPECT_EQ(grabar.urlMqtt.usuario, "aula");
    EXPECT_EQ(grabar.urlMqtt.host, "broker.local");
    EXPECT_EQ(grabar.urlMqtt.estacion, "estacion-1");
    EXPECT_EQ(grabar.archivoCaMqtt, "/etc/ca.pem");
    EXPECT_EQ(grabar.archivoClaveMqtt, "/run/clave");
    EXPECT_EQ(grabar.restantes, Args{"plcmon"});

    const TOpciones reproducir = AnalizarOrdenes({"plcmon", "--replay=ayer.vcd"});
    EXPECT_EQ(reproducir.archivoReproduccion, "ayer.vcd");
    EXPECT_TRUE(reproducir.archivoGrabacion.empty());
}

TEST(LineaOrdenes, BadUsageIsRejectedWithItsReason) {
    struct Caso {
        Args args;
        const char* motivo; // a part of the message
    };
    const Caso casos[] = {
        {{"plcmon", "--bogus"}, "unknown option"},
        {{"plcmon", "--port"}, "--port"},
        {{"plcmon", "--trace="}, "--trace"},
        {{"plcmon", "-platform"}, "-platform"},
        {{"plcmon", "stray"}, "stray"},
        {{"plcmon", "--port", "COM9=/dev/ttyS0"}, "COM1 to COM8"},
        {{"plcmon", "--port", "COM2=/dev/pts/3", "--port", "COM2=/dev/pts/4"}, "COM2 is given twice"},
        {{"plcmon", "--port=com2=/dev/pts/3", "--port", "COM2=/dev/pts/3"}, "COM2 is given twice"},
        {{"plcmon", "--record", "a.vcd", "--replay", "b.vcd"}, "exclude each other"},
        {{"plcmon", "--replay", "b.vcd", "--record=a.vcd"}, "exclude each other"},
        {{"plcmon", "--record", "a.csv"}, ".vcd"},
        {{"plcmon", "--record"}, "--record needs"},
        {{"plcmon", "--record", "--trace"}, "--record needs a file name"},
        {{"plcmon", "--record", "a.vcd", "--record", "b.vcd"}, "once"},
        {{"plcmon", "--replay="}, "--replay needs a file name"},
        {{"plcmon", "--publish", "mqtt://h/a", "--publish", "mqtt://h/b"}, "once"},
        {{"plcmon", "--mqtt-ca", "ca.pem"}, "needs --publish"},
        {{"plcmon", "--mqtt-password-file", "clave"}, "needs --publish"},
        {{"plcmon", "--publish", "mqtt://h/a", "--mqtt-ca", "ca.pem"}, "mqtts://"},
        {{"plcmon", "--publish", "http://h/a"}, "mqtt://"},
    };
    for (const Caso& c : casos) {
        std::string todos;
        for (const std::string& a : c.args) {
            todos += a + " ";
        }
        SCOPED_TRACE(todos);
        try {
            AnalizarOrdenes(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const TErrorOrdenes& e) {
            EXPECT_NE(e.mensaje.find(c.motivo), std::string::npos) << e.mensaje;
        }
    }
}

TEST(LineaOrdenes, WhatTheMessagesQuoteOfTheArgumentsCannotActOnATerminal) {
    using namespace std::string_literals;
    const struct {
        Args args;
        std::string cita;
    } casos[] = {
        {{"plcmon", "--\033[2J\033]0;X\007"}, "unknown option: --\\x1B[2J\\x1B]0;X\\x07"},
        {{"plcmon", "--a\0b"s}, "unknown option: --a\\x00b"},
        {{"plcmon", "--port", "COM9\033c=/dev/ttyS0"}, "COM9\\x1Bc"},
        {{"plcmon", "--port", "COM2=/dev/\xFF", "--port", "COM2=/dev/pts/4"}, "COM2 is given twice"},
        {{"plcmon", "-style\033c"}, "-style\\x1Bc"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cita);
        try {
            AnalizarOrdenes(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const TErrorOrdenes& e) {
            EXPECT_NE(e.mensaje.find(c.cita), std::string::npos) << e.mensaje;
            for (const char b : e.mensaje) {
                EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7F || b == '\xFF') << e.mensaje;
            }
        }
    }
}

TEST(UrlMqtt, GoodUrlsGiveTheirParts) {
    struct Caso {
        const char* url;
        bool tls;
        const char* usuario;
        const char* host;
        int puerto;
        const char* estacion;
    };
    const Caso casos[] = {
        {"mqtt://localhost/st1", false, "", "localhost", 1883, "st1"},
        {"mqtts://broker.example.org/Estacion_2", true, "", "broker.example.org", 8883, "Estacion_2"},
        {"mqtt://aula-3@10.0.0.7:1884/linea-A", false, "aula-3", "10.0.0.7", 1884, "linea-A"},
        {"MQTTS://profe.j@broker:65535/x", true, "profe.j", "broker", 65535, "x"},
        {"mqtt://b/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, "", "b", 1883,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}, // 64
        {"mqtt://[::1]:1883/st", false, "", "::1", 1883, "st"},
        {"mqtts://u@[fe80::1]/st", true, "u", "fe80::1", 8883, "st"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.url);
        const publicacion::TConfigPublicacion u = AnalizarOrdenes({"plcmon", "--publish", c.url}).urlMqtt;
        EXPECT_EQ(u.tls, c.tls);
        EXPECT_EQ(u.usuario, c.usuario);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.puerto, c.puerto);
        EXPECT_EQ(u.estacion, c.estacion);
    }
}

TEST(UrlMqtt, BadUrlsAreUsageErrorsThatNeverRepeatThePassword) {
    struct Caso {
        const char* url;
        const char* motivo;
    };
    const Caso casos[] = {
        {"mqtt://profe:s3cr3t@broker/st", "password"},
        {"mqtt://profe:s3cr3t/x@broker/st", "password"}, // a '/' inside the password
        {"mqtt://profe:s3cr3t@x@broker/st", "password"},
        {"mqtt://:s3cr3t@broker/st", "password"},
        {"broker/st", "mqtt://"},
        {"tcp://broker/st", "mqtt://"},
        {"mqtt://broker", "/STATION"},
        {"mqtt:///st", "no host"},
        {"mqtt://@broker/st", "user name"},
        {"mqtt://pro fe@broker/st", "user name"},
        {"mqtt://bro!ker/st", "host"},
        {"mqtt://-broker/st", "host"},
        {"mqtt://broker:/st", "port"},
        {"mqtt://broker:0/st", "port"},
        {"mqtt://broker:65536/st", "port"},
        {"mqtt://broker:18x3/st", "port"},
        {"mqtt://broker:-1/st", "port"},
        {"mqtt://[::1/st", "]"},
        {"mqtt://[]/st", "IPv6"},
        {"mqtt://[::1]x/st", "PORT"},
        {"mqtt://broker/", "STATION"},
        {"mqtt://broker/a/b/c", "STATION"}, // a group and a station at most
        {"mqtt://broker/sala 2", "STATION"},
        {"mqtt://broker/st#", "STATION"},
        {"mqtt://broker/st?x=1", "STATION"},
        {"mqtt://broker/estaci\xc3\xb3n", "STATION"},
        {"mqtt://broker/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "STATION"}, // 65
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.url);
        try {
            AnalizarOrdenes({"plcmon", "--publish", c.url});
            ADD_FAILURE() << "accepted";
        } catch (const TErrorOrdenes& e) {
            EXPECT_EQ(e.mensaje.rfind("--publish: ", 0), 0U) << e.mensaje;
            EXPECT_NE(e.mensaje.find(c.motivo), std::string::npos) << e.mensaje;
            EXPECT_EQ(e.mensaje.find("s3cr3t"), std::string::npos) << e.mensaje;
        }
    }
}

TEST(LineaOrdenes, HelpNamesEveryOption) {
    EXPECT_TRUE(AnalizarOrdenes({"plcmon", "--help"}).ayuda);
    EXPECT_TRUE(AnalizarOrdenes({"plcmon", "--version"}).version);
    const std::string uso = TextoUso("plcmon");
    for (const char* o :
         {"--port COMn=PATH", "--trace[=FILE]", "--record FILE.vcd", "--replay FILE.vcd", "--publish URL",
          "--mqtt-ca FILE", "--mqtt-password-file FILE", "PLCMON_MQTT_PASSWORD",
          "mqtt://[USER@]HOST[:PORT]/[GROUP/]STATION", "--help", "--version"}) {
        EXPECT_NE(uso.find(o), std::string::npos) << o;
    }
}

} // namespace
} // namespace plcmon::shell
