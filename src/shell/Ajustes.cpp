/*
 * Keeps the program's settings in one INI file and puts them back at start. A load first tests the
 * file itself, then turns each text value into an optional, applies the good ones to the port, the
 * dialog's choice and the device map, and gathers the bad ones into a single trace line. The saves
 * go through EscribirOAvisar and Escribir, which set their own keys and leave the rest of the file
 * alone. No state is held between calls: each one works out the path and opens the file anew. The
 * window geometry has its own load, which stays silent when a value is bad.
 */
#include "shell/Ajustes.h"

#include "link/Eventos.h"
#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "serial/TSyncCom.h"
#include "shell/Form4.h"
#include "shell/RutaDispositivo.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plcmon::shell {

namespace {

// What the dialog offers and the component takes; the index is the radio's.
constexpr const auto& kBaudios = TForm4::kBaudios;
// The position is the value: Cargar casts the index to TParidadCom and Guardar indexes this table
// with com.Paridad(), so the order must stay that of the enum. "Par" is 2.
const char* const kParidades[] = {"Ninguna", "Impar", "Par", "Marca", "Espacio"};
constexpr int kPuertos = 8; // COM1..COM8; the list shows the first four

// The part before the slash becomes the [section] of the INI file. Cargar and Guardar share these
// names, so a renamed key makes the values already saved under the old one go unread.
const QString kPuerto = QStringLiteral("Linea/Puerto");
const QString kBaudiosClave = QStringLiteral("Linea/Baudios");
const QString kParidad = QStringLiteral("Linea/Paridad");
const QString kBitsDatos = QStringLiteral("Linea/BitsDatos");
const QString kBitsStop = QStringLiteral("Linea/BitsStop");
const QString kFcs = QStringLiteral("Linea/ComprobarFCS");
const QString kMostrar = QStringLiteral("Informacion/MostrarDatos");
const QString kGrupoPuertos = QStringLiteral("Puertos");

// Whole decimal numbers only: an empty text, "7.5", "0x10" or a number too big for int gives
// nothing, and blanks around the digits are allowed.
std::optional<int> Entero(const QString& texto) {
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Accepts just the two words QSettings writes for a bool, in any case. "1" or "yes" gives nothing,
// so the caller can report it instead of taking it for false.
std::optional<bool> Booleano(const QString& texto) {
    const QString t = texto.trimmed().toLower();
    if (t == QLatin1String("true")) {
        return true;
    }
    if (t == QLatin1String("false")) {
        return false;
    }
    return std::nullopt;
}

std::optional<int> IndiceBaudios(const QString& texto) {
    const auto n = Entero(texto);
    // 110 is in the dialog but the component refuses it.
    if (!n || *n == 110) {
        return std::nullopt;
    }
    const auto* it = std::find(std::begin(kBaudios), std::end(kBaudios), *n);
    // The result is a position in kBaudios, not the rate; Cargar indexes the table with it again
    // to get the rate.
    return it == std::end(kBaudios) ? std::nullopt : std::optional<int>(int(it - std::begin(kBaudios)));
}

std::optional<int> IndiceParidad(const QString& texto) {
    for (int i = 0; i < int(std::size(kParidades)); ++i) {
        if (texto.trimmed().compare(QLatin1String(kParidades[i]), Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// Turns the name into a zero-based index: "COM2" leaves "2" after mid(3) and gives 1, while "COM9"
// is over kPuertos and gives nothing. Cargar casts that index to TPuertoCom.
std::optional<int> IndicePuerto(const QString& texto) {
    const QString t = texto.trimmed();
    if (!t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const auto n = Entero(t.mid(3));
    return n && *n >= 1 && *n <= kPuertos ? std::optional<int>(*n - 1) : std::nullopt;
}

void Avisar(link::IEventos* traza, std::uint32_t ms, const char* mensaje, const QString& ruta,
            const QString& detalle) {
    if (traza != nullptr) {
        traza->Fallo(ms, mensaje, (ruta + QStringLiteral(": ") + detalle).toStdString());
    }
}

void Avisar(link::IEventos* traza, const serial::TSyncCom& com, const char* mensaje, const QString& ruta,
            const QString& detalle) {
    Avisar(traza, com.Driver().GetTickCount(), mensaje, ruta, detalle);
}

// Sets what `poner` sets in the file, the other keys kept. Empty when it is
// written; else why not, and `ruta` says which file.
QString Escribir(const std::function<void(QSettings&)>& poner, QString& ruta) {
    ruta = TAjustes::Ruta();
    if (ruta.isEmpty()) {
        // The caller puts `ruta` in its trace line, so it gets a bare file name when there is no
        // path to show.
        ruta = QStringLiteral("plcmon.conf");
        return QStringLiteral("no config folder");
    }
    const QString carpeta = QFileInfo(ruta).absolutePath();
    // mkpath also succeeds when the folder is already there, so this fails only when the folder
    // cannot be had.
    if (!QDir().mkpath(carpeta)) {
        return QStringLiteral("cannot create ") + carpeta;
    }
    QSettings s(ruta, QSettings::IniFormat);
    poner(s);
    // QSettings holds changes in memory and would otherwise write them in its destructor, after
    // status() had been asked; the sync makes the status below tell of this write.
    s.sync();
    if (s.status() != QSettings::NoError) {
        // A folder or a device in the file's place gets its own reason, since looking at
        // permissions would not explain it.
        const QFileInfo info(ruta);
        return info.exists() && !info.isFile() ? QStringLiteral("not a regular file")
                                               : QStringLiteral("cannot be written");
    }
    return {};
}

const char* const kNoGuardados = "No se pudieron guardar los ajustes";

// Escribir, and a failure told in the trace as one line stamped `tick`.
bool EscribirOAvisar(const std::function<void(QSettings&)>& poner, link::IEventos* traza,
                     std::uint32_t tick) {
    QString ruta;
    const QString fallo = Escribir(poner, ruta);
    if (!fallo.isEmpty()) {
        Avisar(traza, tick, kNoGuardados, ruta, fallo);
        return false;
    }
    return true;
}

} // namespace

QString TAjustes::Ruta() {
    const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (carpeta.isEmpty()) {
        return {};
    }
    return carpeta + QStringLiteral("/plcmon/plcmon.conf");
}

bool TAjustes::Cargar(serial::TSyncCom& com, TForm4::TEleccion& leido, bool& mostrarDatos,
                      link::IEventos* traza, platform::PortMap* puertos) {
    const QString ruta = Ruta();
    const QFileInfo info(ruta);
    // exists() follows links and is false for a link whose target is gone. Asking isSymLink() too
    // sends that case on to be reported, instead of passing it off as a first run.
    if (ruta.isEmpty() || (!info.exists() && !info.isSymLink())) {
        return true; // nothing remembered yet
    }
    const char* const ilegible = "Ajustes ilegibles: se usan los de inicio";
    // Tested before the open below, because opening a fifo for reading would wait for a writer.
    if (!info.isFile()) {
        Avisar(traza, com, ilegible, ruta,
               info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("a link to nothing"));
        return false;
    }
    const char* const danados = "Ajustes dañados: se usan los de inicio";
    {
        QFile prueba(ruta);
        if (!prueba.open(QIODevice::ReadOnly)) {
            Avisar(traza, com, ilegible, ruta, prueba.errorString());
            return false;
        }
        // The INI reader takes almost anything; a settings file is text.
        const QByteArray bytes = prueba.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder does its work when its result becomes a QString, so this variable is needed
        // for hasError() to mean anything, though its text is not used.
        const QString texto = utf8(bytes);
        if (bytes.contains('\0') || utf8.hasError()) {
            Avisar(traza, com, danados, ruta, QStringLiteral("not a settings file"));
            return false;
        }
    }
    QSettings s(ruta, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        Avisar(traza, com, danados, ruta,
               s.status() == QSettings::FormatError ? QStringLiteral("not a settings file")
                                                    : QStringLiteral("cannot be read"));
        return false;
    }

    // Each value is checked before any is applied; a bad one keeps its start value.
    QStringList malos;
    // Gives the converted value, or nothing. A missing key is no fault and keeps the start value
    // unreported; a value `convertir` refuses is also added to `malos` without its section, as in
    // "Baudios=110".
    const auto leer = [&](const QString& clave, auto convertir) -> decltype(convertir(QString())) {
        if (!s.contains(clave)) {
            return std::nullopt;
        }
        // The INI reader splits a value at unquoted commas and then returns a QStringList in place
        // of a string.
        const QVariant v = s.value(clave);
        // A list ("a, b") is not a value of ours.
        auto r = v.typeId() != QMetaType::QStringList ? convertir(v.toString()) : std::nullopt;
        if (!r) {
            malos << clave.section(QLatin1Char('/'), 1) + QLatin1Char('=') + v.toString();
        }
        return r;
    };
    const auto puerto = leer(kPuerto, IndicePuerto);
    const auto baudios = leer(kBaudiosClave, IndiceBaudios);
    const auto paridad = leer(kParidad, IndiceParidad);
    // Gives an index into TForm4::kBitsDatos, not the number of bits: 5 to 8 become 0 to 3, so "7"
    // gives 2.
    const auto bitsDatos = leer(kBitsDatos, [](const QString& t) {
        const auto n = Entero(t);
        return n && *n >= 5 && *n <= 8 ? std::optional<int>(*n - 5) : std::nullopt;
    });
    // Gives an index into TForm4::kBitsStop: "1" is 0 and "2" is 2. The entry at 1 cannot be
    // chosen from the file.
    const auto bitsStop = leer(kBitsStop, [](const QString& t) {
        const auto n = Entero(t);
        return n && (*n == 1 || *n == 2) ? std::optional<int>(*n == 1 ? 0 : 2) : std::nullopt;
    });
    // Every reply's FCS is checked whatever the file says: the value is read
    // only so that a damaged one is reported.
    leer(kFcs, Booleano);
    const auto mostrar = leer(kMostrar, Booleano);
    // [Puertos]: each entry on its own; a damaged one is left out.
    std::vector<std::pair<int, std::string>> dispositivos;
    if (puertos != nullptr) {
        // Inside the group, childKeys() and value() work with bare names such as "COM2";
        // endGroup() must follow before a full key is used again.
        s.beginGroup(kGrupoPuertos);
        const QStringList claves = s.childKeys();
        for (const QString& clave : claves) {
            const QVariant v = s.value(clave);
            // A list becomes an empty path here, and FallaRuta judges it like any other value.
            const QString dispositivo =
                v.typeId() != QMetaType::QStringList ? v.toString().trimmed() : QString();
            const auto indice = platform::PortIndex(clave.toStdString());
            if (!indice || FallaRuta(dispositivo) != TFallaRuta::Ninguna) {
                malos << clave + QLatin1Char('=') + v.toString();
                continue;
            }
            dispositivos.emplace_back(*indice, dispositivo.toStdString());
        }
        s.endGroup();
    }

    try {
        if (baudios) {
            com.SetBaudios(kBaudios[*baudios]);
        }
        if (bitsDatos) {
            com.SetBitsDatos(TForm4::kBitsDatos[*bitsDatos]);
        }
        if (bitsStop) {
            com.SetBitsStop(TForm4::kBitsStop[*bitsStop]);
        }
        if (paridad) {
            com.SetParidad(static_cast<serial::TParidadCom>(*paridad));
        }
        if (puerto) {
            com.SetPuerto(static_cast<serial::TPuertoCom>(*puerto));
        }
    } catch (const std::exception& e) {
        // A setter that throws ends the load here, before `mostrarDatos`, `puertos` and `leido`
        // are touched, so the dialog is not told of values the port may not have taken.
        Avisar(traza, com, "Ajustes no aplicados", ruta, QString::fromUtf8(e.what()));
        return false;
    }
    if (mostrar) {
        mostrarDatos = *mostrar;
    }
    // `puertos` may be null, but then `dispositivos` was never filled and the body does not run.
    for (auto& [indice, dispositivo] : dispositivos) {
        puertos->CargarRecordado(indice, std::move(dispositivo));
    }

    // The dialog shows what the component now holds, as it does at start.
    if (baudios) {
        leido.baudios = kBaudios[*baudios];
    }
    if (paridad) {
        leido.paridad = static_cast<serial::TParidadCom>(*paridad);
    }
    if (bitsDatos) {
        leido.bitsDatos = TForm4::kBitsDatos[*bitsDatos];
    }
    if (bitsStop) {
        leido.bitsStop = TForm4::kBitsStop[*bitsStop];
    }
    if (puerto) {
        leido.puerto = static_cast<serial::TPuertoCom>(*puerto);
    }

    // False does not mean that nothing was applied: with "Baudios=110" and "Paridad=Par" the
    // parity is in force by now, and the line names only the rate.
    if (!malos.isEmpty()) {
        Avisar(traza, com, danados, ruta, malos.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool TAjustes::Guardar(const serial::TSyncCom& com, std::optional<bool> fcs, bool mostrarDatos,
                       link::IEventos* traza) {
    return EscribirOAvisar(
        [&](QSettings& s) {
            s.setValue(kPuerto, QString::fromStdString(com.NombrePuerto()));
            s.setValue(kBaudiosClave, int(com.Baudios()));
            // Holds the index within the table: a value past the last name is written as "Espacio"
            // rather than read beyond the end.
            const std::size_t paridad = std::min<std::size_t>(com.Paridad(), std::size(kParidades) - 1);
            s.setValue(kParidad, QLatin1String(kParidades[paridad]));
            s.setValue(kBitsDatos, int(com.BitsDatos()));
            s.setValue(kBitsStop, int(com.BitsStop()));
            // Without a value the key is not touched, so whatever the file already says stays.
            if (fcs) {
                s.setValue(kFcs, *fcs);
            }
            s.setValue(kMostrar, mostrarDatos);
        },
        traza, com.Driver().GetTickCount());
}

bool TAjustes::GuardarPuertos(const platform::PortMap& puertos, link::IEventos* traza) {
    return EscribirOAvisar(
        [&](QSettings& s) {
            s.beginGroup(kGrupoPuertos);
            for (int i = 0; i < platform::kPortCount; ++i) {
                // Ports count from 0 in the map and from 1 in the file: index 1 is COM2.
                const QString clave = QStringLiteral("COM%1").arg(i + 1);
                if (const auto recordado = puertos.Recordado(i)) {
                    s.setValue(clave, QString::fromStdString(*recordado));
                } else {
                    // Escribir keeps the keys it is not told about, so a port with no remembered
                    // device must be removed by name or its old device would return at the next
                    // start.
                    s.remove(clave);
                }
            }
            s.endGroup();
        },
        traza, platform::SystemClock().Now());
}

std::optional<QRect> TAjustes::CargarVentana(const QString& nombre) {
    const QString ruta = Ruta();
    if (ruta.isEmpty() || !QFileInfo(ruta).isFile()) {
        return std::nullopt;
    }
    const QSettings s(ruta, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        return std::nullopt;
    }
    // Unlike the reader in Cargar it notes nothing: a missing key, a list, a text that is no
    // number and a number out of range all give nothing.
    const auto leer = [&](const char* clave, int minimo, int maximo) -> std::optional<int> {
        const QVariant v = s.value(nombre + QLatin1Char('/') + QLatin1String(clave));
        if (!v.isValid() || v.typeId() == QMetaType::QStringList) {
            return std::nullopt;
        }
        const auto n = Entero(v.toString());
        return n && *n >= minimo && *n <= maximo ? n : std::nullopt;
    };
    // Negative places are valid, since a screen can lie to the left of or above the origin.
    const auto x = leer("X", -100000, 100000);
    const auto y = leer("Y", -100000, 100000);
    const auto ancho = leer("Ancho", 200, 20000);
    const auto alto = leer("Alto", 200, 20000);
    // All four or none: a size without its place is not a geometry to restore.
    if (!x || !y || !ancho || !alto) {
        return std::nullopt;
    }
    return QRect(*x, *y, *ancho, *alto);
}

bool TAjustes::GuardarVentana(const QString& nombre, const QRect& geometria, link::IEventos* traza) {
    return EscribirOAvisar(
        [&](QSettings& s) {
            // The window's name is the section, so each window needs its own, and the keys below
            // must match those CargarVentana reads. The ranges are applied there, on reading.
            s.beginGroup(nombre);
            s.setValue(QStringLiteral("X"), geometria.x());
            s.setValue(QStringLiteral("Y"), geometria.y());
            s.setValue(QStringLiteral("Ancho"), geometria.width());
            s.setValue(QStringLiteral("Alto"), geometria.height());
            s.endGroup();
        },
        traza, platform::SystemClock().Now());
}

} // namespace plcmon::shell
