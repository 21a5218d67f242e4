// The overview: its model from the stations' messages, the window offscreen,
// and one run against a real broker with a real publisher.
#include "ModeloAula.h"
#include "Suscriptor.h"
#include "Ventana.h"
#include "diagnostico/qt/DiagramaSenales.h"
#include "link/Ordenes.h"
#include "publicacion/Mensajes.h"
#include "publicacion/Publicador.h"
#include "support/Broker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace plcmon::aula {
namespace {

using publicacion::JsonES;
using publicacion::JsonEstado;
using publicacion::JsonLinea;
using publicacion::TEstadoEstacion;

// Copies by length, so the payload reaches the model byte for byte, even with a NUL inside.
QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}

// A state message in which the port is open whatever the arguments are. With no line summary
// beside it, a station on line that does not poll therefore comes out amber, not red.
// EstadoAbierto is the counterpart for tests that vary the port.
std::string Estado(bool enLinea, bool sondeando) {
    TEstadoEstacion e;
    e.enLinea = enLinea;
    e.sondeando = sondeando;
    e.abierto = true;
    e.version = "1.0.0";
    e.puerto = "COM2";
    return JsonEstado(e);
}

// The table fixes which output wins when several are on: entering beats leaving, a turn beats the
// suction, and the belt beats the suction. Inputs alone leave the step at "Parada". A new step
// needs a row of its own and one for each output that may be on together with it.
TEST(ModeloAula, PasoDesdeLasSalidas) {
    const struct {
        const char* nombre;
        std::function<void(link::TImagenES&)> poner;
        const char* paso;
    } casos[] = {
        {"nada", [](link::TImagenES&) {}, "Parada"},
        {"solo entradas", [](link::TImagenES& i) { i.EntradaA0 = i.EntradaB1 = i.EntradaMarcha = true; },
         "Parada"},
        {"sale", [](link::TImagenES& i) { i.SalidaCilindroSale = true; }, "Cilindro saliendo"},
        {"entra", [](link::TImagenES& i) { i.SalidaCilindroEntra = true; }, "Cilindro entrando"},
        {"sale y entra: entra",
         [](link::TImagenES& i) { i.SalidaCilindroSale = i.SalidaCilindroEntra = true; },
         "Cilindro entrando"},
        {"derecha", [](link::TImagenES& i) { i.SalidaGiroDerecha = true; }, "Girando a la derecha"},
        {"izquierda con pieza", [](link::TImagenES& i) { i.SalidaGiroIzquierda = i.SalidaVenturi = true; },
         "Girando a la izquierda"},
        {"cinta", [](link::TImagenES& i) { i.SalidaCinta = true; }, "Cinta en marcha"},
        {"venturi", [](link::TImagenES& i) { i.SalidaVenturi = true; }, "Sujetando la pieza"},
        {"cinta y venturi", [](link::TImagenES& i) { i.SalidaCinta = i.SalidaVenturi = true; },
         "Cinta en marcha"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A fresh image for each case, because poner sets bits and clears none; a shared image
        // would carry the outputs of one row into the next.
        link::TImagenES img;
        c.poner(img);
        EXPECT_EQ(Paso(img), QString::fromUtf8(c.paso));
    }
}

// A station's colour follows the last state applied, so the order inside each list matters: on
// line then off line is grey, and the reverse is green.
TEST(ModeloAula, SemaforoDelEstado) {
    const struct {
        std::vector<std::string> estados; // in order; none: only an image came
        Semaforo color;
    } casos[] = {
        {{}, Semaforo::Gris},
        {{Estado(true, true)}, Semaforo::Verde},
        {{Estado(true, false)}, Semaforo::Ambar}, // not polling; nothing says its polls fail
        {{Estado(true, true), Estado(false, true)}, Semaforo::Gris}, // the will, whatever it says of polling
        {{Estado(false, false), Estado(true, true)}, Semaforo::Verde}, // back again
    };
    for (const auto& c : casos) {
        TModeloAula m;
        // The image comes first so that the station exists even when the list of states is empty.
        // That row shows that an image alone, with no state yet, leaves the station grey.
        m.Aplicar("plcmon/st1/es", B(JsonES({}, 1)));
        for (const std::string& e : c.estados) {
            m.Aplicar("plcmon/st1/estado", B(e));
        }
        // En(0) needs a station to give back, so the test stops here if there is none.
        ASSERT_EQ(m.Cuenta(), 1);
        EXPECT_EQ(Color(m.En(0)), c.color) << c.estados.size();
    }
}

// Digits inside a name count as a number, so st2 comes before st10, and letter case does not
// separate "a" from "B". In st02b the 02 equals 2 and the extra letter puts it after st2. The nine
// arrivals hold st2 and st10 twice, which leaves seven stations.
TEST(ModeloAula, OrdenEstableYNatural) {
    const std::vector<QString> llegada = {"st10", "st2", "B", "st1", "a", "st02b", "st2", "st10", "st9"};
    TModeloAula m;
    for (const QString& n : llegada) {
        m.Aplicar("plcmon/" + n + "/estado", B(Estado(true, true)));
    }
    QStringList orden;
    for (int i = 0; i < m.Cuenta(); ++i) {
        orden << m.En(i).nombre;
    }
    EXPECT_EQ(orden, QStringList({"a", "B", "st1", "st2", "st02b", "st9", "st10"}));
    // The same set in any arrival order gives the same tiles.
    std::vector<QString> barajada = llegada;
    // The fixed seed gives the same numbers in each run, so a failing order can be had again with
    // the same standard library.
    std::mt19937 azar(7);
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        std::shuffle(barajada.begin(), barajada.end(), azar);
        TModeloAula otro;
        for (const QString& n : barajada) {
            // Here the stations are born from an image instead of a state: the order must not
            // depend on which kind of message came first.
            otro.Aplicar("plcmon/" + n + "/es", B(JsonES({}, 1)));
        }
        QStringList o;
        for (int i = 0; i < otro.Cuenta(); ++i) {
            o << otro.En(i).nombre;
        }
        EXPECT_EQ(o, orden);
    }
}

// Each row is refused for one reason: a payload that is not one flat JSON object, a required key
// that is missing or of the wrong type, a number JSON does not have, a payload that is too long,
// or a topic of the wrong shape. A new check in the model deserves a row here.
TEST(ModeloAula, MensajesQueNoCambianNada) {
    std::string sinUnaSenal = JsonES({}, 1);
    // Removes exactly the 22 characters of the key, its value and the comma after it, so what
    // remains is still good JSON and just one signal is missing. If the writer's format changes
    // and find fails, replace throws and the test fails instead of checking an unchanged message.
    sinUnaSenal.replace(sinUnaSenal.find("\"SalidaVenturi\":false,"), 22, "");
    std::string senalNoBooleana = JsonES({}, 1);
    // The 17 characters of the key and its value give way to the same key with the number 1, which
    // must not pass for true.
    senalNoBooleana.replace(senalNoBooleana.find("\"EntradaA0\":false"), 17, "\"EntradaA0\":1");
    const struct {
        const char* tema;
        std::string carga;
    } casos[] = {
        {"plcmon/st1/es", "no es json"},
        {"plcmon/st1/es", "[1,2]"},
        {"plcmon/st1/es", sinUnaSenal},
        {"plcmon/st1/es", senalNoBooleana},
        {"plcmon/st1/es", "{\"EntradaA0\":true}"},
        {"plcmon/st1/estado", "{\"en_linea\":\"si\",\"sondeando\":true}"},
        {"plcmon/st1/estado", "{\"sondeando\":true}"},
        {"plcmon/st1/linea", "{\"fallos\":1}"},
        {"plcmon/st1/otra", Estado(true, true)},
        {"plcmon/st1/estado/mas", Estado(true, true)},
        {"otro/st1/estado", Estado(true, true)},
        {"plcmon/st 1/estado", Estado(true, true)},
        {"plcmon//estado", Estado(true, true)},
        {"plcmon/st1/estado", Estado(true, true) + std::string(5000, ' ')},
        {"plcmon/st1/estado", "{\"en_linea\":true,\"sondeando\":true"},
        {"plcmon/st1/estado", "{\"en_linea\":true,\"sondeando\":true} x"},
        {"plcmon/st1/estado", "{\"en_linea\":true,\"sondeando\":true,\"v\":{\"a\":1}}"},
        {"plcmon/st1/estado", "{\"en_linea\":tru,\"sondeando\":true}"},
        {"plcmon/st1/linea", "{\"sondeos_s\":inf}"},
        {"plcmon/st1/linea", "{\"sondeos_s\":-nan}"},
        {"plcmon/st1/linea", "{\"sondeos_s\":-inf}"},
        {"plcmon/a b/st1/estado", Estado(true, true)},
        {"plcmon/g/st1/x/estado", Estado(true, true)},
        {"plcmon/g//estado", Estado(true, true)},
        {"plcmon//st1/estado", Estado(true, true)},
    };
    for (const auto& c : casos) {
        // The payload is cut to 60 characters so that the row with 5000 trailing spaces does not
        // fill the failure report.
        SCOPED_TRACE(c.tema + (" " + c.carga.substr(0, 60)));
        // A new model for each row: the count below then shows that a refused message does not
        // leave an empty station behind either.
        TModeloAula m;
        EXPECT_EQ(m.Aplicar(c.tema, B(c.carga)).hoja, TModeloAula::Hoja::Ninguna);
        EXPECT_EQ(m.Cuenta(), 0);
    }
}

// State, image and summary arrive as three messages on three topics and must end in one station,
// each filling its own fields and leaving those of the others alone.
TEST(ModeloAula, LineaYUnaImagenEnSuTile) {
    TModeloAula m;
    m.Aplicar("plcmon/st1/estado", B(Estado(true, true)));
    link::TImagenES img;
    img.EntradaA1 = true;
    img.SalidaVenturi = true;
    m.Aplicar("plcmon/st1/es", B(JsonES(img, 1234)));
    publicacion::TResumenLinea l;
    l.sondeosPorSegundo = 48.5;
    l.fallosTotal = 3;
    l.ultimoFallo = "Timeout";
    l.vueltaMediana = 17;
    m.Aplicar("plcmon/st1/linea", B(JsonLinea(l)));
    const TEstacionAula& e = m.En(0);
    EXPECT_TRUE(e.imagen == img);
    // The time is the one the station wrote into the image, not the time of arrival.
    EXPECT_EQ(e.tImagen, 1234);
    EXPECT_DOUBLE_EQ(e.sondeosPorSegundo, 48.5);
    EXPECT_EQ(e.fallosTotal, 3);
    EXPECT_EQ(e.ultimoFallo, "Timeout");
    EXPECT_EQ(e.vuelta, 17.0);
    // The port came with the state, two messages earlier; neither the image nor the summary has
    // wiped it.
    EXPECT_EQ(e.puerto, "COM2");
}

// A line summary with the given number of recent failures and a failure text only when there are
// some. The number is what separates red from amber in a station whose port is open but which does
// not poll.
std::string Linea(int fallos) {
    publicacion::TResumenLinea l;
    l.sondeosPorSegundo = 50;
    l.fallos = fallos;
    l.ultimoFallo = fallos > 0 ? "Timeout" : "";
    return JsonLinea(l);
}

// Numbers no station sends, within JSON: taken within bounds, never overflowing.
TEST(ModeloAula, NumerosEnormesNoDesbordan) {
    TModeloAula m;
    std::string es = JsonES({}, 1);
    // Five characters, the key and its value 1, become a number that is valid JSON but far outside
    // a 64-bit integer. Converting such a double directly to an integer is undefined in C++, so
    // the model has to bound it first.
    es.replace(es.find("\"t\":1"), 5, "\"t\":1e300");
    ASSERT_NE(m.Aplicar("plcmon/st1/es", B(es)).hoja, TModeloAula::Hoja::Ninguna);
    EXPECT_GT(m.En(0).tImagen, 0);
    m.Aplicar("plcmon/st1/linea", B("{\"sondeos_s\":-1e308,\"fallos\":1e300,\"fallos_total\":-5e300}"));
    // The bounds show in the results: 1e300 failures become 1000000000, and a total of -5e300
    // becomes 0.
    EXPECT_EQ(m.En(0).fallos, 1000000000);
    EXPECT_EQ(m.En(0).fallosTotal, 0);
}

// The text goes through the station's own JSON writer and back, with a quote, a tab, a backslash
// and a two-byte UTF-8 letter in it, so writer and reader are held to the same escapes.
TEST(ModeloAula, TextosConEscapesSeLeenEnteros) {
    TModeloAula m;
    publicacion::TResumenLinea l;
    l.ultimoFallo = "Eco \"@00SC02\"\tdel aut\xC3\xB3mata \\ fin";
    m.Aplicar("plcmon/st1/linea", B(JsonLinea(l)));
    ASSERT_EQ(m.Cuenta(), 1);
    EXPECT_EQ(m.En(0).ultimoFallo, QString::fromUtf8("Eco \"@00SC02\"\tdel aut\xC3\xB3mata \\ fin"));
    // Spaces and another order of keys, as any JSON writer may put them.
    m.Aplicar("plcmon/st2/estado",
              B(" { \"sondeando\" : false , \"en_linea\" : true, \"puerto\":\"COM3\" } "));
    // Indice is negative for a station the model does not have, and En must not be asked with
    // that, hence the check before the two lines below.
    ASSERT_GE(m.Indice("st2"), 0);
    EXPECT_EQ(m.En(m.Indice("st2")).puerto, "COM3");
    EXPECT_TRUE(m.En(m.Indice("st2")).enLinea);
}

// Red needs all three together: port open, no polling, and failures in the summary. While it
// polls, a station is green even with 3 recent failures, and with the port closed its 5 old
// failures count for nothing. With no summary there is no proof of failure, so it stays amber.
TEST(ModeloAula, FallandoYSinSondeoSeDistinguen) {
    const struct {
        const char* nombre;
        bool abierto;
        bool sondeando;
        int fallos; // -1: no summary
        Semaforo color;
    } casos[] = {
        {"sondea", true, true, 0, Semaforo::Verde},
        {"sondea aunque hubo un fallo", true, true, 3, Semaforo::Verde},
        {"sus sondeos fallan", true, false, 5, Semaforo::Rojo},
        {"puerto abierto sin sondear", true, false, 0, Semaforo::Ambar},
        {"aun sin resumen", true, false, -1, Semaforo::Ambar},
        {"puerto cerrado", false, false, 5, Semaforo::Ambar},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TModeloAula m;
        // Filled in by hand because Estado leaves the port open, and here the port is one of the
        // things that vary.
        TEstadoEstacion e;
        e.enLinea = true;
        e.abierto = c.abierto;
        e.sondeando = c.sondeando;
        m.Aplicar("plcmon/st1/estado", B(JsonEstado(e)));
        // -1 sends no summary at all, which is a different case from a summary with zero failures.
        if (c.fallos >= 0) {
            m.Aplicar("plcmon/st1/linea", B(Linea(c.fallos)));
        }
        EXPECT_EQ(Color(m.En(0)), c.color);
    }
}

// Anyone may flood the broker with retained states; a bound is kept for
// memory, but the flood cannot hide a station that publishes after it, and
// what is left out is counted and named.
TEST(ModeloAula, UnaInundacionDeRetenidosNoEscondeAUnaEstacionQuePublica) {
    // The model is first filled past its limit with stations that speak once, then a real one
    // arrives, then a second flood tries to push that one out.
    TModeloAula m;
    const int flood = TModeloAula::kMaxEstaciones + 100;
    for (int i = 0; i < flood; ++i) {
        m.Aplicar(QStringLiteral("plcmon/falsa%1/estado").arg(i), B(Estado(true, true)));
    }
    EXPECT_EQ(m.Cuenta(), TModeloAula::kMaxEstaciones);
    // The first kMaxEstaciones stations have a place and the 100 after them are counted as left
    // out.
    EXPECT_EQ(m.FueraCuenta(), 100u);
    m.Aplicar("plcmon/st1/estado", B(Estado(true, true)));
    ASSERT_GE(m.Indice("st1"), 0);
    EXPECT_EQ(m.Cuenta(), TModeloAula::kMaxEstaciones);
    // The model was full, so st1 takes the place of one of the flood's stations: the count inside
    // stays the same and the one left out goes from 100 to 101.
    EXPECT_EQ(m.FueraCuenta(), 101u);
    ASSERT_FALSE(m.FueraNombres().empty());
    // The last name on the list is the station that has just lost its place, and it is not st1.
    EXPECT_TRUE(m.FueraNombres().back().startsWith("falsa"));
    // The list of names has its own limit. The counter goes on beyond it, so the two sizes need
    // not agree.
    EXPECT_LE(int(m.FueraNombres().size()), TModeloAula::kNombresFuera);
    // A second flood: the station that keeps publishing stays.
    for (int i = 0; i < flood; ++i) {
        m.Aplicar(QStringLiteral("plcmon/otra%1/estado").arg(i), B(Estado(true, true)));
        if (i % 500 == 0) {
            // One message in each 500 from the flood is enough to keep the place. The image
            // carries i as its time, so the end of the test can tell which was the last one taken.
            m.Aplicar("plcmon/st1/es", B(JsonES({}, i)));
        }
    }
    ASSERT_GE(m.Indice("st1"), 0);
    // The last multiple of 500 the loop reached. If flood were 1100, the last i would be 1099 and
    // the result 1099 - 99 = 1000. It shows that the late images were applied, not just that the
    // station survived.
    EXPECT_EQ(m.En(m.Indice("st1")).tImagen, flood - 1 - (flood - 1) % 500);
}

// The group is part of the station's name, so the three called st1 are three stations. Groups sort
// naturally, aula2 before aula10, and stations without a group go last, although one of them
// arrived second here. The list of groups leaves out the empty one.
TEST(ModeloAula, GruposEnSuPropioNivelDeTema) {
    TModeloAula m;
    m.Aplicar("plcmon/aula2/st1/estado", B(Estado(true, true)));
    m.Aplicar("plcmon/st1/estado", B(Estado(true, false)));
    m.Aplicar("plcmon/aula10/st1/es", B(JsonES({}, 5)));
    m.Aplicar("plcmon/aula2/st3/linea", B(Linea(1)));
    QStringList nombres;
    for (int i = 0; i < m.Cuenta(); ++i) {
        nombres << m.En(i).nombre + "=" + m.En(i).grupo;
    }
    EXPECT_EQ(nombres, QStringList({"aula2/st1=aula2", "aula2/st3=aula2", "aula10/st1=aula10", "st1="}));
    EXPECT_EQ(m.Grupos(), QStringList({"aula2", "aula10"}));
    // The two stations end in the same name but have different states, so a mix-up between them
    // would show here.
    EXPECT_TRUE(m.En(m.Indice("aula2/st1")).sondeando);
    EXPECT_FALSE(m.En(m.Indice("st1")).sondeando);
}

TEST(ModeloAula, UnEstadoRepetidoNoCambiaNada) {
    TModeloAula m;
    m.Aplicar("plcmon/st1/estado", B(Estado(true, true)));
    // A copy of the counter, taken before the repeat; reading it afterwards would compare the
    // station with itself.
    const std::uint64_t cambios = m.En(0).cambios;
    // A repeat is reported in the same way as a refused message, so Ninguna means that nothing
    // changed, not that the message was bad.
    EXPECT_EQ(m.Aplicar("plcmon/st1/estado", B(Estado(true, true))).hoja, TModeloAula::Hoja::Ninguna);
    EXPECT_EQ(m.En(0).cambios, cambios);
    EXPECT_NE(m.Aplicar("plcmon/st1/estado", B(Estado(true, false))).hoja, TModeloAula::Hoja::Ninguna);
    EXPECT_GT(m.En(0).cambios, cambios);
}

// The broker sends every will as it stops: those just before the loss are
// taken back; a station that left earlier stays gone.
TEST(ModeloAula, LasVoluntadesDelFinDelBrokerSeDeshacen) {
    // The last argument of Aplicar is the time of arrival, on the same clock as the first argument
    // of DeshacerFinDelBroker.
    TModeloAula m;
    m.Aplicar("plcmon/st1/estado", B(Estado(true, true)), 0);
    m.Aplicar("plcmon/st2/estado", B(Estado(true, false)), 0);
    m.Aplicar("plcmon/st3/estado", B(Estado(true, true)), 0);
    m.Aplicar("plcmon/st3/estado", B(Estado(false, false)), 1000); // left long before
    m.Aplicar("plcmon/st1/estado", B(Estado(false, false)), 9900);
    m.Aplicar("plcmon/st2/estado", B(Estado(false, false)), 9950);
    // Takes back the wills that came within 2000 of the loss at 10000. Those at 9900 and 9950 fall
    // inside, the one at 1000 does not.
    m.DeshacerFinDelBroker(10000, 2000);
    EXPECT_EQ(Color(m.En(m.Indice("st1"))), Semaforo::Verde);
    // Amber, not green: each station gets back the state it had before its will, and st2 was not
    // polling.
    EXPECT_EQ(Color(m.En(m.Indice("st2"))), Semaforo::Ambar);
    EXPECT_EQ(Color(m.En(m.Indice("st3"))), Semaforo::Gris);
    // When the broker is back, its retained state is read again.
    EXPECT_NE(m.Aplicar("plcmon/st1/estado", B(Estado(false, false)), 20000).hoja,
              TModeloAula::Hoja::Ninguna);
    // The same off-line state that was undone is applied anew and holds this time. The model must
    // not take it for a repeat of the will it has already seen.
    EXPECT_EQ(Color(m.En(m.Indice("st1"))), Semaforo::Gris);
}

// Each topic has its own bound. Images queue up to kPorTema and the oldest fall out, because they
// make up the history; of the states just the last is kept, because an older one says nothing
// more.
TEST(Buzon, AcotadoYGanaLoUltimo) {
    TBuzon b;
    for (int i = 0; i < 10000; ++i) {
        b.Poner("plcmon/st1/es", JsonES({}, i));
        // The payload is a bare number, not a state: the mailbox carries payloads without reading
        // them and sorts by topic alone.
        b.Poner("plcmon/st1/estado", std::to_string(i));
    }
    // One byte over the largest payload; the loop below checks that it never comes out.
    b.Poner("plcmon/st1/linea", std::string(TBuzon::kCargaMaxima + 1, 'x'));
    const std::vector<TMensajeBroker> v = b.Tomar();
    std::vector<std::string> es;
    std::vector<std::string> estado;
    for (const TMensajeBroker& m : v) {
        EXPECT_NE(m.tema, "plcmon/st1/linea");
        (m.tema.ends_with("/es") ? es : estado).push_back(m.carga);
    }
    ASSERT_EQ(es.size(), TBuzon::kPorTema);
    EXPECT_EQ(es.back(), JsonES({}, 9999));
    // The images kept are the last ones, in order and without gaps at the ends. If kPorTema were
    // 100, they would run from 9900 to 9999.
    EXPECT_EQ(es.front(), JsonES({}, 10000 - int(TBuzon::kPorTema)));
    EXPECT_EQ(estado, std::vector<std::string>({"9999"}));
    // Tomar hands over what there is and leaves the mailbox empty, so no message is taken twice.
    EXPECT_TRUE(b.Tomar().empty());
}

// An MQTT 5 PUBLISH: type and flags, remaining length, topic, properties, payload.
std::string Publish(const std::string& tema, const std::string& carga, unsigned char tipo = 0x30,
                    const std::string& propiedades = "") {
    // The body is built first because the length that goes in front of it counts the topic, the
    // properties and the payload together.
    std::string cuerpo;
    // The topic's length takes two bytes, the high one first, as MQTT writes its strings.
    cuerpo += char(tema.size() >> 8);
    cuerpo += char(tema.size() & 255);
    cuerpo += tema;
    // One byte is enough for the length of the properties while they stay under 128 bytes; longer
    // ones would need the same coding as the packet's length below.
    cuerpo += char(propiedades.size());
    cuerpo += propiedades;
    cuerpo += carga;
    std::string p(1, char(tipo));
    std::size_t largo = cuerpo.size();
    // Seven bits to a byte, the lowest first, with the top bit set while more follow. For the
    // 300-byte payload on plcmon/st2/estado the body is 2 + 17 + 1 + 300 = 320 bytes: 320 % 128 is
    // 64 with 2 left over, so the bytes are 0xC0 and 0x02. The loop runs at least once, as a
    // length of zero still takes a byte.
    do {
        unsigned char b = largo % 128;
        largo /= 128;
        p += char(largo > 0 ? b | 128 : b);
    } while (largo > 0);
    return p + cuerpo;
}

// The subscriber reads the stations' messages itself, a run at a time; it
// must take exactly the whole QoS 0 PUBLISH packets in front and leave
// everything else to the library, byte for byte.
TEST(Suscriptor, LeePublicacionesEnterasYDejaElRestoALaBiblioteca) {
    const std::string a = Publish("plcmon/st1/es", "{\"t\":1}");
    const std::string b = Publish("plcmon/st2/estado", std::string(300, 'x')); // a two-byte length
    // One property of two bytes, an identifier and its value. The reader has to step over them by
    // their length, or they would appear at the front of the payload.
    const std::string conPropiedades = Publish("plcmon/st3/es", "c", 0x30, std::string("\x01\x01", 2));
    const std::string retenido = Publish("plcmon/st4/estado", "r", 0x31);
    const std::string qos1 = Publish("plcmon/st5/es", "q", 0x32);
    // The length is given because the second byte is a NUL, at which a plain literal would end.
    const std::string pingresp("\xd0\x00", 2);
    // An empty topic stands for one agreed on earlier in the connection, which a reader of single
    // packets cannot resolve.
    const std::string alias = Publish("", "sin tema");
    std::string nul = Publish("plcmon/s\x01", "n");
    // Two bytes of type and length, two of topic length and eight of "plcmon/s" come before it.
    // The \x01 kept the place, so the lengths written by Publish already count this byte.
    nul[2 + 2 + 8] = '\0'; // the topic's last byte
    // tomados is how many bytes the reader must claim from the front, and temas the topics it must
    // hand over, in order.
    struct Caso {
        const char* nombre;
        std::string datos;
        std::size_t tomados;
        std::vector<std::string> temas;
    };
    // Reading stops at the first packet that is not for this reader, even with a good one behind
    // it, so alias + a claims 0 bytes. The malformed ones are written out by hand: in 30 03 00 09
    // 78 three bytes remain but the topic claims nine, and in 30 05 00 01 78 09 79 the properties
    // claim nine with one byte left. A length in MQTT has four bytes at most.
    const std::vector<Caso> casos = {
        {"two whole, then a ping's answer",
         a + b + pingresp,
         a.size() + b.size(),
         {"plcmon/st1/es", "plcmon/st2/estado"}},
        {"properties skipped, retained taken",
         conPropiedades + retenido,
         conPropiedades.size() + retenido.size(),
         {"plcmon/st3/es", "plcmon/st4/estado"}},
        {"QoS 1 needs an answer: the library's", a + qos1 + a, a.size(), {"plcmon/st1/es"}},
        {"the next one not whole yet", a + b.substr(0, b.size() - 1), a.size(), {"plcmon/st1/es"}},
        {"only the first byte of a length", a + b.substr(0, 2), a.size(), {"plcmon/st1/es"}},
        {"a topic alias", alias + a, 0, {}},
        {"a NUL in the topic", nul, 0, {}},
        {"a length of five bytes", std::string("\x30\xff\xff\xff\xff\x01", 6) + a, 0, {}},
        {"topic longer than the packet", std::string("\x30\x03\x00\x09x", 5), 0, {}},
        {"properties longer than the packet", std::string("\x30\x05\x00\x01x\x09y", 7), 0, {}},
        {"nothing", "", 0, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The callback gets views into the input, so the topics are copied into strings of their
        // own.
        std::vector<std::string> temas;
        const std::size_t n = LeerPublicaciones(
            reinterpret_cast<const unsigned char*>(c.datos.data()), c.datos.size(), 64 * 1024,
            [&](std::string_view tema, std::string_view) { temas.emplace_back(tema); });
        // The number matters as much as the topics: the rest is the library's from this byte on,
        // so one too many or too few would put it in the middle of a packet.
        EXPECT_EQ(n, c.tomados);
        EXPECT_EQ(temas, c.temas);
    }
    // The payload whole, properties not in it.
    std::string carga;
    // The packet with properties again, this time for its payload: a reader that missed them would
    // give three or more bytes here instead of "c".
    LeerPublicaciones(reinterpret_cast<const unsigned char*>(conPropiedades.data()), conPropiedades.size(),
                      64 * 1024, [&](std::string_view, std::string_view c) { carga = c; });
    EXPECT_EQ(carga, "c");
    // Larger than asked for: not read here (the caller refuses it unread).
    const std::string grande = Publish("plcmon/st1/es", std::string(70 * 1024, 'g'));
    EXPECT_EQ(LeerPublicaciones(reinterpret_cast<const unsigned char*>(grande.data()), grande.size(),
                                64 * 1024, [](std::string_view, std::string_view) {}),
              0u);
}

// Each test gets its own mailbox and plays the subscriber by putting messages in it. The window is
// built on that same mailbox, and as a local of the test it goes before the member does.
class VentanaAula : public ::testing::Test {
  protected:
    TBuzon m_buzon;
};

TEST_F(VentanaAula, DobleClicAbreLasSenalesDeEsaEstacion) {
    TVentanaAula v(m_buzon, nullptr);
    v.resize(1000, 600);
    v.show();
    // The tiles' places and the clicks on them need a window that is really on screen, so the test
    // waits for that before it uses RectTile.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (const char* n : {"st3", "st1", "st2"}) {
        m_buzon.Poner(std::string("plcmon/") + n + "/estado", Estado(true, true));
    }
    link::TImagenES img;
    for (int k = 0; k < 40; ++k) {
        // The belt changes with each image, so the 40 images hold 39 changes for the diagram to
        // find.
        img.SalidaCinta = k % 2 != 0;
        m_buzon.Poner("plcmon/st2/es", JsonES(img, 1000 + 20 * k));
    }
    // Takes the mail now instead of waiting for the window's own tick, so the checks below do not
    // depend on timing.
    v.Refrescar();
    ASSERT_EQ(v.Modelo().Cuenta(), 3);
    // The stations arrived as st3, st1, st2, but the tiles follow the sorted order, which makes
    // tile 1 the one of st2.
    ASSERT_EQ(v.Modelo().En(1).nombre, "st2");

    const QPoint centro = v.Vista()->RectTile(1).center();
    QTest::mouseDClick(v.Vista(), Qt::LeftButton, {}, centro);
    TDialogoSenales* d = v.Dialogo("st2");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(v.Dialogo("st1"), nullptr);
    EXPECT_TRUE(d->windowTitle().contains("st2"));
    // The recent past is there at once, and what comes later follows.
    const std::size_t antes = d->Diagrama()->Cambios();
    // These changes came before the dialog existed, so they can come from nothing but the history
    // kept in the model.
    EXPECT_GE(antes, 2u);
    for (int k = 40; k < 60; ++k) {
        // The alternation goes on from the last image, number 39 with the belt on, so image 40 is
        // a change already.
        img.SalidaCinta = k % 2 != 0;
        m_buzon.Poner("plcmon/st2/es", JsonES(img, 1000 + 20 * k));
    }
    v.Refrescar();
    EXPECT_GT(d->Diagrama()->Cambios(), antes);

    // A second double click brings the same window back, not another.
    QTest::mouseDClick(v.Vista(), Qt::LeftButton, {}, centro);
    // The same pointer, not just a dialog for the same station.
    EXPECT_EQ(v.Dialogo("st2"), d);
    // Between the tiles nothing opens.
    QTest::mouseDClick(v.Vista(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(v.Dialogo("st1"), nullptr);
    EXPECT_EQ(v.Dialogo("st3"), nullptr);
}

// Checks colours in the painted tile, so the positions below repeat the tile's layout: moving or
// resizing the lamps there means changing them here.
TEST_F(VentanaAula, LasLamparasDelTileSiguenALasEntradas) {
    TVentanaAula v(m_buzon, nullptr);
    v.resize(800, 400);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    m_buzon.Poner("plcmon/st1/estado", Estado(true, true));
    link::TImagenES img;
    img.EntradaA0 = true; // A0 green, the other four red
    m_buzon.Poner("plcmon/st1/es", JsonES(img, 1));
    v.Refrescar();
    const QRect r = v.Vista()->RectTile(0);
    // The lamp's centre, as placed on a tile of the usual size and scaled
    // with it (the window is large for one tile).
    const double e = v.Vista()->Escala();
    // Makes sure the tile is really enlarged; at scale 1 the positions below would prove nothing
    // about the scaling.
    EXPECT_GT(e, 1.0);
    // Lamps are 16 wide, 37 apart, the first at 14 and all at height 50, times the scale. At 1.5,
    // lamp 1 starts at 51 * 1.5 = 76.5, rounded to 77, and with a radius of 12 its centre is at
    // 89, 87. The tile is grabbed anew for each reading, so the colour is the one after the last
    // Refrescar.
    auto colorLampara = [&](int k) {
        const QImage im = v.Vista()->grab(r).toImage();
        const int radio = int(std::lround(16 * e)) / 2;
        return im.pixelColor(int(std::lround((14 + k * 37) * e)) + radio, int(std::lround(50 * e)) + radio);
    };
    EXPECT_EQ(colorLampara(0), QColor(0, 255, 0));
    for (int k = 1; k < 5; ++k) {
        EXPECT_EQ(colorLampara(k), QColor(255, 0, 0)) << k;
    }
    EXPECT_EQ(colorLampara(5), QColor(Qt::white)); // no input bit: never lit

    // Polling fails, then its will fires: what is left is no longer current.
    for (bool enLinea : {true, false}) {
        SCOPED_TRACE(enLinea);
        // No new image is sent, so A0 is still on in the last one; the grey comes from the state
        // alone. In both rounds the station is not polling, and just its being on line changes.
        m_buzon.Poner("plcmon/st1/estado", Estado(enLinea, false));
        v.Refrescar();
        EXPECT_EQ(colorLampara(0), QColor(200, 200, 200));
    }
}

// Stations publishing far faster than the screen: the window takes all of it
// in one tick, and the mailbox stays bounded in between.
TEST_F(VentanaAula, TreintaEstacionesEnUnTick) {
    // 3000 messages wait in the mailbox before the window looks at it once.
    TVentanaAula v(m_buzon, nullptr);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    link::TImagenES img;
    for (int k = 0; k < 100; ++k) {
        for (int s = 0; s < 30; ++s) {
            img.SalidaCinta = k % 2 != 0;
            m_buzon.Poner("plcmon/st" + std::to_string(s) + "/es", JsonES(img, k));
        }
    }
    v.Refrescar();
    ASSERT_EQ(v.Modelo().Cuenta(), 30);
    for (int s = 0; s < 30; ++s) {
        EXPECT_EQ(v.Modelo().En(s).tImagen, 99);
        // All 100 images of each station are in its history, not just the last: the mailbox has to
        // hold at least that many for a topic between two ticks.
        EXPECT_EQ(v.Modelo().En(s).historia.size(), 100u);
    }
}

// A station that is on line, with its port and its polling chosen by the caller. Estado cannot
// give the closed port.
std::string EstadoAbierto(bool abierto, bool sondeando) {
    TEstadoEstacion e;
    e.enLinea = true;
    e.abierto = abierto;
    e.sondeando = sondeando;
    e.puerto = "COM2";
    return JsonEstado(e);
}

// The colour of the tile's border, just inside it.
QColor Borde(TVentanaAula& v, int indice) {
    const QRect r = v.Vista()->RectTile(indice);
    // The middle of the top edge, one pixel down, where the border is straight and no text or lamp
    // lies over it.
    return v.Vista()->grab(r).toImage().pixelColor(r.width() / 2, 1);
}

// The window keeps the size it opens with, as that size is what is being tested; a resize here
// would make the test empty.
TEST_F(VentanaAula, CincoEstacionesCabenAlAbrirse) {
    TVentanaAula v(m_buzon, nullptr);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (int s = 1; s <= 5; ++s) {
        m_buzon.Poner("plcmon/st" + std::to_string(s) + "/estado", Estado(true, true));
    }
    v.Refrescar();
    // Gives the event loop time to lay the view out again for the five new tiles.
    QTest::qWait(50);
    ASSERT_EQ(v.Modelo().Cuenta(), 5);
    // Every tile whole inside what the window shows, no scrolling.
    const QWidget* ventana = v.Vista()->parentWidget(); // the scroll area's viewport
    for (int i = 0; i < 5; ++i) {
        // RectTile speaks in the view's coordinates, so the corner is moved to the viewport's,
        // where the visible part is the rectangle itself.
        const QRect r(v.Vista()->mapTo(ventana, v.Vista()->RectTile(i).topLeft()),
                      v.Vista()->RectTile(i).size());
        EXPECT_TRUE(ventana->rect().contains(r))
            << i << " " << r.x() << "," << r.y() << " in " << ventana->width() << "x" << ventana->height();
    }
    // Rows would also fit five stations without scrolling, so it has to be said apart that these
    // are still tiles.
    EXPECT_FALSE(v.Vista()->Filas()) << v.width() << "x" << v.height() << " viewport " << ventana->width()
                                     << "x" << ventana->height() << " needs "
                                     << v.Vista()->AltoPara(ventana->width(), false);
}

TEST_F(VentanaAula, FallandoYSinSondeoSeVenDistintos) {
    TVentanaAula v(m_buzon, nullptr);
    v.resize(900, 500);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    // Three stations that do not poll: st1 with 25 failures, st2 with none, and st3 with its port
    // closed and no summary. The first is failing and the other two are merely idle, which gives
    // the counts of 1 and 2 in the summary line.
    m_buzon.Poner("plcmon/st1/estado", EstadoAbierto(true, false));
    m_buzon.Poner("plcmon/st1/linea", Linea(25));
    m_buzon.Poner("plcmon/st2/estado", EstadoAbierto(true, false));
    m_buzon.Poner("plcmon/st2/linea", Linea(0));
    m_buzon.Poner("plcmon/st3/estado", EstadoAbierto(false, false));
    v.Refrescar();
    ASSERT_EQ(v.Modelo().Cuenta(), 3);
    EXPECT_EQ(Color(v.Modelo().En(0)), Semaforo::Rojo);
    EXPECT_EQ(Color(v.Modelo().En(1)), Semaforo::Ambar);
    EXPECT_NE(Borde(v, 0), Borde(v, 1));
    // An idle open port and a closed one look the same from afar; the border tells failing from
    // idle and nothing finer.
    EXPECT_EQ(Borde(v, 1), Borde(v, 2));
    EXPECT_TRUE(v.Resumen()->text().contains("1 con fallos"));
    EXPECT_TRUE(v.Resumen()->text().contains("2 sin sondeo"));
}

// Sixty stations in a small window: the one that turns bad at the end is in
// the attention line at once, and a click on its name brings its tile.
TEST_F(VentanaAula, UnaEstacionQueFallaFueraDeLaVistaSeNombra) {
    TVentanaAula v(m_buzon, nullptr);
    // Tiles on request, since the automatic view could turn sixty stations into rows and bring the
    // last ones into sight.
    v.SetDisposicion(TVentanaAula::Disposicion::Mosaico);
    v.resize(700, 450);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (int s = 1; s <= 60; ++s) {
        m_buzon.Poner("plcmon/st" + std::to_string(s) + "/estado", EstadoAbierto(true, true));
    }
    v.Refrescar();
    EXPECT_FALSE(v.Atencion()->isVisible());
    EXPECT_TRUE(v.Resumen()->text().contains("60 estaciones"));
    m_buzon.Poner("plcmon/st58/estado", EstadoAbierto(true, false));
    // Both messages are needed: the state alone would make it amber, and the summary turns it red.
    m_buzon.Poner("plcmon/st58/linea", Linea(10));
    v.Refrescar();
    ASSERT_TRUE(v.Atencion()->isVisible());
    EXPECT_TRUE(v.Atencion()->text().contains("st58")) << v.Atencion()->text().toStdString();
    EXPECT_TRUE(v.Atencion()->toolTip().contains("st58"));
    EXPECT_TRUE(v.Resumen()->text().contains("1 con fallos"));
    const int i = v.Modelo().Indice("st58");
    // The view's parent is the viewport and the viewport's parent is the scroll area; the cast
    // gives null if another widget ever comes between them, and the test stops.
    auto* area = qobject_cast<QScrollArea*>(v.Vista()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    // A tile counts as visible when any part of it shows. TodasALaVista asks for more, the whole
    // tile.
    auto visible = [&] {
        const QRect r = v.Vista()->RectTile(i);
        return QRect(v.Vista()->mapTo(area->viewport(), r.topLeft()), r.size())
            .intersects(area->viewport()->rect());
    };
    // The tile has to be out of sight first, or finding it in sight after the click would prove
    // nothing.
    EXPECT_FALSE(visible());
    // The signal is sent directly, without finding the link's place in the text. Its argument is
    // the station's name.
    emit v.Atencion()->linkActivated("st58");
    EXPECT_EQ(v.Vista()->Actual(), i);
    EXPECT_TRUE(visible());

    // Problems first: its tile is the first one.
    v.ProblemasPrimero()->setChecked(true);
    ASSERT_FALSE(v.Vista()->Visibles().empty());
    // Visibles gives model indices in the order shown. The model itself is not reordered, so i is
    // still the index of st58.
    EXPECT_EQ(v.Vista()->Visibles().front(), i);
}

TEST_F(VentanaAula, SinBrokerSeDiceYCadaTileGuardaSuUltimoEstado) {
    TEstadoBroker broker{"Conectado", true, 1};
    // The window asks this function for the broker's state and the lambda holds the variable by
    // reference, so assigning to broker is all it takes to lose the connection or bring it back.
    TVentanaAula v(m_buzon, [&] { return broker; });
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    m_buzon.Poner("plcmon/st1/estado", Estado(true, true));
    m_buzon.Poner("plcmon/st2/estado", EstadoAbierto(true, false));
    v.Refrescar();
    EXPECT_FALSE(v.AvisoBroker()->isVisible());
    EXPECT_FALSE(v.Vista()->Desconocida(v.Modelo().En(0)));
    // The broker stops: it sends the wills, then the connection goes.
    m_buzon.Poner("plcmon/st1/estado", Estado(false, false));
    m_buzon.Poner("plcmon/st2/estado", Estado(false, false));
    // The wills are applied in a tick of their own while the connection still looks good. The loss
    // is seen in the next one, and must undo what is already in the model.
    v.Refrescar();
    broker = {"Sin conexión", false, 1};
    v.Refrescar();
    EXPECT_TRUE(v.AvisoBroker()->isVisible());
    EXPECT_TRUE(v.AvisoBroker()->text().contains("broker"));
    // The colours from before the wills are back, while Desconocida marks them as old: what was
    // last known and whether it still holds are kept apart.
    EXPECT_EQ(Color(v.Modelo().En(0)), Semaforo::Verde);
    EXPECT_EQ(Color(v.Modelo().En(1)), Semaforo::Ambar);
    EXPECT_TRUE(v.Vista()->Desconocida(v.Modelo().En(0)));
    EXPECT_TRUE(v.Resumen()->text().contains("últimos estados conocidos"));
    // Back: a station is known again once this connection brought its state.
    broker = {"Conectado", true, 2};
    // The same state the tile already shows, so the model sees no change. It must count as news
    // from connection 2 all the same, or the station would stay unknown.
    m_buzon.Poner("plcmon/st1/estado", Estado(true, true));
    v.Refrescar();
    EXPECT_FALSE(v.AvisoBroker()->isVisible());
    EXPECT_FALSE(v.Vista()->Desconocida(v.Modelo().En(0)));
    // Being connected again is not enough: st2 has sent nothing yet on this connection.
    EXPECT_TRUE(v.Vista()->Desconocida(v.Modelo().En(1)));
}

TEST_F(VentanaAula, TecladoYDescripcionCompleta) {
    TVentanaAula v(m_buzon, nullptr);
    v.SetDisposicion(TVentanaAula::Disposicion::Mosaico);
    v.resize(820, 600);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (int s = 1; s <= 6; ++s) {
        m_buzon.Poner("plcmon/st" + std::to_string(s) + "/estado", EstadoAbierto(true, true));
    }
    publicacion::TResumenLinea l;
    // Long enough not to fit in a tile, which the tooltip check at the end relies on.
    l.ultimoFallo = "El autómata respondió con el código de fin 13 tras una espera muy larga en COM2";
    m_buzon.Poner("plcmon/st5/linea", JsonLinea(l));
    v.Refrescar();
    QTest::qWait(20); // the layout of the new size
    // Asked of the view instead of written as a number, because it depends on the width the layout
    // gave it. The moves below reach tile 2 + columnas, and with six tiles that allows three
    // columns at most.
    const int columnas = v.Vista()->Columnas(v.Vista()->width(), false);
    ASSERT_GE(columnas, 2);
    v.activateWindow();
    // The view takes the focus as if by the Tab key, which puts the keyboard on the first tile.
    v.Vista()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    EXPECT_EQ(v.Vista()->Actual(), 0);
    // With three columns the keys go from 0 right to 1, down to 4, on with Tab to 5 and back left
    // to 4, where Return opens the dialog. Tab moves between tiles here and does not leave the
    // view.
    QTest::keyClick(v.Vista(), Qt::Key_Right);
    QTest::keyClick(v.Vista(), Qt::Key_Down);
    EXPECT_EQ(v.Vista()->Actual(), 1 + columnas) << columnas << " " << v.Vista()->width();
    QTest::keyClick(v.Vista(), Qt::Key_Tab);
    EXPECT_EQ(v.Vista()->Actual(), 2 + columnas);
    QTest::keyClick(v.Vista(), Qt::Key_Left);
    QTest::keyClick(v.Vista(), Qt::Key_Return);
    const QString nombre = v.Modelo().En(1 + columnas).nombre;
    ASSERT_NE(v.Dialogo(nombre), nullptr) << nombre.toStdString();

    // The tile's failure is cut; its tooltip has it whole.
    const QRect r = v.Vista()->RectTile(v.Modelo().Indice("st5"));
    // The event is sent directly, so the test does not wait for the mouse to rest over the tile.
    QHelpEvent ayuda(QEvent::ToolTip, r.center(), v.Vista()->mapToGlobal(r.center()));
    QApplication::sendEvent(v.Vista(), &ayuda);
    EXPECT_TRUE(QToolTip::text().contains(QString::fromStdString(l.ultimoFallo)))
        << QToolTip::text().toStdString();
}

// The keyboard's tile stays on its station while stations appear before it,
// the order changes or the broker goes and its wills are taken back.
TEST_F(VentanaAula, ElFocoSigueASuEstacionAlRehacerse) {
    int conexiones = 1;
    bool conectado = true;
    // Both variables are held by reference, so changing conectado later is seen at the window's
    // next tick.
    TVentanaAula v(m_buzon, [&] { return TEstadoBroker{"x", conectado, conexiones}; });
    v.SetDisposicion(TVentanaAula::Disposicion::Mosaico);
    v.resize(900, 600);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (const char* n : {"st5", "st6", "st7", "st8"}) {
        m_buzon.Poner(std::string("plcmon/") + n + "/estado", Estado(true, true));
    }
    v.Refrescar();
    v.activateWindow();
    v.Vista()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    // Two steps from tile 0 lead to tile 2, which is st7 among st5 to st8.
    QTest::keyClick(v.Vista(), Qt::Key_Right);
    QTest::keyClick(v.Vista(), Qt::Key_Right);
    // The focus is kept as an index and compared here by name, since the index may rightly change.
    // It is empty when no tile has the focus.
    auto actual = [&] {
        return v.Vista()->Actual() < 0 ? QString() : v.Modelo().En(v.Vista()->Actual()).nombre;
    };
    ASSERT_EQ(actual(), "st7");

    // New stations sort before it: its index moves, the focus does not.
    m_buzon.Poner("plcmon/st1/estado", Estado(true, true));
    m_buzon.Poner("plcmon/st2/estado", Estado(true, true));
    // Two stations now sort before st7, so its index goes from 2 to 4.
    v.Refrescar();
    ASSERT_EQ(v.Modelo().Cuenta(), 6);
    EXPECT_EQ(actual(), "st7");
    // Problems first reorders the tiles.
    v.ProblemasPrimero()->setChecked(true);
    // Being on line without polling is already a problem for this order, so st8 goes to the front
    // without any failures.
    m_buzon.Poner("plcmon/st8/estado", Estado(true, false));
    v.Refrescar();
    EXPECT_EQ(v.Modelo().En(v.Vista()->Visibles().front()).nombre, "st8");
    EXPECT_EQ(actual(), "st7");
    // The broker stops: every will comes, then the loss; the wills are undone.
    for (const char* n : {"st1", "st2", "st5", "st6", "st7"}) {
        m_buzon.Poner(std::string("plcmon/") + n + "/estado", Estado(false, false));
    }
    // A tick with the wills applied and the connection still up, then one with the loss: the tiles
    // may be rearranged in both, and the focus has to last through the two.
    v.Refrescar();
    conectado = false;
    v.Refrescar();
    EXPECT_EQ(actual(), "st7");
    // Its station gone from the view (another group shown): the first one.
    m_buzon.Poner("plcmon/aula1/st1/estado", Estado(true, true));
    v.Refrescar();
    // Leaves st7 out of the view, though not out of the model, so the focus has to go somewhere:
    // to the first tile shown.
    v.SetGrupo("aula1");
    EXPECT_EQ(actual(), "aula1/st1");
}

// Every tile shown whole inside the scroll area's viewport.
bool TodasALaVista(TVentanaAula& v) {
    // The view's parent is the scroll area's viewport, and its rectangle is the part that can be
    // seen.
    const QWidget* caja = v.Vista()->parentWidget();
    for (int i : v.Vista()->Visibles()) {
        const QRect r(v.Vista()->mapTo(caja, v.Vista()->RectTile(i).topLeft()),
                      v.Vista()->RectTile(i).size());
        // contains, not intersects: a tile cut at the edge is enough to answer false.
        if (!caja->rect().contains(r)) {
            return false;
        }
    }
    return true;
}

// The tiles grow and shrink with the window so that all of them are seen;
// below the smallest readable tile the automatic view takes the rows, and
// the teacher's own choice of tiles or rows stays whatever the size.
TEST_F(VentanaAula, LosTilesSiguenALaVentanaHastaLasFilas) {
    TVentanaAula v(m_buzon, nullptr);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (int s = 1; s <= 20; ++s) {
        m_buzon.Poner("plcmon/st" + std::to_string(s) + "/estado", Estado(true, true));
    }
    v.Refrescar();
    double anterior = 0;
    bool huboFilas = false;
    bool huboTiles = false;
    // Fifteen windows from 500 by 281 to 1900 by 1068, each larger than the one before, so going
    // from rows to tiles may happen once and never back.
    for (int ancho = 500; ancho <= 1900; ancho += 100) {
        v.resize(ancho, ancho * 9 / 16);
        QTest::qWait(10);
        SCOPED_TRACE(ancho);
        if (v.Vista()->Filas()) {
            EXPECT_FALSE(huboTiles) << "rows again in a larger window";
            huboFilas = true;
            continue;
        }
        huboTiles = true;
        const double e = v.Vista()->Escala();
        EXPECT_GE(e, TVistaAula::kEscalaMinima);
        EXPECT_LE(e, TVistaAula::kEscalaMaxima);
        // A larger window never gives smaller tiles. anterior starts at 0, so the first size with
        // tiles passes.
        EXPECT_GE(e, anterior);
        EXPECT_TRUE(TodasALaVista(v));
        // The width is rounded to a whole pixel in the same way as in the view; another rounding
        // could differ by one.
        EXPECT_EQ(v.Vista()->RectTile(0).width(), int(std::lround(TVistaAula::kAncho * e)));
        anterior = e;
    }
    // Without these two a view stuck in one of its forms would pass, since each branch checks just
    // its own.
    EXPECT_TRUE(huboFilas);
    EXPECT_TRUE(huboTiles);
    EXPECT_GT(anterior, 1.0); // a large window: larger tiles than the usual
    // Some size between where tiles smaller than the usual fit.
    v.resize(1100, 700);
    QTest::qWait(10);
    EXPECT_FALSE(v.Vista()->Filas());
    EXPECT_LT(v.Vista()->Escala(), 1.0);
    EXPECT_TRUE(TodasALaVista(v));

    // Too many for any tile: automatic rows; tiles asked for keep their
    // usual size and scroll; rows asked for stay rows in a large window.
    for (int s = 21; s <= 90; ++s) {
        m_buzon.Poner("plcmon/st" + std::to_string(s) + "/estado", Estado(true, true));
    }
    v.Refrescar();
    QTest::qWait(10);
    EXPECT_TRUE(v.Vista()->Filas());
    v.SetDisposicion(TVentanaAula::Disposicion::Mosaico);
    EXPECT_FALSE(v.Vista()->Filas());
    // Tiles on request do not shrink to fit: they stay at scale 1 and the rest is reached by
    // scrolling, which the next line confirms.
    EXPECT_DOUBLE_EQ(v.Vista()->Escala(), 1.0);
    EXPECT_FALSE(TodasALaVista(v));
    v.SetDisposicion(TVentanaAula::Disposicion::Filas);
    // The largest window is also the hardest case, since the automatic view would be the most
    // inclined to go back to tiles.
    v.resize(1900, 1060);
    QTest::qWait(10);
    EXPECT_TRUE(v.Vista()->Filas());
    EXPECT_EQ(v.Vista()->RectTile(0).height(), TVistaAula::kAltoFila);
}

TEST_F(VentanaAula, UnGrupoOTodosYFilasCompactas) {
    // The group is chosen before any station of it is known, and the choice has to last until they
    // appear.
    TVentanaAula v(m_buzon, nullptr, "aula2");
    v.resize(1000, 700);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    for (int s = 1; s <= 3; ++s) {
        m_buzon.Poner("plcmon/aula1/st" + std::to_string(s) + "/estado", Estado(true, true));
        m_buzon.Poner("plcmon/aula2/st" + std::to_string(s) + "/estado", Estado(true, true));
    }
    m_buzon.Poner("plcmon/suelta/estado", Estado(true, true));
    v.Refrescar();
    // The model has all seven, three in each group and one alone; the choice of group acts on the
    // view and not on what is kept.
    ASSERT_EQ(v.Modelo().Cuenta(), 7);
    ASSERT_EQ(v.Vista()->Visibles().size(), 3u);
    for (int i : v.Vista()->Visibles()) {
        EXPECT_EQ(v.Modelo().En(i).grupo, "aula2");
    }
    EXPECT_EQ(v.SelectorGrupo()->currentText(), "aula2");
    EXPECT_GE(v.SelectorGrupo()->findText("aula1"), 0);
    v.SelectorGrupo()->setCurrentIndex(0); // all
    EXPECT_EQ(v.Vista()->Visibles().size(), 7u);

    // Rows on request; automatic: rows once tiles no longer fit.
    v.SetDisposicion(TVentanaAula::Disposicion::Filas);
    EXPECT_TRUE(v.Vista()->Filas());
    EXPECT_EQ(v.Vista()->RectTile(0).height(), TVistaAula::kAltoFila);
    v.SetDisposicion(TVentanaAula::Disposicion::Automatica);
    // Seven stations fit as tiles in this window, so leaving the fixed rows brings the tiles back
    // at once.
    EXPECT_FALSE(v.Vista()->Filas());
    // Eighty more make 87 with all the groups shown, too many for tiles of a readable size.
    for (int s = 1; s <= 80; ++s) {
        m_buzon.Poner("plcmon/aula3/x" + std::to_string(s) + "/estado", Estado(true, true));
    }
    v.Refrescar();
    EXPECT_TRUE(v.Vista()->Filas());
}

// A real broker, a real publisher, the real subscriber.
TEST(AulaConBroker, UnaEstacionApareceYSeVaFueraDeLineaAlPararse) {
    // The order of the declarations counts, since they are destroyed in reverse: the window before
    // the subscriber whose mailbox it reads, the broker before its directory.
    testsupport::TempDir dir{"plcmon-mqtt"};
    testsupport::TBroker broker(dir);
    publicacion::TConfigPublicacion c;
    c.host = "127.0.0.1";
    c.puerto = broker.Puerto();
    TSuscriptor suscriptor(c);
    TVentanaAula v(suscriptor.Buzon(), nullptr);

    // qWait runs the event loop, and that is how the window's own tick gets to take the mail: this
    // test does not call Refrescar. After 10 seconds the condition is asked once more and its
    // answer given.
    auto esperar = [&](const std::function<bool()>& cond) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < 10000) {
            QTest::qWait(20);
        }
        return cond();
    };
    ASSERT_TRUE(esperar([&] { return suscriptor.EstadoConexion() == TSuscriptor::Estado::Conectado; }));
    // Connected comes before subscribed and nothing here tells when the subscription is done, so a
    // short wait covers it.
    QTest::qWait(200); // the subscription on its way

    c.estacion = "puesto-4";
    // Held by pointer so that the test can end the publisher while the window, the subscriber and
    // the broker go on.
    auto p = std::make_unique<publicacion::TPublicador>(c, "1.0.0", nullptr);
    link::AjustesLinea l;
    l.puerto = "COM2";
    p->Conexion(0, true, l);
    link::TImagenES img;
    img.SalidaCilindroSale = true;
    p->FinSondeo(0, link::SondeoCorrecto(img));
    ASSERT_TRUE(esperar([&] {
        // The index is looked up at each turn and checked before En uses it, as the station is not
        // there at first.
        const int i = v.Modelo().Indice("puesto-4");
        return i >= 0 && Color(v.Modelo().En(i)) == Semaforo::Verde && v.Modelo().En(i).hayImagen;
    }));
    const TEstacionAula& e = v.Modelo().En(v.Modelo().Indice("puesto-4"));
    EXPECT_EQ(Paso(e.imagen), "Cilindro saliendo");
    EXPECT_EQ(e.puerto, "COM2");

    // Destroying the publisher has to be enough for the station to show as off line.
    p.reset(); // an orderly stop: off line
    ASSERT_TRUE(
        esperar([&] { return Color(v.Modelo().En(v.Modelo().Indice("puesto-4"))) == Semaforo::Gris; }));
}

// The condition is asked once more after the loop, so one that does work, like the one that takes
// the mail in the burst test, must stand being called again after it has been true.
bool EsperarQue(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) {
        QTest::qWait(20);
    }
    return cond();
}

// A real broker holds a retained message far larger than ours: the broker
// keeps it from the overview (the packet size it asked for), and the
// overview stays connected and sees the station that comes after.
TEST(AulaConBroker, UnRetenidoEnormeNoLlegaNiCortaLaConexion) {
    testsupport::TempDir dir{"plcmon-mqtt"};
    testsupport::TBroker broker(dir);
    {
        // It subscribes to a topic nobody uses, so its own huge messages do not come back to it.
        testsupport::TCliente intruso(broker.Puerto(), "nada/#");
        ASSERT_TRUE(intruso.Suscrito());
        // Well-formed JSON with the right keys, 4 MiB long and retained: if it got through, its
        // size would be the reason left to refuse it. The one below sits a level deeper, to cover
        // the topics with a group.
        intruso.Publicar(
            "plcmon/grande/estado",
            "{\"en_linea\":true,\"sondeando\":true,\"x\":\"" + std::string(4u << 20, 'x') + "\"}", true);
        intruso.Publicar("plcmon/g1/grande/estado", std::string(1u << 20, 'y'), true);
        // Time for the broker to take both messages before the client is destroyed at the end of
        // the block. The subscriber then starts with them already retained.
        QTest::qWait(300);
    }
    publicacion::TConfigPublicacion c;
    c.host = "127.0.0.1";
    c.puerto = broker.Puerto();
    // Measured after the large messages were made and sent, so their memory is not put down to the
    // subscriber.
    const long antes = testsupport::RssKb();
    TSuscriptor suscriptor(c, std::chrono::milliseconds(100));
    TVentanaAula v(suscriptor.Buzon(), nullptr);
    ASSERT_TRUE(EsperarQue([&] { return suscriptor.EstadoConexion() == TSuscriptor::Estado::Conectado; }));
    QTest::qWait(200);
    c.estacion = "st1";
    publicacion::TPublicador p(c, "1.0.0", nullptr);
    // The publisher has been given no port and no poll; being connected is enough for its station
    // to appear.
    ASSERT_TRUE(EsperarQue([&] { return v.Modelo().Indice("st1") >= 0; }));
    QTest::qWait(300);
    EXPECT_EQ(v.Modelo().Indice("grande"), -1);
    // One connection from start to end. A state of Conectado alone could hide a drop and a return.
    EXPECT_EQ(suscriptor.Conexiones(), 1) << suscriptor.UltimoError();
    EXPECT_EQ(suscriptor.EstadoConexion(), TSuscriptor::Estado::Conectado);
    // A difference of under 64 MiB, in the KiB that RssKb gives.
    EXPECT_LT(testsupport::RssKb() - antes, 64 * 1024) << "KiB";
}

// Bursts from a real broker, read a run at a time by the subscriber: every
// message comes whole and in its order, short and long ones mixed (one and
// two bytes of length), nothing lost and no packet misread across a read.
TEST(AulaConBroker, UnaRafagaLlegaEnteraYEnOrden) {
    testsupport::TempDir dir{"plcmon-mqtt"};
    testsupport::TBroker broker(dir);
    publicacion::TConfigPublicacion c;
    c.host = "127.0.0.1";
    c.puerto = broker.Puerto();
    TSuscriptor suscriptor(c, std::chrono::milliseconds(100));
    ASSERT_TRUE(EsperarQue([&] { return suscriptor.EstadoConexion() == TSuscriptor::Estado::Conectado; }));
    QTest::qWait(200); // the subscriptions on their way
    testsupport::TCliente emisor(broker.Puerto(), "nada/#");
    ASSERT_TRUE(emisor.Suscrito());
    constexpr int kTemas = 20;
    constexpr int kCada = 200; // under the mailbox's kPorTema between two looks
    // One list for each topic, because the order is promised inside a topic and not between
    // topics.
    std::vector<std::vector<std::string>> llegadas(kTemas);
    auto tomar = [&] {
        for (const TMensajeBroker& m : suscriptor.Buzon().Tomar()) {
            // Skips the eight characters of "plcmon/r" and reads digits up to the next slash:
            // plcmon/r12/es gives 12.
            const int t = std::atoi(m.tema.c_str() + std::strlen("plcmon/r"));
            // A failed assert leaves the lambda, not the test, but it keeps a bad number from
            // being used as an index.
            ASSERT_GE(t, 0);
            ASSERT_LT(t, kTemas);
            llegadas[std::size_t(t)].push_back(m.carga);
        }
    };
    // The payload can be worked out again from its topic and its number, so what arrives is
    // compared whole. For t = 3 and k = 10 it is "10:" and (370 + 3) % 300 = 73 times the letter
    // d. The changing length mixes packets with one and two bytes of length.
    auto carga = [](int t, int k) {
        return std::to_string(k) + ":" + std::string(std::size_t((k * 37 + t) % 300), 'a' + char(t));
    };
    // The topics take turns inside each round, so packets of different sizes follow each other,
    // 4000 in all.
    for (int k = 0; k < kCada; ++k) {
        for (int t = 0; t < kTemas; ++t) {
            emisor.Publicar("plcmon/r" + std::to_string(t) + "/es", carga(t, k));
        }
    }
    // The mailbox is emptied at each turn so that no topic reaches its bound. The result is not
    // looked at: if time runs out, the checks below say which topic is short.
    EsperarQue([&] {
        tomar();
        std::size_t n = 0;
        for (const auto& l : llegadas) {
            n += l.size();
        }
        return n >= std::size_t(kTemas * kCada);
    });
    // The mailbox has dropped nothing, so a message missing below would have been lost on the way
    // to it.
    EXPECT_EQ(suscriptor.Buzon().Perdidos(), 0u);
    for (int t = 0; t < kTemas; ++t) {
        SCOPED_TRACE(t);
        // The size is settled first, since the loop below indexes up to kCada.
        ASSERT_EQ(llegadas[std::size_t(t)].size(), std::size_t(kCada));
        for (int k = 0; k < kCada; ++k) {
            ASSERT_EQ(llegadas[std::size_t(t)][std::size_t(k)], carga(t, k)) << k;
        }
    }
    // A misread packet could end in a reconnection, so the count has to stay at one.
    EXPECT_EQ(suscriptor.Conexiones(), 1) << suscriptor.UltimoError();
}

// A broker that keeps no rule and sends a packet of 250 MB: the overview
// reads none of it, says why, and tries again.
TEST(AulaConBroker, BrokerHostilConUnPaqueteEnormeNoSeLee) {
    // 250 MiB, the size the packet announces.
    constexpr std::size_t kAnunciado = 250u << 20;
    testsupport::TBrokerHostil hostil(kAnunciado);
    publicacion::TConfigPublicacion c;
    c.host = "127.0.0.1";
    c.puerto = hostil.Puerto();
    const long antes = testsupport::RssKb();
    TSuscriptor suscriptor(c, std::chrono::milliseconds(100));
    // Two cuts, not one: the second shows that the subscriber came back after refusing the first
    // packet.
    ASSERT_TRUE(EsperarQue([&] { return hostil.Cortadas() >= 2; })) << suscriptor.UltimoError();
    EXPECT_NE(suscriptor.UltimoError().find("El broker envió un paquete de"), std::string::npos)
        << suscriptor.UltimoError();
    EXPECT_NE(suscriptor.EstadoConexion(), TSuscriptor::Estado::Conectado);
    // What the other side managed to send stays under 32 MiB, so the connection was cut long
    // before the packet's end.
    EXPECT_LT(hostil.Enviados(), 32u << 20);
    // The margin is wide for the noise of a running process, yet well under the 250 MiB that
    // holding one packet would take.
    EXPECT_LT(testsupport::RssKb() - antes, 100 * 1024) << "KiB";
}

} // namespace
} // namespace plcmon::aula
