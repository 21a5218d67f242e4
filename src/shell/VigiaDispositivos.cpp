#include "shell/VigiaDispositivos.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace plcmon::shell {

TVigiaDispositivos::TVigiaDispositivos(QString dev, int demoraMs, QObject* parent)
    : QObject(parent), m_dev(std::move(dev)) {
    m_demora = new QTimer(this);
    m_demora->setSingleShot(true);
    m_demora->setInterval(demoraMs);
    connect(m_demora, &QTimer::timeout, this, [this] {
        Vigilar(); // a folder that came is watched from now on
        emit Cambiaron();
    });
}

QStringList TVigiaDispositivos::Vigiladas() const {
    return m_vigia != nullptr ? m_vigia->directories() : QStringList();
}

void TVigiaDispositivos::Armar() {
    if (m_vigia == nullptr) {
        m_vigia = new QFileSystemWatcher(this);
        connect(m_vigia, &QFileSystemWatcher::directoryChanged, this, &TVigiaDispositivos::Cambio);
    }
    Vigilar();
}

void TVigiaDispositivos::Desarmar() {
    m_demora->stop();
    delete m_vigia;
    m_vigia = nullptr;
}

void TVigiaDispositivos::Vigilar() {
    if (m_vigia == nullptr) {
        return;
    }
    // Watched afresh each time: a folder that went and came back is another
    // folder to the kernel, and the old watch died with the first one.
    if (const QStringList antes = m_vigia->directories(); !antes.isEmpty()) {
        m_vigia->removePaths(antes);
    }
    QStringList carpetas;
    for (const QString& c :
         {m_dev + QStringLiteral("/serial/by-id"), m_dev + QStringLiteral("/serial/by-path"),
          m_dev + QStringLiteral("/serial"), m_dev}) {
        if (QFileInfo(c).isDir()) {
            carpetas << c;
        }
    }
    if (!carpetas.isEmpty()) {
        m_vigia->addPaths(carpetas);
    }
}

void TVigiaDispositivos::Cambio() {
    // At most one listing per delay, however busy the folders are.
    if (!m_demora->isActive()) {
        m_demora->start();
    }
}

} // namespace plcmon::shell
