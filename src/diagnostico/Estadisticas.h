#pragma once
// Figures of the line's health, from the link's events. Not thread-safe on
// its own: its owner guards it.
#include "link/Eventos.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace plcmon::diagnostico {

// Bits a character takes on the line: start, data, parity, stop (9600 7E2: 11).
int BitsPorCaracter(const link::AjustesLinea& linea);
// "paridad par", "paridad impar", "sin paridad", "paridad marca", "paridad espacio".
const char* NombreParidad(const link::AjustesLinea& linea);

struct TResumen {
    std::uint64_t sondeosCorrectos = 0;
    std::uint64_t sondeosFallidos = 0;
    // Failures by their message, the most frequent first.
    std::vector<std::pair<std::string, std::uint64_t>> fallosPorTipo;
    // Round trips of the last answered exchanges (ms); -1 while there is none.
    // An exchange that timed out was not answered: it is no round trip.
    std::size_t vueltas = 0;
    std::int32_t vueltaMin = -1, vueltaMediana = -1, vueltaP95 = -1, vueltaMax = -1;
    // Replies that came after their time-out and were thrown away: how many,
    // how late the last one was after its frame (ms, -1: not known) and when.
    // One thrown away that came in time (its exchange had taken another's
    // reply) is no late reply.
    std::uint64_t tardias = 0;
    std::int32_t ultimaTardia = -1;
    std::uint32_t msUltimaTardia = 0;
    double sondeosPorSegundo = 0.0;        // good polls only
    double fallidosPorSegundo = 0.0;       // failed polls, apart
    double ocupacion = 0.0;                // share of time the line carried characters, 0..1
    std::int64_t desdeUltimoCorrecto = -1; // ms, -1: no good poll yet
    std::uint32_t msUltimoCorrecto = 0;    // its tick, when there is one
    std::string ultimoFallo;               // since the port was last opened; empty: none
    bool conectado = false;
    link::AjustesLinea linea;
};

// The nearest-rank q-quantile (0 < q <= 1) of a sorted sample.
std::int32_t Cuantil(const std::vector<std::int32_t>& ordenadas, double q);

class TEstadisticas {
  public:
    static constexpr std::size_t kVueltas = 1000;   // exchanges kept for the round trip figures
    static constexpr std::uint32_t kVentana = 5000; // ms over which rates are reckoned
    static constexpr std::size_t kTipos = 64;       // distinct failure messages kept apart
    static constexpr std::int32_t kPlazo = 300;     // ms the link waits for a reply: later is late

    void Registrar(const link::RegistroTraza& registro);
    void Fallo(std::uint32_t ms, const std::string& mensaje);
    void FinSondeo(std::uint32_t ms, const link::TResultado& resultado);
    void Conexion(std::uint32_t ms, bool abierto, const link::AjustesLinea& linea);
    void Limpiar();

    TResumen Resumen(std::uint32_t ahora) const;
    // The late replies alone, without reckoning the rest.
    struct TTardias {
        std::uint64_t cuenta = 0;
        std::int32_t ultima = -1; // ms after its frame, -1: not known
        std::uint32_t ms = 0;     // tick of the last one
    };
    TTardias Tardias() const { return {m_tardias, m_ultimaTardia, m_msUltimaTardia}; }
    const link::AjustesLinea& Linea() const { return m_linea; }

  private:
    void Empezar(std::uint32_t ms);

    std::uint64_t m_correctos = 0, m_fallidos = 0;
    std::map<std::string, std::uint64_t> m_fallos;
    std::vector<std::int32_t> m_vueltas; // a ring of kVueltas
    std::size_t m_proximaVuelta = 0;
    std::deque<std::pair<std::uint32_t, bool>> m_sondeos;        // end of each recent poll, good or not
    std::deque<std::pair<std::uint32_t, std::uint32_t>> m_bytes; // (ms, characters) recently on the line
    bool m_empezado = false;
    std::uint32_t m_inicio = 0; // start of the rate reckoning
    bool m_hayCorrecto = false;
    std::uint32_t m_ultimoCorrecto = 0;
    bool m_conectado = false;
    link::AjustesLinea m_linea;
    std::uint64_t m_tardias = 0;
    std::int32_t m_ultimaTardia = -1;
    std::uint32_t m_msUltimaTardia = 0;
    std::string m_ultimoFallo;
};

} // namespace plcmon::diagnostico
