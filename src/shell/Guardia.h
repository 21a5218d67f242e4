#pragma once
// The application's default handler: every handler the event loop calls runs
// inside Ejecutar, so no exception crosses Qt's loop. A failure is written to
// the trace and shown in a message box; at most one box is open at a time, and
// once a poll failure was boxed, the poll failures that follow it (whatever
// their message) are not boxed again until a poll succeeds or polling is
// started anew.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>


namespace plcmon::link {
class ITraza;
}
class QWidget;

namespace plcmon::shell {

class TGuardia : public QObject {
    Q_OBJECT
public:
    enum class Origen { Orden, Sondeo };

    explicit TGuardia(QWidget* ventana);

    // Runs `f`; a failure is traced and reported. Returns false when `f` failed.
    bool Ejecutar(const std::function<void()>& f, Origen origen = Origen::Orden);

    void SondeoCorrecto();  // a poll succeeded: the next poll failure is boxed again
    void SondeoIniciado() { SondeoCorrecto(); }

    // Where failures are traced (the --trace sink); may be null.
    void SetTraza(link::ITraza* traza) { m_traza = traza; }
    // Replaces the message box (tests).
    void SetPresentador(std::function<void(const QString&)> p) { m_presentador = std::move(p); }

    bool CajaAbierta() const { return m_caja != nullptr; }
    QMessageBox* Caja() const { return m_caja; }
    int CajasMostradas() const { return m_mostradas; }

private:
    void Fallo(const std::string& mensaje, const std::string& detalle, Origen origen);
    void Mostrar(const QString& mensaje);
    void MostrarSinMenu(QWidget* caja);

    QWidget* m_ventana;
    QPointer<QMessageBox> m_caja;
    link::ITraza* m_traza = nullptr;
    std::function<void(const QString&)> m_presentador;
    bool m_sondeoSilenciado = false; // a poll failure was boxed and no poll succeeded since
    int m_mostradas = 0;
};

} // namespace plcmon::shell
