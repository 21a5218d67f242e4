/*
 * Turns messages on three-part topics into a list of stations in natural order of name, and
 * derives a colour and a step text from their data. Aplicar checks topic and payload first, then
 * has Buscar find or insert the station, and only then writes to it. An insertion shifts the
 * stations behind it, so an index may be out of date after a new station, while the station
 * objects stay where they are.
 */
#include "Modelo.h"

#include "link/Ordenes.h"
#include "publicacion/Configuracion.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace plcmon::aula {

// Only an estado message sets hayEstado, so a station known just by its images or line figures
// stays grey.
Semaforo Color(const TEstacionAula& e) {
    if (!e.hayEstado || !e.enLinea) {
        return Semaforo::Gris;
    }
    return e.sondeando ? Semaforo::Verde : Semaforo::Rojo;
}

// The order of the tests is the priority when several outputs are on: the cylinder, then the arm,
// the belt and last the Venturi. A piece held during a turn is therefore reported as the turn.
QString Paso(const link::TImagenES& i) {
    if (i.SalidaCilindroEntra) {
        return QStringLiteral("Cilindro entrando");
    }
    if (i.SalidaCilindroSale) {
        return QStringLiteral("Cilindro saliendo");
    }
    if (i.SalidaGiroDerecha) {
        return QStringLiteral("Girando a la derecha");
    }
    if (i.SalidaGiroIzquierda) {
        return QStringLiteral("Girando a la izquierda");
    }
    if (i.SalidaCinta) {
        return QStringLiteral("Cinta en marcha");
    }
    if (i.SalidaVenturi) {
        return QStringLiteral("Sujetando la pieza");
    }
    return QStringLiteral("Parada");
}

// Compares digit runs by value without converting them, so long runs cannot overflow. Leading
// zeros are skipped, the longer run is the larger number, and equal lengths compare as text: PLC2
// comes before PLC10 because one digit is less than two.
bool MenorNatural(const QString& a, const QString& b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int fi = i;
            int fj = j;
            while (fi < a.size() && a[fi] == u'0') {
                ++fi;
            }
            while (fj < b.size() && b[fj] == u'0') {
                ++fj;
            }
            int ei = fi;
            int ej = fj;
            while (ei < a.size() && a[ei].isDigit()) {
                ++ei;
            }
            while (ej < b.size() && b[ej].isDigit()) {
                ++ej;
            }
            if (ei - fi != ej - fj) {
                return ei - fi < ej - fj;
            }
            const int c = QStringView(a).mid(fi, ei - fi).compare(QStringView(b).mid(fj, ej - fj));
            if (c != 0) {
                return c < 0;
            }
            // Runs of equal value may differ in length, as in 01 and 1, so each index jumps to the
            // end of its own run.
            i = ei;
            j = ej;
            continue;
        }
        const int c = QString::compare(QString(a[i]), QString(b[j]), Qt::CaseInsensitive);
        if (c != 0) {
            return c < 0;
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) {
        return (a.size() - i) < (b.size() - j);
    }
    return a < b; // a total order: names that differ only in case or zeros
}

int TModeloAula::Indice(const QString& nombre) const {
    for (std::size_t k = 0; k < m_estaciones.size(); ++k) {
        if (m_estaciones[k]->nombre == nombre) {
            return int(k);
        }
    }
    return -1;
}

// The binary search relies on the list being sorted by MenorNatural, which inserting at pos
// preserves. Returns -1 if the name is absent and crear is false, or if the list is full. nueva is
// written only when a station is inserted, so the caller must set it to false beforehand.
int TModeloAula::Buscar(const QString& nombre, bool crear, bool* nueva) {
    const auto pos =
        std::lower_bound(m_estaciones.begin(), m_estaciones.end(), nombre,
                         [](const auto& e, const QString& n) { return MenorNatural(e->nombre, n); });
    if (pos != m_estaciones.end() && (*pos)->nombre == nombre) {
        return int(pos - m_estaciones.begin());
    }
    if (!crear || int(m_estaciones.size()) >= kMaxEstaciones) {
        return -1;
    }
    auto e = std::make_unique<TEstacionAula>();
    e->nombre = nombre;
    const auto nuevo = m_estaciones.insert(pos, std::move(e));
    *nueva = true;
    return int(nuevo - m_estaciones.begin());
}

TModeloAula::TResultado TModeloAula::Aplicar(const QString& tema, const QByteArray& carga) {
    TResultado r;
    const QStringList partes = tema.split(u'/');
    if (partes.size() != 3 || partes[0] != QLatin1String("plcmon") || carga.size() > kMaxCarga ||
        !publicacion::NombreEstacionValido(partes[1].toStdString())) {
        return r;
    }
    Hoja hoja = Hoja::Ninguna;
    if (partes[2] == QLatin1String("estado")) {
        hoja = Hoja::Estado;
    } else if (partes[2] == QLatin1String("es")) {
        hoja = Hoja::ES;
    } else if (partes[2] == QLatin1String("linea")) {
        hoja = Hoja::Linea;
    } else {
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(carga);
    if (!doc.isObject()) {
        return r;
    }
    const QJsonObject o = doc.object();

    // Check everything before a station is made for it.
    TEstacionAula nuevo;
    if (hoja == Hoja::Estado) {
        for (const char* clave : {"en_linea", "sondeando"}) {
            if (!o.value(QLatin1String(clave)).isBool()) {
                return r;
            }
        }
    } else if (hoja == Hoja::ES) {
        // Each known bit must be present as a boolean. One missing bit rejects the whole message,
        // so a partial image never reaches a station.
        for (const link::TBitES& bit : link::BitsES()) {
            const QJsonValue v = o.value(QLatin1String(bit.nombre));
            if (!v.isBool()) {
                return r;
            }
            nuevo.imagen.*bit.campo = v.toBool();
        }
        // isDouble holds for any JSON number, integers included.
        if (!o.value(QLatin1String("t")).isDouble()) {
            return r;
        }
    } else if (!o.value(QLatin1String("sondeos_s")).isDouble()) {
        return r;
    }

    bool nueva = false;
    const int i = Buscar(partes[1], true, &nueva);
    // The list is full and the name is new: the message is dropped and the result stays as
    // constructed.
    if (i < 0) {
        return r;
    }
    TEstacionAula& e = *m_estaciones[std::size_t(i)];
    switch (hoja) {
    case Hoja::Estado:
        e.hayEstado = true;
        e.enLinea = o.value(QLatin1String("en_linea")).toBool();
        e.sondeando = o.value(QLatin1String("sondeando")).toBool();
        // From here on the keys are optional: a missing or mistyped one gives false or an empty
        // text, and texts are cut to a fixed length.
        e.abierto = o.value(QLatin1String("abierto")).toBool();
        e.version = o.value(QLatin1String("version")).toString().left(32);
        e.puerto = o.value(QLatin1String("puerto")).toString().left(16);
        break;
    case Hoja::ES: {
        e.hayImagen = true;
        e.imagen = nuevo.imagen;
        e.tImagen = o.value(QLatin1String("t")).toInteger();
        // Dropping the oldest sample before adding one keeps the history at no more than kHistoria
        // entries.
        if (e.historia.size() >= kHistoria) {
            e.historia.pop_front();
        }
        // An image means polling works, even before its state arrived.
        e.historia.push_back({e.tImagen, e.imagen, !e.hayEstado || e.sondeando});
        break;
    }
    case Hoja::Linea: {
        e.hayLinea = true;
        e.sondeosPorSegundo = o.value(QLatin1String("sondeos_s")).toDouble();
        e.fallos = o.value(QLatin1String("fallos")).toInt();
        e.fallosTotal = o.value(QLatin1String("fallos_total")).toInteger();
        e.ultimoFallo = o.value(QLatin1String("ultimo_fallo")).toString().left(200);
        const QJsonValue v = o.value(QLatin1String("vuelta_mediana_ms"));
        // A missing or null median becomes an empty optional, which keeps it distinct from a
        // measured 0.
        e.vuelta = v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
        break;
    }
    case Hoja::Ninguna:
        break;
    }
    // Reached only by accepted messages, so rejected ones do not count as changes.
    ++e.cambios;
    r.hoja = hoja;
    r.indice = i;
    r.nueva = nueva;
    return r;
}

} // namespace plcmon::aula
