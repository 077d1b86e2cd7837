#pragma once
// The orders grid's model over the screen's row set: the columns of the
// orders screen with their titles, the texts computed from each row
// (marketplace status, label state and type, logistic state, cancellation
// reason, in the words of the row's marketplace; the invoice number of the
// access key), the Brazilian formats of
// money and dates, and each row's background (error, completed).
//
// Lifetime rules: as TDataSetModel; the screen owns the model and the row set.

#include "components/TDataSetModel.h"
#include "orders/core/TracosMarketplace.h"

#include <QColor>

#include <cstdint>
#include <functional>

namespace nmp::ui {

class TModeloPedidos : public TDataSetModel {
    Q_OBJECT

public:
    explicit TModeloPedidos(QObject* parent = nullptr);

    static QColor corErro() { return QColor(251, 197, 187); }
    static QColor corCompleto() { return QColor(242, 251, 255); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    /// Where the texts of a row's marketplace come from: the traits of its
    /// integrator code (orders::TServicoPedidos::tracos). Without it the
    /// marketplace's words read empty.
    using TTracosDe = std::function<const orders::TTracosMarketplace&(std::int32_t)>;
    void setTracos(TTracosDe tracos) { tracos_ = std::move(tracos); }

private:
    QString texto(int linha, const char* campo) const;
    QString calculado(int linha, const QString& campo) const;

    TTracosDe tracos_;
};

}  // namespace nmp::ui
