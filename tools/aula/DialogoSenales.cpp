/*
 * Shows the signals of one station over time, in a dialog that deletes itself when closed. The
 * constructor replays the stored history through Anadir, which keeps the last sample's time
 * together with the local time of its arrival. Ahora extrapolates from that pair, so CambioSondeo
 * and Avanzar do nothing until there is a sample.
 */
#include "TextosAula.h"
#include "Ventana.h"

#include "diagnostico/Hora.h"
#include "diagnostico/qt/DiagramaSenales.h"

#include <QVBoxLayout>

#include <algorithm>

namespace plcmon::aula {

// --- the timing diagram of one station -----------------------------------------

TDialogoSenales::TDialogoSenales(const TEstacionAula& estacion, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Señales de %1").arg(estacion.nombre));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* capa = new QVBoxLayout(this);
    m_diagrama = new diagnostico::TDiagramaSenales(this);
    capa->addWidget(m_diagrama);
    for (const TMuestraAula& m : estacion.historia) {
        Anadir(m);
    }
    resize(900, 520);
}

void TDialogoSenales::Anadir(const TMuestraAula& m) {
    // The diagram keeps a 32-bit tick and unwraps it; ms since the epoch fit that.
    m_diagrama->Anadir(static_cast<std::uint32_t>(m.t), m.imagen, m.sondeando);
    m_ultimaT = m.t;
    m_llegada = diagnostico::EpocaAhora();
    m_hay = true;
}

// The local time elapsed is held between 0 and one hour, so a local clock set back cannot put the
// result before the last sample.
std::int64_t TDialogoSenales::Ahora() const {
    return m_ultimaT + std::clamp<std::int64_t>(diagnostico::EpocaAhora() - m_llegada, 0, 3'600'000);
}

void TDialogoSenales::CambioSondeo(const link::TImagenES& imagen, bool sondeando) {
    if (m_hay) {
        Anadir({Ahora(), imagen, sondeando});
    }
}

void TDialogoSenales::Avanzar() {
    if (m_hay) {
        m_diagrama->SetAhora(static_cast<std::uint32_t>(Ahora()));
    }
}

} // namespace plcmon::aula
