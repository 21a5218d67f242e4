#pragma once
// The traffic table's model: the rows the diagnostics keep, as the window's
// table and its "Copiar" show them.
#include "diagnostico/FilaTrafico.h"
#include "diagnostico/Hora.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <deque>

namespace plcmon::diagnostico {

// The time of day to the millisecond of `epoca` (ms since the epoch).
inline QString HoraLegible(std::int64_t epoca) {
    return QString::fromStdString(HoraDelDia(epoca));
}

// The traffic lines the table shows: at most as many as the log keeps.
class TModeloTrafico : public QAbstractTableModel {
  public:
    enum Columna { Hora, Sentido, Vuelta, Texto, Columnas };

    explicit TModeloTrafico(std::size_t capacidad, QObject* parent)
        : QAbstractTableModel(parent), m_capacidad(capacidad) {}

    int rowCount(const QModelIndex& padre = {}) const override {
        return padre.isValid() ? 0 : static_cast<int>(m_lineas.size());
    }
    int columnCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : Columnas; }

    QVariant headerData(int seccion, Qt::Orientation o, int rol) const override {
        if (o != Qt::Horizontal || rol != Qt::DisplayRole) {
            return {};
        }
        switch (seccion) {
        case Hora:
            return QStringLiteral("Hora");
        case Sentido:
            return QStringLiteral("Sentido");
        case Vuelta:
            return QStringLiteral("Vuelta");
        default:
            return QStringLiteral("Texto");
        }
    }

    QVariant data(const QModelIndex& i, int rol) const override {
        if (!i.isValid() || i.row() >= rowCount()) {
            return {};
        }
        const TFilaTrafico& l = m_lineas[static_cast<std::size_t>(i.row())];
        if (rol == Qt::ForegroundRole) {
            return l.tipo == TipoFila::Fallo ? QVariant(QColor(Qt::red)) : QVariant();
        }
        if (rol == Qt::TextAlignmentRole) {
            if (i.column() == Texto) {
                return {};
            }
            return int((i.column() == Sentido ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter);
        }
        if (rol != Qt::DisplayRole && rol != Qt::ToolTipRole) {
            return {};
        }
        return Columna(i.column()) == Texto ? TextoDe(l) : Celda(l, i.column());
    }

    static QString TextoDe(const TFilaTrafico& l) {
        QString t = QString::fromStdString(l.texto);
        // How a reply ended, as the trace says it.
        if (l.tipo == TipoFila::Leido && l.fin != link::FinRespuesta::Completa) {
            t += QStringLiteral(" [%1]").arg(QLatin1String(link::NombreFin(l.fin)));
        }
        if (l.veces > 1) {
            // The same line again and again while the line failed: one row.
            t += QString::fromUtf8(" — %1 veces, la última a las %2")
                     .arg(l.veces)
                     .arg(HoraLegible(l.epocaUltima));
        }
        return t;
    }
    static QString Celda(const TFilaTrafico& l, int columna) {
        switch (columna) {
        case Hora:
            return HoraLegible(l.epoca);
        case Sentido:
            return QLatin1String(Flecha(l.tipo));
        case Vuelta:
            return l.vuelta >= 0 ? QStringLiteral("%1 ms").arg(l.vuelta) : QString();
        default:
            return TextoDe(l);
        }
    }

    // New lines at the end; the oldest go when there are too many.
    void Anadir(std::vector<TFilaTrafico>& nuevas) {
        if (nuevas.empty()) {
            return;
        }
        if (nuevas.size() >= m_capacidad / 4) {
            // A flood: one reset is cheaper than row by row.
            beginResetModel();
            for (auto& l : nuevas) {
                m_lineas.push_back(std::move(l));
            }
            while (m_lineas.size() > m_capacidad) {
                m_lineas.pop_front();
            }
            endResetModel();
            return;
        }
        const std::size_t sobran =
            m_lineas.size() + nuevas.size() > m_capacidad ? m_lineas.size() + nuevas.size() - m_capacidad : 0;
        if (sobran > 0) {
            beginRemoveRows({}, 0, static_cast<int>(sobran) - 1);
            m_lineas.erase(m_lineas.begin(), m_lineas.begin() + static_cast<std::ptrdiff_t>(sobran));
            endRemoveRows();
        }
        const int primera = rowCount();
        beginInsertRows({}, primera, primera + static_cast<int>(nuevas.size()) - 1);
        for (auto& l : nuevas) {
            m_lineas.push_back(std::move(l));
        }
        endInsertRows();
    }

    // Lines already shown that a repeat folded into: shown as they are now.
    void Actualizar(const std::vector<TFilaTrafico>& plegadas) {
        for (const TFilaTrafico& l : plegadas) {
            auto it = std::lower_bound(m_lineas.begin(), m_lineas.end(), l.numero,
                                       [](const TFilaTrafico& a, std::uint64_t n) { return a.numero < n; });
            if (it != m_lineas.end() && it->numero == l.numero) {
                *it = l;
                const int fila = static_cast<int>(it - m_lineas.begin());
                emit dataChanged(index(fila, 0), index(fila, Columnas - 1));
            }
        }
    }

    void Limpiar() {
        beginResetModel();
        m_lineas.clear();
        endResetModel();
    }

    const TFilaTrafico& Linea(int fila) const { return m_lineas[static_cast<std::size_t>(fila)]; }

  private:
    const std::size_t m_capacidad;
    std::deque<TFilaTrafico> m_lineas;
};

} // namespace plcmon::diagnostico
