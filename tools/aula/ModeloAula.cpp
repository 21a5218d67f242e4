/*
 * Turns the messages of stations into a sorted list of station records that a view can reach by
 * position. Aplicar drives it: LeerTema splits the topic, TObjetoPlano reads the payload, the
 * required fields are checked, and only then is a station found or made and changed. m_estaciones
 * owns the records while m_porRuta holds plain pointers to them by name, so Buscar and Quitar
 * change both and then call Numerar to bring the stored positions up to date. Color and Paso
 * derive what is shown from a record and keep nothing.
 */
#include "ModeloAula.h"

#include "link/Ordenes.h"
#include "publicacion/Configuracion.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace plcmon::aula {

namespace {

// A flat JSON object ({"key": value, ...} with no object or array inside),
// read in place: the stations' messages are such objects, and 15,000 of
// them a second must not each build a document.
struct TValor {
    enum Tipo { Nulo, Booleano, Numero, Cadena } tipo = Nulo;
    bool b = false;
    double n = 0;
    std::string_view crudo; // a string's characters between its quotes, escapes as they came
};

// Keys and strings are views into the text given to Leer, so an object must not outlive that text.
// After Leer returns false some fields may already be filled and are not to be used.
class TObjetoPlano {
  public:
    bool Leer(std::string_view texto);
    // A key sent twice gives its first value. Keys are compared as they came, so one written with
    // an escape is not found under its plain name.
    const TValor* Valor(std::string_view clave) const {
        for (const auto& [k, v] : m_campos) {
            if (k == clave) {
                return &v;
            }
        }
        return nullptr;
    }
    bool EsBooleano(std::string_view clave) const {
        const TValor* v = Valor(clave);
        return v != nullptr && v->tipo == TValor::Booleano;
    }
    bool Booleano(std::string_view clave) const {
        const TValor* v = Valor(clave);
        return v != nullptr && v->tipo == TValor::Booleano && v->b;
    }
    bool EsNumero(std::string_view clave) const {
        const TValor* v = Valor(clave);
        return v != nullptr && v->tipo == TValor::Numero;
    }
    // Zero stands for a missing field or another type, so where that matters EsNumero is asked
    // first, as Aplicar does for vuelta_mediana_ms.
    double Numero(std::string_view clave) const {
        const TValor* v = Valor(clave);
        return v != nullptr && v->tipo == TValor::Numero ? v->n : 0;
    }
    QString Cadena(std::string_view clave, int maximo) const;

  private:
    std::vector<std::pair<std::string_view, TValor>> m_campos;
};

void Blancos(std::string_view t, std::size_t& i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) {
        ++i;
    }
}

// The characters of a string from its opening quote at t[i]; i after the closing one.
bool LeerCadena(std::string_view t, std::size_t& i, std::string_view& crudo) {
    if (i >= t.size() || t[i] != '"') {
        return false;
    }
    const std::size_t inicio = ++i;
    while (i < t.size() && t[i] != '"') {
        if (static_cast<unsigned char>(t[i]) < 0x20) {
            return false;
        }
        // An escape is stepped over as two characters, so an escaped quote does not end the
        // string. A backslash at the very end takes i one past the text, which the next test
        // catches.
        i += t[i] == '\\' ? 2 : 1;
    }
    if (i >= t.size()) {
        return false;
    }
    crudo = t.substr(inicio, i - inicio);
    ++i;
    return true;
}

// Walks the text once with i as the cursor. For {"t":5,"ok":true} it stores a number and a boolean
// and ends with i at 17, the size of the text; anything but blanks after the brace is refused.
bool TObjetoPlano::Leer(std::string_view t) {
    m_campos.clear();
    std::size_t i = 0;
    Blancos(t, i);
    if (i >= t.size() || t[i] != '{') {
        return false;
    }
    ++i;
    Blancos(t, i);
    if (i < t.size() && t[i] == '}') {
        ++i;
    } else {
        for (;;) {
            std::string_view clave;
            Blancos(t, i);
            if (!LeerCadena(t, i, clave)) {
                return false;
            }
            Blancos(t, i);
            if (i >= t.size() || t[i] != ':') {
                return false;
            }
            ++i;
            Blancos(t, i);
            TValor v;
            // substr throws for a start past the end, hence the min. When the text stops after the
            // colon, resto is empty and the last branch refuses it.
            const std::string_view resto = t.substr(std::min(i, t.size()));
            if (resto.starts_with("true")) {
                v.tipo = TValor::Booleano;
                v.b = true;
                i += 4;
            } else if (resto.starts_with("false")) {
                v.tipo = TValor::Booleano;
                i += 5;
            } else if (resto.starts_with("null")) {
                i += 4;
            } else if (!resto.empty() && resto[0] == '"') {
                v.tipo = TValor::Cadena;
                if (!LeerCadena(t, i, v.crudo)) {
                    return false;
                }
            } else if (!resto.empty() && (resto[0] == '-' || (resto[0] >= '0' && resto[0] <= '9'))) {
                v.tipo = TValor::Numero;
                // from_chars ignores the locale and stops at the first character that is not part
                // of the number. A lone minus, or a number too large for a double, comes back as
                // an error.
                const auto [fin, ec] = std::from_chars(resto.data(), resto.data() + resto.size(), v.n);
                if (ec != std::errc{} || !std::isfinite(v.n)) { // "-nan", "-inf" are no JSON
                    return false;
                }
                i += std::size_t(fin - resto.data());
            } else {
                return false; // an object, an array or no value: not one of ours
            }
            m_campos.emplace_back(clave, v);
            Blancos(t, i);
            if (i < t.size() && t[i] == ',') {
                ++i;
                continue;
            }
            if (i < t.size() && t[i] == '}') {
                ++i;
                break;
            }
            return false;
        }
    }
    Blancos(t, i);
    return i == t.size();
}

// A missing field or another type gives an empty string. The limit counts UTF-16 units after
// decoding, so it does not cut an escape in half.
QString TObjetoPlano::Cadena(std::string_view clave, int maximo) const {
    const TValor* v = Valor(clave);
    if (v == nullptr || v->tipo != TValor::Cadena) {
        return {};
    }
    if (v->crudo.find('\\') == std::string_view::npos) {
        return QString::fromUtf8(v->crudo.data(), qsizetype(v->crudo.size())).left(maximo);
    }
    // Escapes are rare (a failure text with quotes): the full reader decodes them.
    QByteArray a = "[\"";
    // fromJson wants an array or object at the top, so the raw characters go back between quotes
    // in an array of one. A bad escape leaves no document, and the result is then an empty string.
    a.append(v->crudo.data(), qsizetype(v->crudo.size()));
    a.append("\"]");
    return QJsonDocument::fromJson(a).array().at(0).toString().left(maximo);
}

// "plcmon/[GROUP/]STATION/LEAF": the path between "plcmon/" and the leaf.
TModeloAula::Hoja LeerTema(std::string_view tema, std::string_view& ruta, std::string_view& grupo) {
    using Hoja = TModeloAula::Hoja;
    if (!tema.starts_with("plcmon/")) {
        return Hoja::Ninguna;
    }
    // From plcmon/aula2/st1/es this leaves aula2/st1/es: the last bar gives the leaf es and the
    // path aula2/st1, the first bar of the path the group aula2 and the station st1.
    tema.remove_prefix(7);
    const auto barra = tema.rfind('/');
    if (barra == std::string_view::npos) {
        return Hoja::Ninguna;
    }
    const std::string_view hoja = tema.substr(barra + 1);
    ruta = tema.substr(0, barra);
    Hoja h = Hoja::Ninguna;
    if (hoja == "estado") {
        h = Hoja::Estado;
    } else if (hoja == "es") {
        h = Hoja::ES;
    } else if (hoja == "linea") {
        h = Hoja::Linea;
    } else {
        return Hoja::Ninguna;
    }
    const auto barraGrupo = ruta.find('/');
    const std::string_view estacion =
        barraGrupo == std::string_view::npos ? ruta : ruta.substr(barraGrupo + 1);
    grupo = barraGrupo == std::string_view::npos ? std::string_view{} : ruta.substr(0, barraGrupo);
    // ruta and grupo are already set when a name is refused here, so the caller may use them only
    // if the result is not Ninguna.
    if (!publicacion::NombreEstacionValido(estacion) ||
        (barraGrupo != std::string_view::npos && !publicacion::NombreEstacionValido(grupo))) {
        return Hoja::Ninguna;
    }
    return h;
}

} // namespace

// Off line or no state yet is grey, whatever the other flags last said. On line without polling, a
// summary with 3 failures gives Rojo if the port is open and Ambar if it is not.
Semaforo Color(const TEstacionAula& e) {
    if (!e.hayEstado || !e.enLinea) {
        return Semaforo::Gris;
    }
    if (e.sondeando) {
        return Semaforo::Verde;
    }
    // Its summary of the last second tells failing polls from none.
    return e.abierto && e.hayLinea && e.fallos > 0 ? Semaforo::Rojo : Semaforo::Ambar;
}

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

// Walks both names together, taking a run of digits as one number and other characters one by one.
// lower_bound in Buscar and sort in Grupos rely on this being a strict order.
bool MenorNatural(const QString& a, const QString& b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int fi = i;
            int fj = j;
            // Leading zeros carry no value: 007 and 7 both leave one digit. A run of zeros alone
            // leaves none.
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
            // More digits means a larger number: 2 against 10 is one digit against two. With equal
            // counts, comparing characters equals comparing values, and a run of any length cannot
            // overflow.
            if (ei - fi != ej - fj) {
                return ei - fi < ej - fj;
            }
            const int c = QStringView(a).mid(fi, ei - fi).compare(QStringView(b).mid(fj, ej - fj));
            if (c != 0) {
                return c < 0;
            }
            i = ei;
            j = ej;
            continue;
        }
        // Case-blind, a character at a time, with no string made for it.
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb) {
            return ca < cb;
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
    const auto it = m_porRuta.find(nombre.toStdString());
    return it == m_porRuta.end() ? -1 : it->second->indice;
}

// An insertion or removal shifts the stations behind it; until this has run, Indice and Aplicar
// would reach the wrong one.
void TModeloAula::Numerar() {
    for (std::size_t k = 0; k < m_estaciones.size(); ++k) {
        m_estaciones[k]->indice = int(k);
    }
}

QStringList TModeloAula::Grupos() const {
    QStringList g;
    for (const auto& e : m_estaciones) {
        if (!e->grupo.isEmpty() && !g.contains(e->grupo)) {
            g << e->grupo;
        }
    }
    std::sort(g.begin(), g.end(), MenorNatural);
    return g;
}

// The erase from the vector destroys the record e refers to, so its name is copied and its map
// entry removed first. The index is not checked.
void TModeloAula::Quitar(int indice) {
    TEstacionAula& e = *m_estaciones[std::size_t(indice)];
    ++m_fueraCuenta;
    m_fueraNombres.push_back(e.nombre);
    if (m_fueraNombres.size() > std::size_t(kNombresFuera)) {
        m_fueraNombres.pop_front();
    }
    m_porRuta.erase(e.nombre.toStdString());
    m_estaciones.erase(m_estaciones.begin() + indice);
    Numerar();
}

// With crear set, the name must not be in the model yet: it is not looked up here, and a second
// record would go in. Aplicar has checked that before it calls.
int TModeloAula::Buscar(const QString& nombre, bool crear, bool* nueva) {
    if (!crear) {
        return Indice(nombre);
    }
    if (int(m_estaciones.size()) >= kMaxEstaciones) {
        // The one heard longest ago: a flood of retained states, heard once,
        // goes before stations that publish.
        std::size_t viejo = 0;
        for (std::size_t k = 1; k < m_estaciones.size(); ++k) {
            if (m_estaciones[k]->oido < m_estaciones[viejo]->oido) {
                viejo = k;
            }
        }
        Quitar(int(viejo));
    }
    // Sought after Quitar, whose erase would invalidate an earlier iterator. Inserting at this
    // place keeps the list sorted.
    const auto pos =
        std::lower_bound(m_estaciones.begin(), m_estaciones.end(), nombre,
                         [](const auto& e, const QString& n) { return MenorNatural(e->nombre, n); });
    auto e = std::make_unique<TEstacionAula>();
    e->nombre = nombre;
    const auto barra = nombre.indexOf(u'/');
    if (barra >= 0) {
        e->grupo = nombre.left(barra);
    }
    // The record stays where it is on the heap when the vector grows or shifts, so this pointer
    // holds until Quitar removes it.
    m_porRuta.emplace(nombre.toStdString(), e.get());
    const auto nuevo = m_estaciones.insert(pos, std::move(e));
    *nueva = true;
    const int i = int(nuevo - m_estaciones.begin());
    Numerar();
    return i;
}

// Undoes only a change from on line to off line inside the window. With ahoraMs 10000 and a window
// of 2000, a state taken at 8500 goes back and one taken at 7000 stays. The time must come from
// the clock given to Aplicar.
void TModeloAula::DeshacerFinDelBroker(std::int64_t ahoraMs, std::int64_t ventanaMs) {
    for (const auto& e : m_estaciones) {
        if (e->tEstado >= 0 && ahoraMs - e->tEstado <= ventanaMs && !e->enLinea && e->anterior.enLinea) {
            e->enLinea = e->anterior.enLinea;
            e->sondeando = e->anterior.sondeando;
            e->abierto = e->anterior.abierto;
            // With the payload forgotten, the same message arriving again is read instead of
            // skipped as a repeat. tEstado at -1 keeps a second call from undoing twice.
            e->ultimoEstado.clear();
            e->tEstado = -1;
            ++e->cambios;
        }
    }
}

TModeloAula::TResultado TModeloAula::Aplicar(std::string_view tema, std::string_view carga,
                                             std::int64_t ahoraMs) {
    TResultado r;
    std::string_view ruta;
    std::string_view grupo;
    const Hoja hoja = carga.size() > std::size_t(kMaxCarga) ? Hoja::Ninguna : LeerTema(tema, ruta, grupo);
    if (hoja == Hoja::Ninguna) {
        return r;
    }
    const auto it = m_porRuta.find(std::string(ruta));
    TEstacionAula* existente = it == m_porRuta.end() ? nullptr : it->second;
    // Counted before the payload is read, so messages refused below count too; the number serves
    // as an order of arrival for oido.
    ++m_mensajes;
    // A state repeated as it was (a retained one again after a reconnect)
    // changes nothing and is not read again.
    if (hoja == Hoja::Estado && existente != nullptr && existente->ultimoEstado == carga) {
        // Without this a station that repeats its state would look the oldest and be the first to
        // make room.
        existente->oido = m_mensajes;
        existente->generacion = m_generacion;
        return r;
    }
    TObjetoPlano o;
    if (!o.Leer(carga)) {
        return r;
    }

    // Check everything before a station is made for it.
    link::TImagenES imagen;
    if (hoja == Hoja::Estado) {
        if (!o.EsBooleano("en_linea") || !o.EsBooleano("sondeando")) {
            return r;
        }
    } else if (hoja == Hoja::ES) {
        // One bit missing or of another type refuses the whole image. The values go to a local
        // copy, so the station's last image stays whole.
        for (const link::TBitES& bit : link::BitsES()) {
            if (!o.EsBooleano(bit.nombre)) {
                return r;
            }
            imagen.*bit.campo = o.Booleano(bit.nombre);
        }
        if (!o.EsNumero("t")) {
            return r;
        }
    } else if (!o.EsNumero("sondeos_s")) {
        return r;
    }

    bool nueva = false;
    int i = -1;
    if (existente == nullptr) {
        const auto antes = m_fueraCuenta;
        i = Buscar(QString::fromUtf8(ruta.data(), qsizetype(ruta.size())), true, &nueva);
        nueva = nueva || m_fueraCuenta != antes;
    } else {
        i = existente->indice;
    }
    TEstacionAula& e = *m_estaciones[std::size_t(i)];
    e.oido = m_mensajes;
    e.generacion = m_generacion;
    switch (hoja) {
    case Hoja::Estado: {
        // Saved before the flags are overwritten, for DeshacerFinDelBroker to go back to.
        e.anterior = {e.enLinea, e.sondeando, e.abierto};
        e.tEstado = ahoraMs;
        e.ultimoEstado.assign(carga);
        e.hayEstado = true;
        e.enLinea = o.Booleano("en_linea");
        e.sondeando = o.Booleano("sondeando");
        e.abierto = o.Booleano("abierto");
        e.version = o.Cadena("version", 32);
        e.puerto = o.Cadena("puerto", 16);
        break;
    }
    case Hoja::ES: {
        e.hayImagen = true;
        e.imagen = imagen;
        // Casting a double outside the integer's range is undefined, so it is clamped first. 9e15
        // is just below 2^53, up to which a double holds whole numbers exactly.
        e.tImagen = std::int64_t(std::clamp(o.Numero("t"), -9e15, 9e15));
        if (e.historia.size() >= kHistoria) {
            e.historia.pop_front();
        }
        // An image means polling works, even before its state arrived.
        e.historia.push_back({e.tImagen, e.imagen, !e.hayEstado || e.sondeando});
        break;
    }
    case Hoja::Linea: {
        e.hayLinea = true;
        e.sondeosPorSegundo = o.Numero("sondeos_s");
        e.fallos = int(std::clamp(o.Numero("fallos"), 0.0, 1e9));
        e.fallosTotal = std::int64_t(std::clamp(o.Numero("fallos_total"), 0.0, 1e15));
        e.ultimoFallo = o.Cadena("ultimo_fallo", 200);
        // An absent or null value clears vuelta instead of leaving the last one or a 0.
        e.vuelta = o.EsNumero("vuelta_mediana_ms") ? std::optional<double>(o.Numero("vuelta_mediana_ms"))
                                                   : std::nullopt;
        break;
    }
    case Hoja::Ninguna:
        break;
    }
    ++e.cambios;
    r.hoja = hoja;
    r.indice = i;
    r.nueva = nueva;
    return r;
}

} // namespace plcmon::aula
