// The summary line and the list of the stations that need the teacher.
#include "TextosAula.h"
#include "Ventana.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>

#include <algorithm>

namespace plcmon::aula {

// Rebuilds the texts above the tiles from the stations the view now shows. One pass counts the
// colours and collects the stations that are not green; the counts give the summary line, the
// collected indices the links of the attention line, cut to about three lines of text. The notice
// on stations left out comes from the model's own count and names instead. The flag m_resumir is
// cleared first, so Refrescar does not come back here until something sets it again.
void TVentanaAula::Resumir() {
    m_resumir = false;
    int cuenta[4] = {};
    std::vector<int> atencion;
    for (int i : m_vista->Visibles()) {
        const Semaforo s = Color(m_modelo.En(i));
        ++cuenta[int(s)];
        if (s != Semaforo::Verde) {
            atencion.push_back(i);
        }
    }
    const int n = int(m_vista->Visibles().size());
    // A count of zero stays without colour: with 25 green, 3 red and 2 grey stations, "0 sin
    // sondeo" is plain between coloured parts.
    auto parte = [](int k, const QString& texto, const char* color) {
        return k == 0 ? QStringLiteral("%1 %2").arg(k).arg(texto)
                      : QStringLiteral("<span style='color:%1'>%2 %3</span>").arg(color).arg(k).arg(texto);
    };
    QString resumen = QStringLiteral("%1 estaciones: ").arg(n) +
                      parte(cuenta[int(Semaforo::Verde)], QStringLiteral("sondeando"), "#007000") + " · " +
                      parte(cuenta[int(Semaforo::Rojo)], QStringLiteral("con fallos"), "#c00000") + " · " +
                      parte(cuenta[int(Semaforo::Ambar)], QStringLiteral("sin sondeo"), "#a05000") + " · " +
                      parte(cuenta[int(Semaforo::Gris)], QStringLiteral("fuera de línea"), "#505050");
    if (m_sinBroker) {
        resumen += QStringLiteral(" <i>(últimos estados conocidos)</i>");
    }
    if (m_resumen->text() != resumen) {
        m_resumen->setText(resumen);
    }

    std::stable_sort(atencion.begin(), atencion.end(), [this](int a, int b) {
        return Gravedad(Color(m_modelo.En(a))) < Gravedad(Color(m_modelo.En(b)));
    });
    // By kind, as many names as three lines hold, each a link to its tile;
    // the tooltip has them all.
    const QFontMetrics fm(m_atencion->font());
    const int ancho = std::max(200, m_desplazable->width() - 12); // the line's own width, also while hidden
    // A width of 812 gives 3 * 800 = 2400 pixels, less the room kept for the closing count.
    const int presupuesto = 3 * ancho - fm.horizontalAdvance(QStringLiteral(" … y 9999 más"));
    QString texto;
    QStringList todas;
    int usado = 0;
    int puestas = 0;
    Semaforo tipo = Semaforo::Verde;
    for (int i : atencion) {
        const TEstacionAula& e = m_modelo.En(i);
        const Semaforo s = Color(e);
        // tipo starts green and atencion holds no green station, so the first one opens a title
        // and todas.back() below has an entry. The sort put equal kinds together: one title per
        // kind.
        if (s != tipo) {
            const QString titulo = QStringLiteral("%1 (%2):").arg(TextoBreve(s)).arg(cuenta[int(s)]);
            todas << titulo;
            usado += fm.horizontalAdvance(titulo + QStringLiteral("  · "));
            if (usado <= presupuesto) {
                texto += (texto.isEmpty() ? QString() : QStringLiteral(" · ")) +
                         QStringLiteral("<span style='color:%1'>%2</span>")
                             .arg(ColorSemaforo(s).darker(130).name(), titulo.toHtmlEscaped());
            }
            tipo = s;
        }
        todas.back() += u' ' + e.nombre;
        // Added even when the name does not fit: usado never shrinks, so no shorter name slips in
        // after one left out, and the links are the start of the sorted list.
        usado += fm.horizontalAdvance(e.nombre + u' ');
        if (usado <= presupuesto) {
            // The three values go in one arg() call, so a "%2" inside a station's name is not
            // taken for a placeholder.
            texto += QStringLiteral(" <a href='%1' style='color:%2'>%3</a>")
                         .arg(e.nombre.toHtmlEscaped(), ColorSemaforo(s).darker(130).name(),
                              e.nombre.toHtmlEscaped());
            ++puestas;
        }
    }
    if (puestas < int(atencion.size())) {
        texto += QStringLiteral(" … y %1 más").arg(int(atencion.size()) - puestas);
    }
    m_atencion->setVisible(!atencion.empty());
    if (m_atencion->text() != texto) {
        m_atencion->setText(texto);
        m_atencion->setToolTip(todas.join(u'\n'));
    }

    if (m_modelo.FueraCuenta() > 0) {
        QStringList nombres(m_modelo.FueraNombres().begin(), m_modelo.FueraNombres().end());
        const QString fuera =
            QStringLiteral(
                "%1 estaciones no se muestran (el límite es %2, se quitan las que llevan más tiempo "
                "calladas); las últimas: %3")
                .arg(m_modelo.FueraCuenta())
                .arg(TModeloAula::kMaxEstaciones)
                .arg(nombres.join(QStringLiteral(", ")));
        if (m_avisoFuera->text() != fuera) {
            m_avisoFuera->setText(fuera);
        }
        m_avisoFuera->show();
    }
}

} // namespace plcmon::aula
