#include "shell/Guardia.h"

#include "link/Traza.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace plcmon::shell {

TGuardia::TGuardia(QWidget* ventana) : QObject(ventana), m_ventana(ventana) {}

bool TGuardia::Ejecutar(const std::function<void()>& f, Origen origen) {
    try {
        f();
        return true;
    } catch (const Exception& e) {
        Fallo(e.Message(), e.Detail(), origen);
    } catch (const std::exception& e) {
        Fallo(e.what(), {}, origen);
    } catch (...) {
        Fallo("Error desconocido", {}, origen);
    }
    return false;
}

void TGuardia::SondeoCorrecto() { m_sondeoSilenciado = false; }

void TGuardia::Fallo(const std::string& mensaje, const std::string& detalle, Origen origen) {
    if (m_traza != nullptr) {
        m_traza->Fallo(platform::SystemClock().Now(), mensaje, detalle);
    }
    if (m_caja != nullptr) {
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
    Mostrar(QString::fromStdString(mensaje));
}

// A modal window that appears while a menu is open closes the menu; inside
// the menu's own opening (the "Modo Monitor" submenu sends its command from
// there) that pulls the menu from under Qt's feet, and the user could never
// reach "Comunicar" past a silent PLC. So the box waits until the event that
// failed is over and no menu is open.
void TGuardia::MostrarSinMenu(QWidget* caja) {
    QTimer::singleShot(QApplication::activePopupWidget() != nullptr ? 50 : 0, caja, [this, caja] {
        if (QApplication::activePopupWidget() != nullptr) {
            MostrarSinMenu(caja);
        } else {
            caja->show();
        }
    });
}

void TGuardia::Mostrar(const QString& mensaje) {
    ++m_mostradas;
    if (m_presentador) {
        m_presentador(mensaje);
        return;
    }
    // Shown without a nested event loop: the ticks go on behind the box.
    auto* caja = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), mensaje,
                                 QMessageBox::Ok, m_ventana);
    caja->setAttribute(Qt::WA_DeleteOnClose);
    caja->setWindowModality(Qt::ApplicationModal);
    m_caja = caja;
    MostrarSinMenu(caja);
}

} // namespace plcmon::shell
