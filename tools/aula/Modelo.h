#pragma once
// What the overview knows of each station, from the messages the stations
// publish. No widgets: the tiles and the tests read it. Anyone may publish
// on a broker, so every message is checked and a bad one changes nothing.
#include "link/ImagenES.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace plcmon::aula {

enum class Semaforo {
    Verde, // on line and polling
    Rojo,  // on line, polling stopped or failing
    Gris   // off line: its will fired, it stopped, or nothing heard yet
};

struct TMuestra {
    std::int64_t t = 0; // ms since the epoch, the station's clock
    link::TImagenES imagen;
    bool sondeando = false;
};

struct TEstacionAula {
    QString nombre;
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
    std::deque<TMuestra> historia; // the last kHistoria images, oldest first
    std::uint64_t cambios = 0;     // bumped by every change: the view repaints on it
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
    static constexpr int kMaxEstaciones = 256;
    static constexpr int kMaxCarga = 4096;

    enum class Hoja { Ninguna, Estado, ES, Linea };
    struct TResultado {
        Hoja hoja = Hoja::Ninguna; // Ninguna: ignored
        int indice = -1;           // of the station, after any new one took its place
        bool nueva = false;        // a station appeared (the indices after it moved)
    };

    // One message as it came from the broker.
    TResultado Aplicar(const QString& tema, const QByteArray& carga);

    int Cuenta() const { return int(m_estaciones.size()); }
    const TEstacionAula& En(int indice) const { return *m_estaciones[std::size_t(indice)]; }
    int Indice(const QString& nombre) const;

  private:
    int Buscar(const QString& nombre, bool crear, bool* nueva);
    std::vector<std::unique_ptr<TEstacionAula>> m_estaciones; // in MenorNatural order
};

} // namespace plcmon::aula
