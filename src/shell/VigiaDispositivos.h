#pragma once
// Hot-plug without polling the disk: while armed, watches the folders where
// serial devices appear (<dev>, <dev>/serial and its by-id and by-path) and
// says Cambiaron at most once a delay, however busy they are. A folder that
// comes (the first adapter's <dev>/serial) is watched from then on.
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

namespace plcmon::shell {

class TVigiaDispositivos : public QObject {
    Q_OBJECT
  public:
    TVigiaDispositivos(QString dev, int demoraMs, QObject* parent);

    void Armar();    // watches the folders that exist now
    void Desarmar(); // watches nothing, and says nothing more
    bool Armado() const { return m_vigia != nullptr; }
    QStringList Vigiladas() const; // the folders watched now

  signals:
    void Cambiaron();

  private:
    void Vigilar(); // the watches, afresh
    void Cambio();  // a watched folder changed: say so shortly

    QString m_dev;
    QFileSystemWatcher* m_vigia = nullptr;
    QTimer* m_demora = nullptr;
};

} // namespace plcmon::shell
