#include "shell/Guardia.h"

#include "diagnostico/Detalle.h"
#include "link/Eventos.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace plcmon::shell {

QString TextoDetalle(const std::string& mensaje, const std::string& detalle, const std::string& dispositivo,
                     std::int32_t tardia) {
    if (detalle.empty() && tardia < 0) {
        return {};
    }
    QString texto = QString::fromStdString(diagnostico::DetalleEnEspanol(detalle, dispositivo));
    if (mensaje == "El puerto ya está abierto") {
        // Only the driver's own table knows a device this program holds;
        // every other way a port is busy (a lock, the exclusive flag, EBUSY)
        // is someone else's doing. The user reads that in plain words first.
        if (detalle.find("already open in this program") != std::string::npos) {
            texto = QString::fromUtf8("Este programa ya tiene abierto ese dispositivo.\n") + texto;
        } else {
            texto = QString::fromUtf8("Otro programa tiene abierto el puerto.\n") + texto;
        }
    }
    if (tardia >= 0) {
        // A late PLC and a silent one fail alike; only the late reply tells them apart.
        texto += QString::fromUtf8("%1El autómata responde tarde: la última respuesta llegó a %2 ms.")
                     .arg(texto.isEmpty() ? QString() : QStringLiteral("\n"))
                     .arg(tardia);
    }
    return texto;
}

TGuardia::TGuardia(QWidget* ventana) : QObject(ventana), m_ventana(ventana) {
    m_revision = new QTimer(this);
    m_revision->setInterval(kRevisionTardia);
    connect(m_revision, &QTimer::timeout, this, &TGuardia::RevisarTardia);
}

QString TGuardia::Detalle() const {
    if (!m_aviso.empty()) {
        return QString::fromStdString(m_aviso); // the opening's own Spanish explanation
    }
    const std::string dispositivo = m_dispositivo ? m_dispositivo() : std::string();
    const std::int32_t tardia = m_mensaje == "Timeout" && m_tardia ? m_tardia() : -1;
    return TextoDetalle(m_mensaje, m_detalle, dispositivo, tardia);
}

// Text wraps at a slash as well as at a blank, so a device path in a narrow
// box would be broken in the middle: the line is made wide enough for each
// line of the detail (up to a reasonable width) and for its longest word.
void TGuardia::Ensanchar(QLabel* linea, const QString& detalle) const {
    const QFontMetrics fm(linea->font());
    int palabra = 0;
    for (const QString& p : detalle.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        palabra = std::max(palabra, fm.horizontalAdvance(p));
    }
    int renglon = 0;
    for (const QString& r : detalle.split(QLatin1Char('\n'))) {
        renglon = std::max(renglon, fm.horizontalAdvance(r));
    }
    int tope = 1600;
    if (const QScreen* pantalla =
            m_ventana != nullptr ? m_ventana->screen() : QGuiApplication::primaryScreen()) {
        tope = pantalla->availableGeometry().width() * 9 / 10;
    }
    const int margen = fm.horizontalAdvance(QLatin1Char('M'));
    linea->setMinimumWidth(std::min(std::max(palabra, std::min(renglon, 60 * margen)) + margen, tope));
}

// A late reply comes after the time-out that raised the box: the box learns of it.
void TGuardia::RevisarTardia() {
    if (!CajaAbierta()) {
        m_revision->stop();
        return;
    }
    const QString detalle = Detalle();
    if (detalle != m_caja->informativeText()) {
        if (auto* linea = m_caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            linea->setTextFormat(Qt::PlainText);
            Ensanchar(linea, detalle);
        }
        m_caja->setInformativeText(detalle);
    }
}

bool TGuardia::Ejecutar(const std::function<void()>& f, Origen origen) {
    try {
        f();
        return true;
    } catch (const EConAviso& e) {
        Fallo(e.Message(), e.Detail(), origen, e.Aviso());
    } catch (const Exception& e) {
        Fallo(e.Message(), e.Detail(), origen);
    } catch (const std::exception& e) {
        Fallo(e.what(), {}, origen);
    } catch (...) {
        Fallo("Error desconocido", {}, origen);
    }
    return false;
}

void TGuardia::SondeoCorrecto() {
    m_sondeoSilenciado = false;
}

bool TGuardia::CajaAbierta() const {
    return m_caja != nullptr && (m_cajaPendiente || m_caja->isVisible());
}

void TGuardia::Fallo(const std::string& mensaje, const std::string& detalle, Origen origen,
                     const std::string& aviso) {
    if (m_traza != nullptr) {
        m_traza->Fallo(platform::SystemClock().Now(), mensaje, detalle);
    }
    if (CajaAbierta()) {
        return; // one box at a time: this one is traced only
    }
    if (platform::QuitRequest::Instance().Pending()) {
        return; // the program is ending: a wait cut short is no failure to show
    }
    if (origen == Origen::Sondeo) {
        // One box per run of failing polls: a lost line fails its reads and
        // its writes by turns ("Error de lectura", "Error de escritura"), and
        // that is still one failure to the user. The trace has every one.
        if (m_sondeoSilenciado) {
            return;
        }
        m_sondeoSilenciado = true;
    }
    m_mensaje = mensaje;
    m_detalle = detalle;
    m_aviso = aviso;
    Mostrar(QString::fromStdString(mensaje), Detalle());
}

// A modal window that appears while a menu is open closes the menu; inside
// the menu's own opening (the "Modo Monitor" submenu sends its command from
// there) that pulls the menu from under Qt's feet, and the user could never
// reach "Comunicar" past a silent PLC. So the box waits until the event that
// failed is over and no menu is open.
void TGuardia::MostrarSinMenu(QMessageBox* caja) {
    QTimer::singleShot(QApplication::activePopupWidget() != nullptr ? 50 : 0, caja, [this, caja] {
        if (QApplication::activePopupWidget() != nullptr) {
            MostrarSinMenu(caja);
        } else if (caja == m_caja) {
            caja->show();
            m_cajaPendiente = false;
        }
    });
}

// Closing deletes the box, but a box can also end merely hidden (a dialog's
// done() hides it): either way it is over, and it goes.
bool TGuardia::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == m_caja.data() && !m_cajaPendiente && evento->type() == QEvent::Hide &&
        !evento->spontaneous()) {
        Cerrada();
    }
    return QObject::eventFilter(objeto, evento);
}

void TGuardia::Cerrada() {
    if (m_caja != nullptr) {
        m_caja->removeEventFilter(this);
        m_caja->deleteLater();
        m_caja = nullptr;
    }
}

void TGuardia::Mostrar(const QString& mensaje, const QString& detalle) {
    ++m_mostradas;
    m_ultimoDetalle = detalle;
    if (m_presentador) {
        m_presentador(mensaje);
        return;
    }
    Cerrada(); // a box that ended without a hide event (never shown, say) is let go
    // Shown without a nested event loop: the ticks go on behind the box.
    auto* caja = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), mensaje,
                                 QMessageBox::Ok, m_ventana);
    caja->setAttribute(Qt::WA_DeleteOnClose);
    // It blocks the main window only: the diagnostics window, where the
    // failure is to be looked into, stays usable while the box is up.
    caja->setWindowModality(Qt::WindowModal);
    // Replies are spelt out as "<CR>": never taken for markup.
    caja->setTextFormat(Qt::PlainText);
    if (!detalle.isEmpty()) {
        caja->setInformativeText(detalle);
        if (auto* linea = caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            linea->setTextFormat(Qt::PlainText);
            QFont menor = linea->font();
            if (menor.pixelSize() > 0) {
                menor.setPixelSize(std::max(9, menor.pixelSize() * 85 / 100));
            } else {
                menor.setPointSizeF(std::max(7.0, menor.pointSizeF() * 0.85));
            }
            linea->setFont(menor);
            Ensanchar(linea, detalle);
        }
    }
    if (m_mensaje == "Timeout" && m_tardia) {
        m_revision->start();
    }
    caja->installEventFilter(this);
    m_caja = caja;
    m_cajaPendiente = true;
    MostrarSinMenu(caja);
}

} // namespace plcmon::shell
