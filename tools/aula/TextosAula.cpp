/*
 * Turns a station, or the colour that Color gives it, into the paint colour, sort rank and Spanish
 * texts the window shows. The functions read their argument and keep no state, so they can be
 * called in any order.
 */
#include "TextosAula.h"

#include <QDateTime>

namespace plcmon::aula {

QColor ColorSemaforo(Semaforo s) {
    switch (s) {
    case Semaforo::Verde:
        return QColor(0, 170, 0);
    case Semaforo::Rojo:
        return QColor(210, 0, 0);
    case Semaforo::Ambar:
        return QColor(235, 150, 0);
    case Semaforo::Gris:
        break;
    }
    return QColor(150, 150, 150);
}

int Gravedad(Semaforo s) {
    switch (s) {
    case Semaforo::Rojo:
        return 0;
    case Semaforo::Ambar:
        return 1;
    case Semaforo::Gris:
        return 2;
    case Semaforo::Verde:
        break;
    }
    return 3;
}

// The order of the tests decides: without a state nothing else is looked at, and sondeando counts
// only for a station in line. The last line splits the rest by whether the port is open.
QString TextoSituacion(const TEstacionAula& e) {
    if (!e.hayEstado) {
        return QStringLiteral("sin estado");
    }
    if (!e.enLinea) {
        return QStringLiteral("fuera de línea");
    }
    if (e.sondeando) {
        return QStringLiteral("en línea, sondeando");
    }
    if (Color(e) == Semaforo::Rojo) {
        return QStringLiteral("en línea, los sondeos fallan");
    }
    return e.abierto ? QStringLiteral("en línea, sin sondeo") : QStringLiteral("en línea, puerto cerrado");
}

QString TextoBreve(Semaforo s) {
    switch (s) {
    case Semaforo::Rojo:
        return QStringLiteral("fallan los sondeos");
    case Semaforo::Ambar:
        return QStringLiteral("sin sondeo");
    case Semaforo::Gris:
        return QStringLiteral("fuera de línea");
    case Semaforo::Verde:
        break;
    }
    return QStringLiteral("sondeando");
}

// The dash stands for no summary yet or a closed port. A rate of 12.34 and a vuelta of 81.2 give
// "12.3 sondeos/s · vuelta 81 ms".
QString TextoLinea(const TEstacionAula& e) {
    QString linea = QStringLiteral("—");
    if (e.hayLinea && e.abierto) {
        linea = QString::number(e.sondeosPorSegundo, 'f', 1) + QStringLiteral(" sondeos/s");
        if (e.vuelta) {
            linea +=
                QStringLiteral(" · vuelta ") + QString::number(*e.vuelta, 'f', 0) + QStringLiteral(" ms");
        }
    }
    return linea;
}

QString TextoFallo(const TEstacionAula& e) {
    return e.ultimoFallo.isEmpty() ? QStringLiteral("Sin fallos")
                                   : QStringLiteral("Último fallo: ") + e.ultimoFallo;
}

} // namespace plcmon::aula
