#pragma once
// What the overview knows of each station, from the messages the stations
// publish. No widgets: the tiles and the tests read it. Anyone may publish
// on a broker, so every message is checked and a bad one changes nothing.
#include "link/ImagenES.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plcmon::aula {

enum class Semaforo {
    Verde, // on line and polling
    Rojo,  // on line, the port open, its polls failing
    Ambar, // on line, not polling: the port closed or polling not started
    Gris   // off line: its will fired, it stopped, or nothing heard yet
};

struct TMuestraAula {
    std::int64_t t = 0; // ms since the epoch, the station's clock
    link::TImagenES imagen;
    bool sondeando = false;
};

struct TEstadoPublicado {
    bool enLinea = false;
    bool sondeando = false;
    bool abierto = false;
};

struct TEstacionAula {
    QString nombre; // "st1", or "aula2/st1" for a station of a group
    QString grupo;  // empty: none
    bool hayEstado = false;
    bool enLinea = false;
    bool sondeando = false;
    bool abierto = false;
    QString version;
    QString puerto;
    bool hayImagen = false;
    link::TImagenES imagen;
    std::int64_t tImagen = 0;
    bool hayLinea = false;
    double sondeosPorSegundo = 0;
    int fallos = 0;
    std::int64_t fallosTotal = 0;
    QString ultimoFallo;
    std::optional<double> vuelta;
    std::deque<TMuestraAula> historia; // the last kHistoria images, oldest first
    std::uint64_t cambios = 0;         // bumped by every change: the view repaints on it

    // The overview's own bookkeeping.
    int indice = -1;           // its place in the model
    std::uint64_t oido = 0;    // the model's message count when last heard
    int generacion = 0;        // the broker connection it was last heard on
    std::int64_t tEstado = -1; // the model's clock when the state last changed
    TEstadoPublicado anterior; // the state before that change
    std::string ultimoEstado;  // its payload, so a repeated one costs nothing
};

Semaforo Color(const TEstacionAula& e);

// The step the station is in, from its outputs. A cylinder or arm motion is
// what the eye follows, so it wins over the conveyor and the vacuum; both
// cylinder outputs on retract, as the station's valve does.
QString Paso(const link::TImagenES& imagen);

// Names in the order a person counts: "st2" before "st10".
bool MenorNatural(const QString& a, const QString& b);

class TModeloAula {
  public:
    static constexpr std::size_t kHistoria = 3000; // a minute at 50 images a second
    // A bound for memory only (a station with its history is some 80 KB):
    // beyond it the station heard longest ago makes room, and the window
    // says how many are not shown and which.
    static constexpr int kMaxEstaciones = 4096;
    static constexpr int kMaxCarga = 4096;
    static constexpr int kNombresFuera = 50; // the names kept of those not shown

    enum class Hoja { Ninguna, Estado, ES, Linea };
    struct TResultado {
        Hoja hoja = Hoja::Ninguna; // Ninguna: ignored
        int indice = -1;           // of the station, after any new one took its place
        bool nueva = false;        // a station appeared or left (the indices after it moved)
    };

    // One message as it came from the broker; `ahoraMs` is the overview's
    // own clock (any steady ms count).
    TResultado Aplicar(std::string_view tema, std::string_view carga, std::int64_t ahoraMs = 0);
    TResultado Aplicar(const QString& tema, const QByteArray& carga, std::int64_t ahoraMs = 0) {
        const std::string t = tema.toStdString();
        return Aplicar(std::string_view(t), std::string_view(carga.constData(), std::size_t(carga.size())),
                       ahoraMs);
    }

    int Cuenta() const { return int(m_estaciones.size()); }
    const TEstacionAula& En(int indice) const { return *m_estaciones[std::size_t(indice)]; }
    int Indice(const QString& nombre) const;
    // Groups seen, in MenorNatural order ("" for stations without one is not listed).
    QStringList Grupos() const;

    // The broker connection the next messages come on.
    void SetGeneracion(int generacion) { m_generacion = generacion; }
    // The broker went away at `ahoraMs`: the "off line" states that came in
    // the `ventanaMs` before were the broker's own leaving (it sends every
    // will as it stops), so each station gets back the state it had.
    void DeshacerFinDelBroker(std::int64_t ahoraMs, std::int64_t ventanaMs);

    // Stations not shown because of kMaxEstaciones since the start, and the
    // last kNombresFuera of their names.
    std::uint64_t FueraCuenta() const { return m_fueraCuenta; }
    const std::deque<QString>& FueraNombres() const { return m_fueraNombres; }

  private:
    int Buscar(const QString& nombre, bool crear, bool* nueva);
    void Quitar(int indice);
    void Numerar(); // every station's `indice` after one came or went
    std::vector<std::unique_ptr<TEstacionAula>> m_estaciones;  // in MenorNatural order
    std::unordered_map<std::string, TEstacionAula*> m_porRuta; // "st1", "aula2/st1"
    std::uint64_t m_mensajes = 0;
    int m_generacion = 0;
    std::uint64_t m_fueraCuenta = 0;
    std::deque<QString> m_fueraNombres;
};

} // namespace plcmon::aula
