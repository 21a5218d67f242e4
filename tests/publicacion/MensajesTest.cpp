/*
 * Builds message structs, turns them into JSON and parses the text back with Qt to check what a
 * subscriber would read. The tests of images, states and line summaries go through Leer, so
 * malformed JSON fails there with the text attached. The last test leaves JSON aside and compares
 * the Spanish wording for mosquitto's result codes and the broker's refusals. No connection is
 * opened.
 */
#include "publicacion/Mensajes.h"

#include "link/Ordenes.h"
#include "publicacion/Biblioteca.h"

#include <mosquitto.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace plcmon::publicacion {
namespace {

// Uses EXPECT because gtest's ASSERT needs a void function. After a parse error it still returns
// an object, an empty one, and the caller's checks go on.
QJsonObject Leer(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_TRUE(d.isObject()) << json;
    return d.object();
}

TEST(Mensajes, EsLlevaCadaSenalPorSuNombre) {
    // Each bit alone, so a swapped pair of names cannot pass.
    for (const link::TBitES& bit : link::BitsES()) {
        SCOPED_TRACE(bit.nombre);
        link::TImagenES img;
        img.*bit.campo = true;
        const QJsonObject o = Leer(JsonES(img, 1767225600123));
        // Fourteen counts "t" as well as the signals, so an extra key fails here and a missing one
        // fails in the loop below.
        EXPECT_EQ(o.size(), 14);
        EXPECT_EQ(o.value("t").toInteger(), 1767225600123);
        for (const link::TBitES& otro : link::BitsES()) {
            ASSERT_TRUE(o.value(otro.nombre).isBool()) << otro.nombre;
            // Signals are told apart by address, which relies on both loops walking the same
            // table.
            EXPECT_EQ(o.value(otro.nombre).toBool(), &otro == &bit) << otro.nombre;
        }
    }
}

TEST(Mensajes, Estado) {
    TEstadoEstacion e;
    e.enLinea = true;
    e.sondeando = false;
    e.abierto = true;
    e.version = "1.0.0";
    e.puerto = "COM2";
    const QJsonObject o = Leer(JsonEstado(e));
    // Each default is the opposite of the expected value, so a missing key fails instead of
    // passing by luck.
    EXPECT_EQ(o.value("en_linea").toBool(false), true);
    EXPECT_EQ(o.value("sondeando").toBool(true), false);
    EXPECT_EQ(o.value("abierto").toBool(false), true);
    EXPECT_EQ(o.value("version").toString(), "1.0.0");
    EXPECT_EQ(o.value("puerto").toString(), "COM2");
}

TEST(Mensajes, LineaConYSinVueltas) {
    TResumenLinea l;
    l.sondeosPorSegundo = 49.75;
    l.fallos = 2;
    l.fallosTotal = 7;
    l.ultimoFallo = "Timeout";
    l.vueltaMediana = 12.5;
    l.t = 5;
    QJsonObject o = Leer(JsonLinea(l));
    // Leaves room for rounding to one decimal: 49.7 and 49.8 are both 0.05 away from 49.75.
    EXPECT_NEAR(o.value("sondeos_s").toDouble(), 49.75, 0.051);
    EXPECT_EQ(o.value("fallos").toInt(), 2);
    EXPECT_EQ(o.value("fallos_total").toInt(), 7);
    EXPECT_EQ(o.value("ultimo_fallo").toString(), "Timeout");
    EXPECT_DOUBLE_EQ(o.value("vuelta_mediana_ms").toDouble(), 12.5);
    l.vueltaMediana.reset();
    o = Leer(JsonLinea(l));
    // The key must be there with a null: a missing key reads as undefined, for which isNull() is
    // false.
    EXPECT_TRUE(o.value("vuelta_mediana_ms").isNull());
}

TEST(Mensajes, TextosQueSiempreSonJsonValido) {
    // Broken UTF-8 becomes U+FFFD: two for C0 AF, three for ED A0 80, one for a lone C3 at the
    // end. The control case gives its length, 10, to keep the final NUL.
    const struct {
        std::string entrada;
        QString leida;
    } casos[] = {
        {"'$*' is not a valid integer value", "'$*' is not a valid integer value"},
        {"comillas \" y \\ barra", "comillas \" y \\ barra"},
        {std::string("ctl \r\n\t\x01\x7f\0", 10), QString::fromUtf8("ctl \r\n\t\x01\x7f\0", 10)},
        {"Autómata", QString::fromUtf8("Autómata")},
        {"latin1 \xE1 suelto", QString::fromUtf8("latin1 \xEF\xBF\xBD suelto")},
        {"corto \xC3", QString::fromUtf8("corto \xEF\xBF\xBD")},
        {"sobrelargo \xC0\xAF", QString::fromUtf8("sobrelargo \xEF\xBF\xBD\xEF\xBF\xBD")},
        {"suplente \xED\xA0\x80", QString::fromUtf8("suplente \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"emoji \xF0\x9F\x98\x80", QString::fromUtf8("emoji \xF0\x9F\x98\x80")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        TResumenLinea l;
        l.ultimoFallo = c.entrada;
        EXPECT_EQ(Leer(JsonLinea(l)).value("ultimo_fallo").toString(), c.leida);
    }
}

} // namespace
} // namespace plcmon::publicacion

namespace plcmon::publicacion {
namespace {

// The overview's window speaks Spanish, whatever the library says.
TEST(TextosMqtt, TheLibrarysCodesInSpanish) {
    const struct {
        int rc;
        const char* texto;
    } casos[] = {{MOSQ_ERR_CONN_LOST, "Se perdió la conexión."},
                 {MOSQ_ERR_NO_CONN, "Sin conexión con el broker."},
                 {MOSQ_ERR_CONN_REFUSED, "El broker rechazó la conexión."},
                 {MOSQ_ERR_KEEPALIVE, "El broker dejó de responder."},
                 {MOSQ_ERR_EAI, "No se encontró el nombre del broker."},
                 {9999, "Error desconocido (9999)."}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.rc);
        EXPECT_EQ(TextoErrorMqtt(c.rc), c.texto);
    }
    // Covers success too; a code in this range without its own Spanish text would show up here.
    for (int rc = MOSQ_ERR_SUCCESS; rc <= MOSQ_ERR_KEEPALIVE; ++rc) {
        SCOPED_TRACE(rc);
        EXPECT_NE(TextoErrorMqtt(rc), mosquitto_strerror(rc)) << "the library's own English words";
    }
    // These are the broker's CONNACK codes, a different numbering from the MOSQ_ERR values above.
    EXPECT_EQ(TextoRechazoMqtt(5), "El broker rechazó la conexión: no autorizado.");
    EXPECT_EQ(TextoRechazoMqtt(4), "El broker rechazó la conexión: usuario o contraseña incorrectos.");
    EXPECT_EQ(TextoRegistroMqtt("Error: Conexión rehusada"), "Conexión rehusada");
}

} // namespace
} // namespace plcmon::publicacion
