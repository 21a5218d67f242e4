#pragma once
// What the overview's tiles, rows and lines say of a station, and in which
// colours: shared by the painter, the summary and the window.
#include "ModeloAula.h"

#include <QColor>
#include <QString>

#include <cstdint>

namespace plcmon::aula {

// The main window's lamp colours: green on, red off.
inline const QColor kVerde(0, 255, 0);
inline const QColor kRojo(255, 0, 0);
inline const QColor kApagado(200, 200, 200);

QColor ColorSemaforo(Semaforo s);
// Problems first: failing, then not polling, then gone.
int Gravedad(Semaforo s);
QString TextoSituacion(const TEstacionAula& e);
QString TextoBreve(Semaforo s);
QString TextoLinea(const TEstacionAula& e);
QString TextoFallo(const TEstacionAula& e);

struct TLampara {
    const char* rotulo;
    bool link::TImagenES::*campo; // null: no input bit
};
// The six sensors of the picture; the optical detector has no PLC input.
inline constexpr TLampara kLamparas[] = {
    {"A0", &link::TImagenES::EntradaA0},           {"A1", &link::TImagenES::EntradaA1},
    {"B0", &link::TImagenES::EntradaB0},           {"B1", &link::TImagenES::EntradaB1},
    {"FC", &link::TImagenES::EntradaFinalCarrera}, {"Ópt.", nullptr},
};

} // namespace plcmon::aula
