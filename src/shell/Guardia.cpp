#include "shell/Guardia.h"

#include "link/Traza.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace plcmon::shell {

QString TextoDetalle(const std::string& mensaje, const std::string& detalle) {
    if (detalle.empty()) {
        return {};
    }
    QString texto = QString::fromStdString(detalle);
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
    return texto;
}

TGuardia::TGuardia(QWidget* ventana) : QObject(ventana), m_ventana(ventana) {}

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
    Mostrar(QString::fromStdString(mensaje),
            aviso.empty() ? TextoDetalle(mensaje, detalle) : QString::fromStdString(aviso));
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
    caja->setWindowModality(Qt::ApplicationModal);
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
        }
    }
    caja->installEventFilter(this);
    m_caja = caja;
    m_cajaPendiente = true;
    MostrarSinMenu(caja);
}

} // namespace plcmon::shell
