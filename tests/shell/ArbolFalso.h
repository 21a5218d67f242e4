#pragma once
// The device tree of the discovery's tests (support/ArbolDispositivos), with
// adapters that behave as real ones for "Puertos serie": each node is a link
// to a pseudo-terminal slave, so a device's state is real (present; held,
// when the test locks the slave; absent, once unplugged), and plugging and
// unplugging make and remove the node, its by-id and by-path links and, with
// the first and last adapter, <dev>/serial itself, as udev does.
#include "support/ArbolDispositivos.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace plcmon::shell::test {

class TArbolFalso {
  public:
    platform::TRaices Raices() const { return m_arbol.Raices(); }
    QString Dev() const { return QString::fromStdString(m_arbol.Raices().dev); }
    QString Carpeta() const { return QString::fromStdString(m_arbol.Raiz()); }
    QString Nodo(int n) const { return Dev() + QStringLiteral("/ttyUSB%1").arg(n); }

    // ttyUSB<n>, plugged in: its stable name is returned (by-id with a
    // serial number, else by-path).
    QString AnadirUsb(int n, const QString& fabricante, const QString& modelo, const QString& serie) {
        const std::string nombre = "ttyUSB" + std::to_string(n);
        testsupport::ArbolDispositivos::Usb usb;
        usb.fabricante = fabricante.toStdString();
        usb.modelo = modelo.toStdString();
        if (!serie.isEmpty()) {
            usb.serie = serie.toStdString();
        }
        m_arbol.AnadirUsb(nombre, usb, false);
        auto pty = std::make_unique<testsupport::Pty>();
        if (::symlink(pty->SlavePath().c_str(), m_arbol.Nodo(nombre).c_str()) != 0) {
            ADD_FAILURE() << "symlink " << m_arbol.Nodo(nombre) << ": " << std::strerror(errno);
        }
        const std::string porRuta = "pci-0000:00:14.0-usb-0:" + std::to_string(n + 1) + ":1.0-port0";
        m_arbol.EnlazarPorRuta(porRuta, "../../" + nombre);
        std::string estable = m_arbol.PorRuta(porRuta);
        if (!serie.isEmpty()) {
            QString id = QStringLiteral("usb-%1_%2_%3-if00-port0").arg(fabricante, modelo, serie);
            id.replace(QLatin1Char(' '), QLatin1Char('_'));
            m_arbol.EnlazarPorId(id.toStdString(), "../../" + nombre);
            estable = m_arbol.PorId(id.toStdString());
        }
        m_ptys[n] = std::move(pty);
        return QString::fromStdString(estable);
    }

    // ttyUSB<n> unplugged: node, sysfs entry and links go; <dev>/serial
    // goes with the last adapter.
    void QuitarUsb(int n) {
        const QString nombre = QStringLiteral("ttyUSB%1").arg(n);
        bool quedan = false;
        for (const QString& sub : {QStringLiteral("/serial/by-id"), QStringLiteral("/serial/by-path")}) {
            for (const QFileInfo& e : QDir(Dev() + sub).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
                if (e.symLinkTarget().endsWith(QLatin1Char('/') + nombre)) {
                    QFile::remove(e.filePath());
                } else {
                    quedan = true;
                }
            }
        }
        m_arbol.Quitar(nombre.toStdString());
        if (!quedan) {
            QDir(Dev() + QStringLiteral("/serial")).removeRecursively();
        }
        m_ptys.erase(n);
    }

    testsupport::Pty& PtyDe(int n) { return *m_ptys.at(n); }

  private:
    testsupport::ArbolDispositivos m_arbol;
    std::map<int, std::unique_ptr<testsupport::Pty>> m_ptys;
};

} // namespace plcmon::shell::test
